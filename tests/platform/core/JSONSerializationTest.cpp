// The platform JSON class's validity check: JSON objects have string keys
// only, at any depth; the writer refuses the rest instead of inventing keys.
#include "platform/core/JSONSerialization.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/CocoaErrors.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {
namespace {

// One object the writer must refuse, with a name that tells the cases apart when a check fails.
struct KeyCase {
  const char* name;
  Value object;
};

// The first five cases vary the type of a lone key. The last three put the bad key beside a good
// one, inside an array and below a string key, so a check that looked at the first key or the top
// level alone would not pass.
TEST(JSONSerialization, RefusesDictionaryKeysThatAreNoStrings) {
  const Value ok = Value("ok");
  const KeyCase cases[] = {
      {"integer key", Value::dictionary({{Value(1), ok}})},
      {"real key", Value::dictionary({{Value(1.5), ok}})},
      {"bool key", Value::dictionary({{Value(true), ok}})},
      {"null key", Value::dictionary({{Value::null(), ok}})},
      {"array key", Value::dictionary({{Value::array({ok}), ok}})},
      {"beside a string key", Value::dictionary({{Value("a"), ok}, {Value(2), ok}})},
      {"inside an array", Value::array({ok, Value::dictionary({{Value(3), ok}})})},
      {"inside a value", Value::dictionary({{Value("a"), Value::dictionary({{Value(4), ok}})}})},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(JSONSerialization::isValidJSONObject(c.object));
    // Made anew for each case, so a domain and code left by an earlier case cannot satisfy the
    // checks below.
    Error error;
    EXPECT_FALSE(JSONSerialization::dataWithJSONObject(c.object, 0, &error));
    EXPECT_EQ(error.domain(), kCocoaErrorDomain);
    EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
  }
}

TEST(JSONSerialization, StringKeysAtEveryDepthAreValid) {
  // An empty string is still a string key, and an empty dictionary has no key to object to.
  const Value object =
      Value::dictionary({{Value("a"), Value::array({Value::dictionary({{Value("b"), Value(1)}})})},
                         {Value(""), Value::dictionary({})}});
  EXPECT_TRUE(JSONSerialization::isValidJSONObject(object));
  auto data = JSONSerialization::dataWithJSONObject(object, 0, nullptr);
  // Stops the test here on failure, because the next line dereferences the data.
  ASSERT_TRUE(data);
  // The keys are written in sorted order: the empty key comes first although a was given first.
  EXPECT_EQ(std::string(data->begin(), data->end()), R"({"":{},"a":[{"b":1}]})");
}

}  // namespace
}  // namespace platform
