/*
 * Exercises reading and writing properties by name, on reflected objects and on dictionaries, by
 * single keys and by dotted paths. A path is walked key by key, and its last key is read or
 * written on whatever the walk has reached. Failures come back as an empty value or false, with
 * details in an optional Error. The fixture classes must be registered before a key can be looked
 * up, which SetUp does for each test.
 */
#include "platform/core/KeyValueCoding.h"

#include <gtest/gtest.h>

#include "platform/core/Class.h"
#include "tests/platform/core/ReflectionFixtures.h"

namespace {

using fixtures::Controller;
using fixtures::Shape;
using fixtures::Square;
using platform::Error;
using platform::Value;

// Gives each test a square titled outer whose child is a shape titled inner, so one path can cross
// from one object to the other.
class KeyValueCodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::registerAll();
    // The fields are set directly, so the starting state does not rely on the key-value calls
    // under test.
    square->title_ = "outer";
    square->child_ = inner;
    inner->title_ = "inner";
  }
  std::shared_ptr<Square> square = std::make_shared<Square>();
  std::shared_ptr<Shape> inner = std::make_shared<Shape>();
};

TEST_F(KeyValueCodingTest, ReadsDeclaredAndInheritedProperties) {
  EXPECT_EQ(platform::valueForKey(*square, "title"), Value("outer"));
  EXPECT_EQ(platform::valueForKey(*square, "sides"), Value(4));  // the override answers
  EXPECT_EQ(platform::valueForKey(*inner, "sides"), Value(0));
  // Compares shared pointers, so the very same child must come back and not an equal one.
  EXPECT_EQ(platform::valueForKey(*square, "child").asObject(), inner);
}

TEST_F(KeyValueCodingTest, WritesConvertToTheSettersType) {
  // The setter takes a number, so the text 2.5 is converted on the way in.
  EXPECT_TRUE(platform::setValueForKey(*square, "side", Value("2.5")));
  EXPECT_DOUBLE_EQ(square->side_, 2.5);
  EXPECT_TRUE(platform::setValueForKey(*square, "title", Value("new")));
  EXPECT_EQ(square->title_, "new");
  // An empty value clears an object property to null and counts as a successful write.
  EXPECT_TRUE(platform::setValueForKey(*square, "child", Value()));
  EXPECT_EQ(square->child_, nullptr);
}

TEST_F(KeyValueCodingTest, KeyPathsFollowObjectsAndDictionaries) {
  EXPECT_EQ(platform::valueForKeyPath(*square, "child.title"), Value("inner"));
  // The walk reads child from the square and then sets title on the object found, so the change
  // shows up in inner.
  EXPECT_TRUE(platform::setValueForKeyPath(*square, "child.title", Value("renamed")));
  EXPECT_EQ(inner->title_, "renamed");

  // Here the walk starts from a dictionary, first through a nested one and then through an object
  // stored in it.
  Value dictionary = Value::dictionary({{"a", Value::dictionary({{"b", 3}})}, {"shape", square}});
  EXPECT_EQ(platform::valueForKeyPath(dictionary, "a.b"), Value(3));
  EXPECT_EQ(platform::valueForKeyPath(dictionary, "shape.child.title"), Value("renamed"));
  // A key missing from a dictionary answers none, where an object reports an undefined key.
  EXPECT_TRUE(platform::valueForKey(dictionary, "missing").isNone());

  // Nil answers nil along a path, without error.
  square->child_ = nullptr;
  Error error;
  EXPECT_TRUE(platform::valueForKeyPath(*square, "child.title", &error).isNone());
  // A code of 0 shows that the error was left as it was constructed.
  EXPECT_EQ(error.code(), 0);
}

TEST_F(KeyValueCodingTest, FailuresAreErrorsNotCrashes) {
  struct Case {
    const char* what;
    // Answers true if the operation went through. Reads are turned into a bool by testing for a
    // value, so that false means failure for reads and writes alike.
    std::function<bool(Error*)> run;
    platform::RuntimeErrorCode code;
  };
  // Declared inside this test, so registerAll cannot have registered it and even title is unknown
  // for it.
  struct Unregistered : platform::Object {};
  auto stranger = std::make_shared<Unregistered>();
  auto controller = std::make_shared<Controller>();
  // The key x must exist, so that the path really ends in a dictionary and fails because of the
  // write, not because something is missing.
  controller->values_->values_["dictionary"] = Value::dictionary({{"x", 0}});
  const Case cases[] = {
      {"undefined key",
       [&](Error* e) { return !platform::valueForKey(*square, "colour", e).isNone(); },
       platform::kRuntimeErrorUndefinedKey},
      {"undefined key set",
       [&](Error* e) { return platform::setValueForKey(*square, "colour", Value(1), e); },
       platform::kRuntimeErrorUndefinedKey},
      {"unregistered class",
       [&](Error* e) { return !platform::valueForKey(*stranger, "title", e).isNone(); },
       platform::kRuntimeErrorUndefinedKey},
      {"read-only key",
       [&](Error* e) { return platform::setValueForKey(*square, "sides", Value(5), e); },
       platform::kRuntimeErrorReadOnlyKey},
      {"undefined key mid-path",
       [&](Error* e) { return !platform::valueForKeyPath(*square, "colour.title", e).isNone(); },
       platform::kRuntimeErrorUndefinedKey},
      {"path through a string",
       [&](Error* e) { return !platform::valueForKeyPath(*square, "title.length", e).isNone(); },
       platform::kRuntimeErrorNotKeyValueCodingCompliant},
      {"set through a string",
       [&](Error* e) { return platform::setValueForKeyPath(*square, "title.length", Value(1), e); },
       platform::kRuntimeErrorNotKeyValueCodingCompliant},
      {"set into a dictionary",
       [&](Error* e) {
         // The walk goes from the controller through values to the dictionary. Reading through
         // dictionaries works, but setting a key in one by path is refused.
         return platform::setValueForKeyPath(*controller, "values.dictionary.x", Value(1), e);
       },
       platform::kRuntimeErrorNotKeyValueCodingCompliant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Error error;
    EXPECT_FALSE(c.run(&error));
    EXPECT_EQ(error.domain(), platform::kRuntimeErrorDomain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_FALSE(c.run(nullptr));  // no place for the error is fine too
  }
  Error error;
  platform::valueForKey(*square, "colour", &error);
  // The message names the class and the key.
  EXPECT_EQ(error.localizedDescription(), "Square has no value for the key \"colour\"");
  EXPECT_EQ(square->sides(), 4);
}

// The proxy has no declared property for these names. Keys that the lookup does not find are
// handed to it, and it keeps them in its values_ map.
TEST_F(KeyValueCodingTest, UndefinedKeyAnswersServeProxies) {
  auto controller = std::make_shared<Controller>();
  EXPECT_TRUE(platform::setValueForKeyPath(*controller, "values.NavigatorEnabled", Value(true)));
  // Looks into the map directly, so the write is checked apart from the read that follows.
  EXPECT_EQ(controller->values_->values_["NavigatorEnabled"], Value(true));
  EXPECT_EQ(platform::valueForKeyPath(*controller, "values.NavigatorEnabled"), Value(true));
  Error error;
  EXPECT_TRUE(platform::valueForKeyPath(*controller, "values.Unknown", &error).isNone());
  EXPECT_EQ(error.code(), 0);  // the proxy answers nil for keys it does not hold
}

}  // namespace
