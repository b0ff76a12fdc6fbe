/*
 * Exercises a JSON facade in both of its modes: delegating to the platform class, and falling back
 * to its own reader and writer when that class is absent. The two modes differ on purpose in these
 * expectations: the platform side is strict, while the fallback accepts bare values, comments and
 * non-string keys. Which mode is used depends on a cached availability lookup, so the fixture must
 * clear that cache whenever it changes whether the class is present. Most checks use the shared
 * sample() value or small literals, and look at the result together with the error's domain and
 * code.
 */
#include "QNKit/Kernel/QNJSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/JSONSerialization.h"

namespace {

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;

// The view made from a C string ends at the first NUL, so inputs with an embedded NUL have to
// build their Data directly.
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }
// The marker keeps missing data apart from data that is present but empty.
std::string text(const std::optional<Data>& data) {
  return data ? std::string(data->begin(), data->end()) : "<nil>";
}

// The entries go in as count, path, list, but the writers are expected to emit count, list, path.
// The slash in "a/b" is there because the two writers treat it differently.
Value sample() {
  Dictionary entries;
  entries[Value("count")] = Value(1);
  entries[Value("path")] = Value("a/b");
  entries[Value("list")] = Value::array({Value(true), Value::null(), Value(2.5)});
  return Value(std::move(entries));
}

// Isolates the tests from each other's availability state. The lookup result outlives a single
// test, so it is cleared both before and after.
class QNJSONSerializationTest : public ::testing::Test {
 protected:
  void SetUp() override { QNJSONSerialization::resetAvailabilityForTesting(); }
  void TearDown() override {
    // The class is made present before the cache is cleared, so that the next lookup finds it.
    platform::JSONSerialization::setClassPresentForTesting(true);
    QNJSONSerialization::resetAvailabilityForTesting();
  }
  // The reset must follow the switch. Without it an answer cached earlier would stay in force and
  // the test would run in the wrong mode.
  void usePlatformClass(bool present) {
    platform::JSONSerialization::setClassPresentForTesting(present);
    QNJSONSerialization::resetAvailabilityForTesting();
  }
};

TEST_F(QNJSONSerializationTest, AvailabilityIsLookedUpOnce) {
  // The counter is compared with its starting value because lookups made before this test may
  // already have raised it.
  const auto before = platform::JSONSerialization::classLookupCountForTesting();
  EXPECT_TRUE(QNJSONSerialization::isNSJSONSerializationAvailable());
  platform::JSONSerialization::setClassPresentForTesting(false);
  // The class is gone by now, but the cached answer still holds, and validation relies on it too.
  // Three calls therefore add one lookup.
  EXPECT_TRUE(QNJSONSerialization::isNSJSONSerializationAvailable());
  EXPECT_TRUE(QNJSONSerialization::isValidJSONObject(sample()));
  EXPECT_EQ(platform::JSONSerialization::classLookupCountForTesting(), before + 1);
}

TEST_F(QNJSONSerializationTest, JSONifyMatchesThePlatformWriter) {
  const Value object = Value::dictionary({{Value("key"), Value(1)}});
  const auto platformData = platform::JSONSerialization::dataWithJSONObject(object, 0, nullptr);
  EXPECT_EQ(QNJSONSerialization::JSONify(object), text(platformData));
  EXPECT_EQ(QNJSONSerialization::JSONify(object), std::string(R"({"key":1})"));
  // The platform writer escapes the slash as \/, whereas the fallback writer leaves it as it is.
  EXPECT_EQ(QNJSONSerialization::JSONify(sample()),
            std::string(R"({"count":1,"list":[true,null,2.5],"path":"a\/b"})"));
}

// A date has no JSON form. JSONify reports this just by returning no text, while the data call
// also fills in a Cocoa error.
TEST_F(QNJSONSerializationTest, JSONifyOfADateIsNil) {
  const Value object = Value::dictionary({{Value("when"), Value(platform::Date{0})}});
  EXPECT_EQ(QNJSONSerialization::JSONify(object), std::nullopt);
  Error error;
  EXPECT_FALSE(QNJSONSerialization::dataWithJSONObject(object, 0, &error));
  EXPECT_EQ(error.domain(), platform::kCocoaErrorDomain);
}

// In platform mode the top level must be a container, numbers must be finite and dictionary keys
// must be strings.
TEST_F(QNJSONSerializationTest, PlatformRejectsFragmentsAndNonFiniteNumbers) {
  EXPECT_FALSE(QNJSONSerialization::isValidJSONObject(Value("text")));
  EXPECT_FALSE(QNJSONSerialization::isValidJSONObject(Value::array({Value(std::nan(""))})));
  EXPECT_FALSE(QNJSONSerialization::isValidJSONObject(Value::dictionary({{Value(1), Value(1)}})));
}

TEST_F(QNJSONSerializationTest, PlatformReadingIsStrict) {
  Error error;
  EXPECT_EQ(QNJSONSerialization::JSONObjectWithData(bytes(R"({"a":[1,"x"]})"), 0, &error),
            Value::dictionary({{Value("a"), Value::array({Value(1), Value("x")})}}));
  // These are, in order, text after the value, a comment, a bare string, a missing member value
  // and empty input. A new Error for each one keeps an earlier failure from satisfying the check.
  for (const char* bad : {"{\"a\":1} trailing", "// c\n{}", "\"fragment\"", "{\"a\":}", ""}) {
    Error failure;
    EXPECT_TRUE(QNJSONSerialization::JSONObjectWithData(bytes(bad), 0, &failure).isNone()) << bad;
    EXPECT_EQ(failure.code(), platform::kPropertyListReadCorruptError) << bad;
  }
  // Nothing but white space may follow the value: not a NUL either.
  for (std::string bad :
       {std::string("[1]\0", 4), std::string("[1]\0junk", 8), std::string("[1,\0 2]", 7)}) {
    Error failure;
    EXPECT_TRUE(QNJSONSerialization::JSONObjectWithData(Data(bad.begin(), bad.end()), 0, &failure)
                    .isNone());
    EXPECT_EQ(failure.code(), platform::kPropertyListReadCorruptError);
  }
  // White space after the value, line breaks and tabs included, is still accepted.
  EXPECT_EQ(QNJSONSerialization::JSONObjectWithData(bytes("[1] \r\n\t"), 0, &error),
            Value::array({Value(1)}));
}

// Nesting is bounded in both readers: the conversion to values recurses.
TEST_F(QNJSONSerializationTest, DeepNestingIsRefusedByBothReaders) {
  // nested(2) gives "[[]]", so the level count equals the depth of the arrays.
  auto nested = [](int levels) {
    std::string text(static_cast<std::size_t>(levels), '[');
    return text + std::string(static_cast<std::size_t>(levels), ']');
  };
  for (bool builtIn : {false, true}) {
    SCOPED_TRACE(builtIn ? "built-in" : "platform");
    usePlatformClass(!builtIn);
    Error error;
    // The depth limit lies somewhere from 500 up to below 100000: the deep text must come back as
    // a corrupt-data error instead of exhausting the stack, while 500 levels must still be read.
    EXPECT_TRUE(QNJSONSerialization::JSONObjectWithData(bytes(nested(100000)), 0, &error).isNone());
    EXPECT_EQ(error.code(), platform::kPropertyListReadCorruptError);
    EXPECT_FALSE(QNJSONSerialization::JSONObjectWithData(bytes(nested(500)), 0, &error).isNone());
  }
}

TEST_F(QNJSONSerializationTest, StreamsGoThroughThePlatformClass) {
  auto output = platform::OutputStream::toMemory();
  Error error;
  // The return value is the number of bytes written, so it must equal the size of the stream's
  // contents.
  const std::int64_t written = QNJSONSerialization::writeJSONObject(sample(), *output, 0, &error);
  EXPECT_GT(written, 0);
  EXPECT_EQ(static_cast<std::size_t>(written), output->contents().size());

  auto input = platform::InputStream::withData(output->contents());
  EXPECT_EQ(QNJSONSerialization::JSONObjectWithStream(*input, 0, &error), sample());
}

TEST_F(QNJSONSerializationTest, StreamWriteFailureIsReported) {
  // The stream has room for 3 bytes, far fewer than the sample needs. The write then returns 0 and
  // reports a stream error, not a partial count.
  auto full = platform::OutputStream::toMemory(3);
  Error error;
  EXPECT_EQ(QNJSONSerialization::writeJSONObject(sample(), *full, 0, &error), 0);
  EXPECT_EQ(error.code(), platform::kPropertyListWriteStreamError);
}

// The fallback takes leaves at the top level and numeric keys, which the platform mode refuses.
// Raw data and the empty Value() remain invalid.
TEST_F(QNJSONSerializationTest, FallbackValidityAcceptsLeavesAndNonStringKeys) {
  usePlatformClass(false);
  EXPECT_FALSE(QNJSONSerialization::isNSJSONSerializationAvailable());
  EXPECT_TRUE(QNJSONSerialization::isValidJSONObject(Value("text")));
  EXPECT_TRUE(QNJSONSerialization::isValidJSONObject(Value(3)));
  EXPECT_TRUE(QNJSONSerialization::isValidJSONObject(Value::null()));
  EXPECT_TRUE(
      QNJSONSerialization::isValidJSONObject(Value::dictionary({{Value(1), Value::null()}})));
  EXPECT_FALSE(QNJSONSerialization::isValidJSONObject(Value::array({Value(platform::Data{1})})));
  EXPECT_FALSE(QNJSONSerialization::isValidJSONObject(Value()));
}

TEST_F(QNJSONSerializationTest, FallbackWriting) {
  usePlatformClass(false);
  EXPECT_EQ(text(QNJSONSerialization::dataWithJSONObject(Value("a\"b"), 0, nullptr)), R"("a\"b")");
  EXPECT_EQ(text(QNJSONSerialization::dataWithJSONObject(Value(42), 0, nullptr)), "42");
  EXPECT_EQ(text(QNJSONSerialization::dataWithJSONObject(Value(2.5), 0, nullptr)), "2.5");
  EXPECT_EQ(text(QNJSONSerialization::dataWithJSONObject(sample(), 0, nullptr)),
            R"({"count":1,"list":[true,null,2.5],"path":"a/b"})");
  // Option 1 selects indented output, with two spaces per level.
  EXPECT_EQ(text(QNJSONSerialization::dataWithJSONObject(Value::array({Value(1)}), 1, nullptr)),
            "[\n  1\n]");
  // A numeric key is written as a quoted string, so 7 becomes "7".
  EXPECT_EQ(QNJSONSerialization::JSONify(Value::dictionary({{Value(7), Value("x")}})),
            R"({"7":"x"})");
}

// A top-level null or date produces no data and leaves the caller's error untouched. Callers must
// therefore test the result, not the error. A null inside an array is written normally, as the
// sample shows.
TEST_F(QNJSONSerializationTest, FallbackNullAnswersNilAndLeavesTheErrorAlone) {
  usePlatformClass(false);
  Error error("untouched", 99);
  EXPECT_FALSE(QNJSONSerialization::dataWithJSONObject(Value::null(), 0, &error));
  EXPECT_FALSE(QNJSONSerialization::dataWithJSONObject(Value(platform::Date{0}), 0, &error));
  EXPECT_EQ(error.domain(), "untouched");
  EXPECT_EQ(error.code(), 99);
}

// Infinity and NaN are refused at the top level and inside arrays. Unlike the null case, this one
// does set an error, and passing no error pointer is allowed.
TEST_F(QNJSONSerializationTest, FallbackRejectsNonFiniteNumbers) {
  usePlatformClass(false);
  const double infinity = std::numeric_limits<double>::infinity();
  Error error;
  EXPECT_FALSE(QNJSONSerialization::dataWithJSONObject(Value(infinity), 0, &error));
  EXPECT_EQ(error.code(), platform::kPropertyListWriteInvalidError);
  EXPECT_FALSE(
      QNJSONSerialization::dataWithJSONObject(Value::array({Value(std::nan(""))}), 0, nullptr));
  EXPECT_EQ(QNJSONSerialization::JSONify(Value::array({Value(infinity)})), std::nullopt);
}

TEST_F(QNJSONSerializationTest, FallbackReadingIsLenient) {
  usePlatformClass(false);
  const Value expected = Value::dictionary({{Value("a"), Value(1)}});
  EXPECT_EQ(
      QNJSONSerialization::JSONObjectWithData(bytes("/* note */ {\"a\": 1} // end"), 0, nullptr),
      expected);
  // With option 2 the text after the first complete value is ignored.
  EXPECT_EQ(QNJSONSerialization::JSONObjectWithData(bytes("{\"a\": 1} and more"), 2, nullptr),
            expected);
  // The byte FF is not valid UTF-8. It is replaced by U+FFFD, whose encoding is EF BF BD, instead
  // of failing the whole read.
  EXPECT_EQ(QNJSONSerialization::JSONObjectWithData(bytes("\"x\xFFy\""), 0, nullptr),
            Value("x\xEF\xBF\xBDy"));
  Error error;
  // Leniency ends at incomplete input: an object cut off after the colon is still a corrupt-data
  // error.
  EXPECT_TRUE(QNJSONSerialization::JSONObjectWithData(bytes("{\"a\":"), 0, &error).isNone());
  EXPECT_EQ(error.code(), platform::kPropertyListReadCorruptError);
}

// Streams have no fallback. Writing fails with code -1 before any byte reaches the stream, and
// reading fails with code -2. The error pointer may be null.
TEST_F(QNJSONSerializationTest, FallbackStreamsAreUnavailable) {
  usePlatformClass(false);
  auto output = platform::OutputStream::toMemory();
  Error error;
  EXPECT_EQ(QNJSONSerialization::writeJSONObject(sample(), *output, 0, &error), 0);
  EXPECT_EQ(error.domain(), "QNKitError");
  EXPECT_EQ(error.code(), -1);
  EXPECT_NE(error.localizedDescription().find("not available"), std::string::npos);
  EXPECT_TRUE(output->contents().empty());

  auto input = platform::InputStream::withData(bytes("{}"));
  EXPECT_TRUE(QNJSONSerialization::JSONObjectWithStream(*input, 0, &error).isNone());
  EXPECT_EQ(error.domain(), "QNKitError");
  EXPECT_EQ(error.code(), -2);
  EXPECT_TRUE(QNJSONSerialization::JSONObjectWithStream(*input, 0, nullptr).isNone());
}

}  // namespace
