/*
 * Checks the dynamically typed Value: how kinds are kept and compared, how containers are looked
 * up and copied, how values convert to numbers, and how they print. Equality is the rule the
 * lookup tests lean on: numbers compare by exact numeric value across kinds, so a dictionary and
 * an unordered set treat 1, 1.0 and true as one key, which works only while equal values also hash
 * alike. Printing depends on depth: a string appears as it is at the top level, but inside a
 * container it is quoted and escaped where needed.
 */
#include "platform/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "platform/core/Object.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Value;

// Overrides nothing but the description, so two instances print alike; the equality cases still
// expect them to differ, as objects compare by identity.
class Thing : public platform::Object {
 public:
  std::string description() const override { return "thing"; }
};

struct EqualityCase {
  const char* name;
  Value a, b;
  bool equal;
};

TEST(ValueTest, EqualityAndHashAgree) {
  const auto object = std::make_shared<Thing>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // From 2^53 on, a double can't hold every integer: 2^53 + 1 rounds to 2^53. A comparison that
  // first turned the integer into a double would wrongly call the two equal.
  const std::int64_t big = std::int64_t{1} << 53;
  // The -1 case guards against a plain cast, since -1 as an unsigned 64-bit number is exactly the
  // maximum it is compared with.
  const EqualityCase cases[] = {
      {"int vs real", 1, 1.0, true},
      {"int vs unsigned", 1, 1u, true},
      {"true vs 1", true, 1, true},
      {"false vs 0.0", false, 0.0, true},
      {"true vs 2", true, 2, false},
      {"-1 vs max unsigned", -1, std::numeric_limits<std::uint64_t>::max(), false},
      {"int64 max vs unsigned", std::numeric_limits<std::int64_t>::max(),
       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), true},
      {"2^53+1 vs its rounded real", big + 1, static_cast<double>(big + 1), false},
      {"-0.0 vs 0", -0.0, 0, true},
      {"NaN vs NaN", nan, nan, true},
      {"string vs string", "abc", std::string("abc"), true},
      {"string vs number", "1", 1, false},
      {"date vs its number", Date{1}, 1.0, false},
      {"date vs date", Date{5}, Date{5}, true},
      {"nil vs null", Value(), Value::null(), false},
      {"null vs null", Value::null(), Value::null(), true},
      {"nil vs nil", Value(), Value(), true},
      {"nil vs empty string", Value(), "", false},
      {"arrays by element", Value::array({1, "x"}), Value::array({1.0, "x"}), true},
      {"arrays of other length", Value::array({1}), Value::array({1, 1}), false},
      {"dictionaries by entry", Value::dictionary({{"a", 1}}), Value::dictionary({{"a", 1.0}}),
       true},
      {"dictionaries differ in value", Value::dictionary({{"a", 1}}), Value::dictionary({{"a", 2}}),
       false},
      {"data", Data{1, 2}, Data{1, 2}, true},
      {"data vs array", Data{1}, Value::array({1}), false},
      {"same object", object, object, true},
      {"equal-looking objects", object, std::make_shared<Thing>(), false},
      {"ranges", platform::Range{1, 2}, platform::Range{1, 2}, true},
      {"psn", platform::ProcessSerialNumber{0, 2}, platform::ProcessSerialNumber{0, 3}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Mixed kinds must compare the same with the operands swapped.
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    if (c.equal) {
      // Hashes are checked for equal pairs only, because unequal values may share a hash.
      EXPECT_EQ(std::hash<Value>()(c.a), std::hash<Value>()(c.b)) << c.name;
      // The ordering has to agree with ==, which is why NaN is equal to itself here, unlike a
      // plain double.
      EXPECT_EQ(c.a <=> c.b, std::strong_ordering::equal) << c.name;
    } else {
      EXPECT_NE(c.a <=> c.b, std::strong_ordering::equal) << c.name;
    }
  }
}

TEST(ValueTest, KindsStayDistinctThroughConstruction) {
  EXPECT_TRUE(Value(true).isBool());
  EXPECT_TRUE(Value(1).isInteger());
  EXPECT_EQ(Value(1u).kind(), Value::Kind::Unsigned);
  EXPECT_TRUE(Value("x").isString());  // not the pointer's truth value
  EXPECT_TRUE(Value(static_cast<const char*>(nullptr)).isNone());
  EXPECT_TRUE(Value(nullptr).isNone());
  // An empty shared_ptr gives nil, not an object value that holds no object.
  EXPECT_TRUE(Value(std::shared_ptr<Thing>()).isNone());
  EXPECT_TRUE(Value(Date{0}).isDate());
  EXPECT_FALSE(Value(Date{0}).isNumber());
  EXPECT_FALSE(static_cast<bool>(Value()));
  // The conversion to bool asks whether there is a value at all, so null counts as true here even
  // though its boolValue() is false.
  EXPECT_TRUE(static_cast<bool>(Value::null()));
  const auto thing = std::make_shared<Thing>();
  EXPECT_EQ(Value(thing).asObject<Thing>(), thing);
  // Asking for the wrong kind answers a null pointer or an empty string instead of failing.
  EXPECT_EQ(Value("x").asObject(), nullptr);
  EXPECT_EQ(Value(5).asString(), "");
}

TEST(ValueTest, DictionaryLookupUsesValueEquality) {
  Value d;
  d.set(1.0, "one").set("k", "v");
  EXPECT_EQ(d[1], Value("one"));
  EXPECT_EQ(d[true], Value("one"));  // true == 1, as the platform's numbers compare
  EXPECT_TRUE(d["missing"].isNone());
  EXPECT_EQ(d.count(), 2u);
  d.set(1, "uno");  // replaces the entry equal to 1
  EXPECT_EQ(d.count(), 2u);
  EXPECT_EQ(d[1.0], Value("uno"));
  d.set("k", Value());  // nil removes
  EXPECT_FALSE(d.contains("k"));
  // Indexing a value that is no dictionary gives nil, just as a missing key does.
  EXPECT_TRUE(Value(5)["k"].isNone());
}

TEST(ValueTest, BuildingCopiesSharedStorage) {
  Value a = Value::array({1, 2});
  // The copy may share storage with a, so append has to detach first; otherwise before would grow
  // to 3 elements too.
  const Value before = a;
  a.append(3);
  EXPECT_EQ(before.count(), 2u);
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(a.at(2), Value(3));
  // An index past the end reads as nil.
  EXPECT_TRUE(a.at(3).isNone());

  Value d = Value::dictionary({{"a", 1}});
  const Value saved = d;
  d.set("b", 2).remove("a");
  EXPECT_EQ(saved, Value::dictionary({{"a", 1}}));
  EXPECT_EQ(d, Value::dictionary({{"b", 2}}));

  Value s = "text";
  s.append(1).set("k", 1);  // other kinds are left alone
  EXPECT_EQ(s, Value("text"));
}

TEST(ValueTest, SetOfValuesMergesEqualNumbers) {
  // The first four are one key, which leaves 1, 2 and the string "1".
  std::unordered_set<Value> set{1, 1.0, 1u, true, 2, "1"};
  EXPECT_EQ(set.size(), 3u);
}

TEST(ValueTest, LenientNumberConversions) {
  struct Case {
    Value v;
    std::int64_t integer;
    double real;
    bool boolean;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Text is read by its numeric prefix after leading blanks. The integer stops at the first
  // non-digit, so " 1.5e3x" is 1 as an integer but 1500 as a real. Integers out of range stop at
  // the limits, and a real that is too large becomes infinity. The boolean follows the text rather
  // than either number: "1e-400" is 0 as a real yet true, and ".5" is 0.5 yet false.
  const Case cases[] = {
      {"  12abc", 12, 12, true},
      {"-7", -7, -7, true},
      {"+3.9", 3, 3.9, true},
      {"abc", 0, 0, false},
      {"", 0, 0, false},
      {" 1.5e3x", 1, 1500, true},
      {".5", 0, 0.5, false},
      {"1e", 1, 1, true},
      {"1e400", 1, inf, true},
      {"1e-400", 1, 0, true},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), 1e20, true},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min(), -1e20, true},
      {"YES", 0, 0, true},
      {"yes", 0, 0, true},
      {"true", 0, 0, true},
      {"NO", 0, 0, false},
      {"0001", 1, 1, true},
      {"  000", 0, 0, false},
      {2.7, 2, 2.7, true},
      {-2.7, -2, -2.7, true},
      {1e300, std::numeric_limits<std::int64_t>::max(), 1e300, true},
      {std::nan(""), 0, std::nan(""), true},
      {true, 1, 1, true},
      {Date{5}, 0, 0, false},
      {Value(), 0, 0, false},
      {Value::null(), 0, 0, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.v.description();
    EXPECT_EQ(c.v.integerValue(), c.integer) << name;
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.real)) {
      EXPECT_TRUE(std::isnan(c.v.doubleValue())) << name;
    } else {
      EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.real) << name;
    }
    EXPECT_EQ(c.v.boolValue(), c.boolean) << name;
  }
  // A negative integer wraps round to the unsigned range instead of stopping at 0.
  EXPECT_EQ(Value(-1).unsignedIntegerValue(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).unsignedIntegerValue(),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(ValueTest, DescriptionOfScalars) {
  // Dates count seconds from the start of 2001, and -0.5 goes down to the second before rather
  // than to 0. Data is grouped by four bytes. The serial number 12345 is 0x3039, shown low byte
  // first as 39300000.
  const struct {
    Value v;
    const char* text;
  } cases[] = {
      {Value(), "(null)"},
      {Value::null(), "<null>"},
      {true, "1"},
      {false, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {1.5, "1.5"},
      {1.0, "1"},
      {0.1, "0.1"},
      {"plain text, \"quoted\"", "plain text, \"quoted\""},
      {Data{0x01, 0x02, 0xab, 0xcd, 0x05}, "<0102abcd 05>"},
      {Data{}, "<>"},
      {Date{0}, "2001-01-01 00:00:00 +0000"},
      {Date{-0.5}, "2000-12-31 23:59:59 +0000"},
      {Date{794134800.25}, "2026-03-02 09:00:00 +0000"},
      {platform::Point{1, 2.5}, "NSPoint: {1, 2.5}"},
      {platform::Size{3, 4}, "NSSize: {3, 4}"},
      {platform::Rect{{1, 2}, {3, 4}}, "NSRect: {{1, 2}, {3, 4}}"},
      {platform::Range{0, 5}, "NSRange: {0, 5}"},
      {platform::ProcessSerialNumber{0, 12345}, "<00000000 39300000>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.description(), c.text);
}

TEST(ValueTest, DescriptionOfContainers) {
  EXPECT_EQ(Value(Array{}).description(), "(\n)");
  EXPECT_EQ(Value(Dictionary{}).description(), "{\n}");
  // Inside a container a simple word stays bare, while a space, an empty string or the angle
  // brackets of null bring quotes. Each level indents by four more spaces, and the last element
  // has no comma.
  const Value array = Value::array({"a", "b c", "", 1, 2.5, Value::null(), Value::array({"x"}),
                                    Value::dictionary({{"k", "v"}})});
  EXPECT_EQ(array.description(),
            "(\n"
            "    a,\n"
            "    \"b c\",\n"
            "    \"\",\n"
            "    1,\n"
            "    2.5,\n"
            "    \"<null>\",\n"
            "    (\n"
            "        x\n"
            "    ),\n"
            "    {\n"
            "        k = v;\n"
            "    }\n"
            ")");
  // Keys come out in order, whatever order they were set in.
  const Value dict = Value::dictionary({{"zeta", 1}, {"alpha", "com.example/x:1.0-y_$"}});
  // The punctuation in this value doesn't call for quotes.
  EXPECT_EQ(dict.description(), "{\n    alpha = com.example/x:1.0-y_$;\n    zeta = 1;\n}");
  EXPECT_EQ(Value::array({std::make_shared<Thing>()}).description(), "(\n    thing\n)");
}

TEST(ValueTest, NestedStringsAreEscapedLikeThePlatform) {
  // Characters outside ASCII become one \U escape per UTF-16 unit, so U+1F600 takes two. A control
  // character without a short form is written in octal, and a stray byte shows as U+FFFD.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"caf\xc3\xa9", "\"caf\\U00e9\""},
      {"\xf0\x9f\x98\x80", "\"\\Ud83d\\Ude00\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {"\x01", "\"\\001\""},
      {"\xff", "\"\\Ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value::array({c.text}).description(), std::string("(\n    ") + c.shown + "\n)")
        << c.text;
  }
}

}  // namespace
