/*
 * Checks the conversions between UTF-8 bytes and UTF-16 units: lengths, whole strings, and ranges
 * in both directions. The range tests share one string whose characters take 1, 4, 2 and 1 bytes
 * but 1, 2, 1 and 1 units, so offsets in the two encodings soon drift apart. A range that cuts a
 * character widens to the whole of it, and one that ends past the string gives no result.
 */
#include "platform/core/Utf16.h"

#include <gtest/gtest.h>

namespace {

using platform::ByteRange;
using platform::Range;

// "a", U+1F600 (4 bytes, a surrogate pair), "é" (2 bytes), "b".
const std::string kMixed =
    "a\xf0\x9f\x98\x80\xc3\xa9"
    "b";

TEST(Utf16Test, LengthAndConversionsRoundTrip) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {kMixed, u"a\U0001F600\u00e9b"},
      {"\xff", u"\uFFFD"},                      // a stray byte
      {"x\xe2\x82", u"x\uFFFD"},                // a cut-off sequence is one replacement
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is ill-formed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf16Length(c.utf8), c.utf16.size()) << c.utf8;
    EXPECT_EQ(platform::toUtf16(c.utf8), c.utf16) << c.utf8;
  }
  EXPECT_EQ(platform::fromUtf16(u"a\U0001F600\u00e9b"), kMixed);
  // A high surrogate with nothing after it comes out as the three bytes of U+FFFD.
  EXPECT_EQ(platform::fromUtf16(std::u16string(u"x") + char16_t(0xD83D)), "x\xef\xbf\xbd");
}

TEST(Utf16Test, Utf16RangesToBytes) {
  // Units 0 to 4 belong to characters that start at bytes 0, 1, 1, 5 and 7. So {3, 2} starts at
  // byte 5 and takes 2 + 1 bytes, while the empty {2, 0} inside the pair moves back to byte 1 and
  // stays empty.
  const struct {
    Range units;
    std::optional<ByteRange> bytes;
  } cases[] = {
      {{0, 1}, ByteRange{0, 1}}, {{1, 2}, ByteRange{1, 4}},
      {{2, 1}, ByteRange{1, 4}},  // half a pair widens to the whole character
      {{1, 1}, ByteRange{1, 4}}, {{3, 2}, ByteRange{5, 3}},
      {{5, 0}, ByteRange{8, 0}}, {{2, 0}, ByteRange{1, 0}},
      {{0, 5}, ByteRange{0, 8}}, {{5, 1}, std::nullopt},
      {{6, 0}, std::nullopt},    {{~std::uint64_t{0}, 2}, std::nullopt},  // overflowing end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8RangeForUtf16Range(kMixed, c.units), c.bytes)
        << c.units.location << "," << c.units.length;
  }
  EXPECT_EQ(platform::substringWithUtf16Range(kMixed, {3, 2}),
            "\xc3\xa9"
            "b");
  // The string has 5 units; a length of 6 yields nothing rather than a shortened text.
  EXPECT_EQ(platform::substringWithUtf16Range(kMixed, {0, 6}), std::nullopt);
}

TEST(Utf16Test, ByteRangesToUtf16) {
  // Byte 3 lies inside the four-byte character, so the empty range there falls back to unit 1. In
  // the last case offset plus length wraps round to 3, which must not pass for a valid end.
  const struct {
    ByteRange bytes;
    std::optional<Range> units;
  } cases[] = {
      {{0, 1}, Range{0, 1}},
      {{1, 4}, Range{1, 2}},
      {{2, 1}, Range{1, 2}},  // inside a character widens to it
      {{5, 3}, Range{3, 2}},
      {{8, 0}, Range{5, 0}},
      {{3, 0}, Range{1, 0}},
      {{9, 0}, std::nullopt},
      {{4, ~std::size_t{0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf16RangeForUtf8Range(kMixed, c.bytes), c.units)
        << c.bytes.offset << "," << c.bytes.length;
  }
}

}  // namespace
