/*
 * Checks how Apple event descriptors turn into plain values, first on descriptors built by hand
 * and passed to the parser, then on whole scripts whose results come back through executeAndParse.
 * The hand-built cases fix the edges of the conversion: short payloads, types that give no value,
 * empty containers and uneven field lists. The script cases add the error output, which the caller
 * owns and must pass in empty. Commands that a script sends to another application are read back
 * from a recording host, which can also be told to fail a command.
 */
#include "QNKit/scripting/QNAppleEventDescriptorTools.h"

#include <gtest/gtest.h>

#include <cstring>

#include "QNKit/scripting/QNAppleScriptTools.h"
#include "platform/script/LongDateTime.h"
#include "platform/script/RecordingApplicationScriptingHost.h"
#include "platform/script/ScriptErrors.h"

namespace {

using platform::AppleEventDescriptor;
using platform::Value;
using Ptr = AppleEventDescriptor::Ptr;

// Copies the value's bytes as they lie in memory, so sizeof(T) sets the payload length. Choosing a
// T narrower than the type code calls for gives a payload of the wrong size, as the 4-byte rows
// below do. T has to be trivially copyable for the memcpy to be valid.
template <typename T>
Ptr raw(platform::DescType type, T value) {
  platform::Data bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return AppleEventDescriptor::descriptorWithDescriptorType(type, bytes);
}

// The array reference accepts only four characters plus the terminator, so a code of the wrong
// length does not compile. A plain literal passed as bytes ends at its first NUL; data with a NUL
// inside needs a string_view with an explicit length.
Ptr typed(const char (&code)[5], std::string_view bytes = {}) {
  return AppleEventDescriptor::descriptorWithDescriptorType(
      platform::descType(code), platform::Data(bytes.begin(), bytes.end()));
}

Value parse(const Ptr& d) { return QNAppleEventDescriptorTools::parseDescriptor(*d); }

TEST(QNAppleEventDescriptorToolsTest, ScalarsByType) {
  Ptr styled = typed("STXT");
  // The STXT descriptor has no bytes of its own, so the expected text can only come from the
  // descriptor stored under the text keyword.
  styled->setDescriptorForKeyword(*typed("TEXT", "styled"), platform::kDescKeyText);
  // Rows worth knowing: cstr stops at the first NUL, so three bytes give "c"; pstr obeys its
  // length byte, so 2 followed by "pqr" gives "pq". The fixed value 0x00028000 is 2.5 in 16.16
  // form and comes back as the integer 3. A date one day past the reference date gives 86400
  // seconds. Wrong sizes differ by type: a 4-byte doub gives 0.0, while a 4-byte ldt gives no
  // value.
  struct Case {
    const char* name;
    Ptr descriptor;
    Value expected;
  } cases[] = {
      {"utxt", AppleEventDescriptor::descriptorWithString("grüße"), Value("grüße")},
      {"utf8", typed("utf8", "eight"), Value("eight")},
      {"TEXT", typed("TEXT", "plain"), Value("plain")},
      {"cstr", typed("cstr", std::string_view("c\0x", 3)), Value("c")},
      {"pstr", typed("pstr", "\x02pqr"), Value("pq")},
      {"STXT", styled, Value("styled")},
      {"doub", AppleEventDescriptor::descriptorWithDouble(2.75), Value(2.75)},
      {"doub of 4 bytes", raw<float>(platform::kDescTypeFloat64, 2.75f), Value(0.0)},
      {"long", AppleEventDescriptor::descriptorWithInt32(-9), Value(-9)},
      {"fixd", raw<std::int32_t>(platform::kDescTypeFixed, 0x00028000), Value(3)},
      {"true", typed("true"), Value(true)},
      {"fals", typed("fals"), Value(false)},
      {"ldt ",
       raw<platform::LongDateTime>(platform::kDescTypeLongDateTime,
                                   platform::kLongDateTimeAtReferenceDate + 86400),
       Value(platform::Date{86400})},
      {"ldt  of 4 bytes", raw<std::int32_t>(platform::kDescTypeLongDateTime, 1), Value()},
      {"bool", AppleEventDescriptor::descriptorWithBoolean(true), Value()},
      {"shor", raw<std::int16_t>(platform::kDescTypeSInt16, 4), Value()},
      {"sing", raw<float>(platform::kDescTypeFloat32, 1.0f), Value()},
      {"psn ", AppleEventDescriptor::descriptorWithProcessSerialNumber({0, 4}), Value()},
      {"null", AppleEventDescriptor::nullDescriptor(), Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value parsed = parse(c.descriptor);
    EXPECT_EQ(parsed, c.expected);
    // Kind is compared as well as value, so a row does not rest on how equality treats different
    // kinds, such as the integer 3 and the double 3.0.
    EXPECT_EQ(parsed.kind(), c.expected.kind());
  }
}

TEST(QNAppleEventDescriptorToolsTest, ListsKeepPositionsWithNullForWhatDoesNotConvert) {
  auto list = AppleEventDescriptor::listDescriptor();
  // Index 0 appends, so the items keep the order of these calls.
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithInt32(1), 0);
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithBoolean(true), 0);
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithString("x"), 0);
  list->insertDescriptor(*AppleEventDescriptor::listDescriptor(), 0);
  // The boolean has type bool, which does not convert, and the nested empty list gives no value
  // either. Both leave a null, so "x" stays at the third position.
  EXPECT_EQ(parse(list), Value::array({Value(1), Value::null(), Value("x"), Value::null()}));
  EXPECT_TRUE(parse(AppleEventDescriptor::listDescriptor()).isNone());
}

TEST(QNAppleEventDescriptorToolsTest, RecordsGiveTheirUserLabels) {
  auto record = AppleEventDescriptor::recordWithUserFields(
      {{"alpha", AppleEventDescriptor::descriptorWithInt32(1)},
       {"beta", AppleEventDescriptor::descriptorWithString("b")}});
  // This field sits beside the user labels under its own keyword and must not show up in the
  // dictionary.
  record->setDescriptorForKeyword(*AppleEventDescriptor::descriptorWithString("skipped"),
                                  platform::descType("pnam"));
  EXPECT_EQ(parse(record),
            Value::dictionary({{Value("alpha"), Value(1)}, {Value("beta"), Value("b")}}));

  auto keywordsOnly = AppleEventDescriptor::recordDescriptor();
  keywordsOnly->setDescriptorForKeyword(*AppleEventDescriptor::descriptorWithString("n"),
                                        platform::descType("pnam"));
  // A record that has fields but no user labels gives an empty dictionary, whereas a record with
  // no fields at all gives no value. Callers can tell the two apart.
  Value empty = parse(keywordsOnly);
  EXPECT_TRUE(empty.isDictionary());
  EXPECT_EQ(empty.count(), 0u);

  EXPECT_TRUE(parse(AppleEventDescriptor::recordDescriptor()).isNone());
}

TEST(QNAppleEventDescriptorToolsTest, UserFieldPairsAreReadTwoByTwo) {
  // Odd count, a repeated key, a key and a value that convert to nothing.
  auto fields = AppleEventDescriptor::listDescriptor();
  // The nine items pair up as k/1, k/2, true/3, v/null and "last" with no partner. The later k
  // replaces the earlier one, the boolean key becomes null, and the lone last key gets a null
  // value.
  for (const Ptr& item :
       {AppleEventDescriptor::descriptorWithString("k"),
        AppleEventDescriptor::descriptorWithInt32(1),
        AppleEventDescriptor::descriptorWithString("k"),
        AppleEventDescriptor::descriptorWithInt32(2),
        AppleEventDescriptor::descriptorWithBoolean(true),
        AppleEventDescriptor::descriptorWithInt32(3),
        AppleEventDescriptor::descriptorWithString("v"), AppleEventDescriptor::nullDescriptor(),
        AppleEventDescriptor::descriptorWithString("last")}) {
    fields->insertDescriptor(*item, 0);
  }
  auto record = AppleEventDescriptor::recordDescriptor();
  record->setDescriptorForKeyword(*fields, platform::kDescKeyUserRecordFields);
  EXPECT_EQ(parse(record), Value::dictionary({{Value("k"), Value(2)},
                                              {Value::null(), Value(3)},
                                              {Value("v"), Value::null()},
                                              {Value("last"), Value::null()}}));
}

class QNAppleScriptToolsTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::RecordingApplicationScriptingHost> host =
      platform::RecordingApplicationScriptingHost::current();
};

TEST_F(QNAppleScriptToolsTest, ResultsComeBackAsPlainValues) {
  // The nested list keeps its mixed types, and the script's true arrives as a boolean, unlike the
  // bool descriptor in ScalarsByType.
  EXPECT_EQ(
      QNAppleScriptTools::executeAndParse("return {alpha:1, beta:{\"x\", 2.5, true}}"),
      Value::dictionary({{Value("alpha"), Value(1)},
                         {Value("beta"), Value::array({Value("x"), Value(2.5), Value(true)})}}));
  EXPECT_EQ(
      QNAppleScriptTools::executeAndParse("on f(a)\n  return a & \"!\"\nend f\nreturn f(\"hi\")"),
      Value("hi!"));
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse("set x to 1\nreturn").isNone());
}

TEST_F(QNAppleScriptToolsTest, FailuresAnswerNilAndFillTheErrorOutput) {
  Value info;
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse("return (", &info).isNone());
  EXPECT_EQ(info[Value(platform::kScriptErrorNumberKey)].integerValue(),
            platform::kScriptSyntaxError);
  // The syntax error above left its details in info; without this reset the next call would answer
  // nil instead of 1.
  info = Value();
  EXPECT_EQ(QNAppleScriptTools::executeAndParse("return 1\nerror \"late\"", &info), Value(1));
  EXPECT_TRUE(info.isNone());  // the return ran first
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse("error \"no\" number 3", &info).isNone());
  EXPECT_EQ(info[Value(platform::kScriptErrorNumberKey)].integerValue(), 3);
  // Without an output the failure is only nil.
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse("error \"no\"").isNone());
  // An output that already holds something reads as a failure: callers clear it first.
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse("return 1", &info).isNone());
}

TEST_F(QNAppleScriptToolsTest, TheKeyboardPaneScriptOpensThePane) {
  const std::string source =
      "tell application \"System Preferences\"\nactivate\nset current pane to pane "
      "\"com.apple.preference.keyboard\"\nend tell";
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse(source).isNone());
  auto requests = host->requests();
  // An assertion that ends the test, since the lines below index both entries. The exact count
  // also requires that no earlier requests are still recorded on the host.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, platform::ApplicationScriptingCommand::Activate);
  EXPECT_EQ(requests[1].command, platform::ApplicationScriptingCommand::SetCurrentPane);
  EXPECT_EQ(requests[1].applicationName, "System Preferences");
  EXPECT_EQ(requests[1].parameters.at("pane"), "com.apple.preference.keyboard");

  // System Preferences not running: the script fails, the caller learns it only through the output.
  host->setError("System Preferences", platform::ApplicationScriptingCommand::Activate, -600,
                 "Application isn't running.");
  Value info;
  EXPECT_TRUE(QNAppleScriptTools::executeAndParse(source, &info).isNone());
  EXPECT_EQ(info[Value(platform::kScriptErrorNumberKey)].integerValue(), -600);
}

}  // namespace
