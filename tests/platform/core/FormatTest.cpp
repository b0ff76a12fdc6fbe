/*
 * Pins down the printf-like platform::format, which takes typed arguments and adds %@ for values
 * and objects. Because the argument types are known, a mismatch is either converted, as between
 * integers and reals, or leaves the conversion in the output as written. The tests go from the C
 * conversions to objects, strings and pointers, then to positional and star arguments, and end
 * with malformed formats. They compare whole strings, so padding and rounding count too.
 */
#include "platform/core/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

namespace {

using platform::format;
using platform::Value;

// Its description is fixed, so the expected %@ output does not depend on an address.
class Thing : public platform::Object {
 public:
  std::string description() const override { return "<Thing>"; }
};

// The underlying type is one byte wide, which shows that %d prints the number 3 and not a
// character.
enum class Mode : std::uint8_t { Off = 0, On = 3 };

TEST(FormatTest, IntegerConversions) {
  EXPECT_EQ(format("%d %i %u", -5, 7, 8u), "-5 7 8");
  EXPECT_EQ(format("%ld %lu %lld %llu", -9000000000L, 18446744073709551615UL, -1LL, 2ULL),
            "-9000000000 18446744073709551615 -1 2");
  EXPECT_EQ(format("%x %X %lx %#x %o", 255, 255, 0xdeadbeefcafeL, 255, 8),
            "ff FF deadbeefcafe 0xff 10");
  // hh keeps the low byte: -1 becomes ff, and not ffffffff.
  EXPECT_EQ(format("%02hhx%02hhx %hhx", 0x0a, 0xbc, -1), "0abc ff");
  // The value is cut to the size named: 70000 - 65536 = 4464 for a short, and 255 read as a signed
  // char is -1.
  EXPECT_EQ(format("%hd %hhd", 70000, 255), "4464 -1");
  EXPECT_EQ(format("%d", 4294967297LL), "1");  // read as an int, as the C conversion would
  EXPECT_EQ(format("%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), "   42|42   |00042|+42| 42");
  EXPECT_EQ(format("%d %d %c", true, Mode::On, 'A'), "1 3 A");
  EXPECT_EQ(format("%zu %qd %jd", std::size_t{3}, 4LL, std::intmax_t{5}), "3 4 5");
}

TEST(FormatTest, RealConversions) {
  // The double nearest to 2.345 lies slightly above it, so two decimals give 2.35.
  EXPECT_EQ(format("%f %.2f %e", 1.5, 2.345, 1000.0), "1.500000 2.35 1.000000e+03");
  // The precision 04 reads as 4. Width 3 is shorter than either result, so neither padding nor the
  // zero flag shows.
  EXPECT_EQ(format("%3.04f|%03.04f", 1.5, -0.25), "1.5000|-0.2500");
  EXPECT_EQ(format("%8.3f|%-8.1f|%g", 3.14159, 2.0, 0.5), "   3.142|2.0     |0.5");
  EXPECT_EQ(format("%f", 3), "3.000000");  // an integer for a real conversion
  EXPECT_EQ(format("%d", 3.9), "3");       // and a real for an integer one
}

TEST(FormatTest, ObjectConversion) {
  const auto thing = std::make_shared<Thing>();
  const Thing* none = nullptr;
  EXPECT_EQ(format("%@ %@ %@", Value("text"), Value(12), Value::array({1})), "text 12 (\n    1\n)");
  // A shared pointer, a reference and a raw pointer to the same object print alike.
  EXPECT_EQ(format("%@/%@/%@", thing, *thing, thing.get()), "<Thing>/<Thing>/<Thing>");
  // An empty value, a null raw pointer and an empty shared pointer must print as (null) without
  // being dereferenced.
  EXPECT_EQ(format("%@ %@ %@", Value(), none, std::shared_ptr<Thing>()), "(null) (null) (null)");
  EXPECT_EQ(format("%@ %@ %@", std::string("s"), "c", std::string_view("v")), "s c v");
  EXPECT_EQ(format("%@ %@", 5, 2.5), "5 2.5");
  EXPECT_EQ(format("%@", platform::Date{0}), "2001-01-01 00:00:00 +0000");
  // Width and precision work on %@ as on %s: a minus pads on the right, and .2 cuts abcdef to ab.
  EXPECT_EQ(format("[%-6@][%6@][%.2@]", "ab", "ab", "abcdef"), "[ab    ][    ab][ab]");
}

TEST(FormatTest, StringsCharactersAndPointers) {
  const char* null = nullptr;
  EXPECT_EQ(format("%s|%s|%s", "c", std::string("std"), null), "c|std|(null)");
  // The explicit length 3 keeps the zero byte inside the string. The output must carry it too,
  // instead of ending there as a C string would.
  EXPECT_EQ(format("%s", std::string("a\0b", 3)), std::string("a\0b", 3));
  // One UTF-16 unit comes out as UTF-8: U+00E9 takes the two bytes c3 a9.
  EXPECT_EQ(format("%C", char16_t(0x00e9)), "\xc3\xa9");
  int local = 0;
  EXPECT_TRUE(std::regex_match(format("%p", &local), std::regex("0x[0-9a-f]+")));
  EXPECT_EQ(format("%p %p", nullptr, static_cast<void*>(nullptr)), "0x0 0x0");
  const auto thing = std::make_shared<Thing>();
  // For a shared pointer, %p prints the address of the object it holds.
  EXPECT_EQ(format("%p", thing), format("%p", static_cast<const void*>(thing.get())));
}

TEST(FormatTest, PositionalAndStarArguments) {
  EXPECT_EQ(format("%2$@ %1$@", "world", "hello"), "hello world");
  // A star takes its argument before the value to print, so 4 is the width and 7 the number. 2.25
  // is exact in binary, and this tie rounds to the even digit, giving 2.2.
  EXPECT_EQ(format("%*d|%-*d|%.*f", 4, 7, 3, 8, 1, 2.25), "   7|8  |2.2");
  // A negative star width means left alignment, so -4 pads 7 with three spaces on the right.
  EXPECT_EQ(format("%*d", -4, 7), "7   ");
}

TEST(FormatTest, OddFormatsNeverCrash) {
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {format("100%%"), "100%"},
      {format("%d and %d", 1), "1 and %d"},  // a missing argument
      {format("%y %d", 5), "%y 5"},          // an unknown conversion takes no argument
      {format("trailing %"), "trailing %"},
      {format("cut %ll"), "cut %ll"},
      {format("%n%d", 4), "%n4"},    // %n never writes
      {format("%d", "text"), "%d"},  // a string cannot be an integer
      {format(static_cast<const char*>(nullptr), 1), ""},
      {format("no conversions", 1, 2), "no conversions"},
      {format("%2$d", 1), "%2$d"},
  };
  // The strings were already formatted while the table was built; this loop just compares them.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Huge widths are capped instead of exhausting memory.
  EXPECT_EQ(format("%999999999999d", 1).size(), 65536u);
}

}  // namespace
