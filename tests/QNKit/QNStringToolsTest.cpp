/*
 * Covers a set of string helpers: searching and cutting, filtering, escaping, version and
 * Finder-like comparison, and filling placeholders. Ranges count UTF-16 units although the strings
 * are UTF-8, which matters wherever a position is passed in or compared. Several helpers return no
 * value for input they cannot handle, and the tests keep that apart from an empty string.
 * Comparison results are -1, 0 or 1.
 */
#include "QNKit/NSCategories/QNStringTools.h"

#include <gtest/gtest.h>

#include <regex>

#include "QNKit/NSCategories/QNPlaceholderReplacement.h"

namespace {

using platform::kSearchBackwards;
using platform::Range;

// Searching for the text in itself yields its length in the units the search uses, which the byte
// count of std::string would not give for non-ASCII text.
Range whole(const std::string& text) {
  return Range{0, platform::StringSearch::rangeOfString(text, text).length};
}

TEST(QNStringTools, UUIDIsCanonicalUpperCaseAndNew) {
  const std::string a = QNStringTools::uuid();
  EXPECT_TRUE(std::regex_match(
      a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << a;
  EXPECT_NE(a, QNStringTools::uuid());
}

TEST(QNStringTools, OneCharacterStrings) {
  // The argument is a character code and the result is its UTF-8 form: 0x21B5 becomes the three
  // bytes E2 86 B5.
  EXPECT_EQ(QNStringTools::stringWithUniCodeChar(0x21B5), "\xE2\x86\xB5");
  EXPECT_EQ(QNStringTools::stringWithUniCodeChar(0x41), "A");
  EXPECT_EQ(QNStringTools::stringWithUniCodeChar(0x00E9), "\xC3\xA9");
}

TEST(QNStringTools, HexOfData) {
  const platform::Data data{0x00, 0xAB, 0x7F};
  EXPECT_EQ(QNStringTools::stringWithHexValuesForData(&data), "00ab7f");
  const platform::Data empty;
  EXPECT_EQ(QNStringTools::stringWithHexValuesForData(&empty), "");
  // Null data gives no string, whereas empty data gives an empty one.
  EXPECT_EQ(QNStringTools::stringWithHexValuesForData(nullptr), std::nullopt);
}

// domainParent cuts at the first dot and reverseDomainParent at the last. Without a dot there is
// no parent, but a leading dot gives an empty one.
TEST(QNStringTools, DomainParents) {
  EXPECT_EQ(QNStringTools::domainParent("com.quenlark.tarnwell"), "com");
  EXPECT_EQ(QNStringTools::reverseDomainParent("com.quenlark.tarnwell"), "com.quenlark");
  EXPECT_EQ(QNStringTools::reverseDomainParent("a.b.c"), "a.b");
  EXPECT_EQ(QNStringTools::domainParent("nodots"), std::nullopt);
  EXPECT_EQ(QNStringTools::reverseDomainParent("nodots"), std::nullopt);
  EXPECT_EQ(QNStringTools::domainParent(".leading"), "");
}

// Occurrences count from 1, and 0 finds nothing. With kSearchBackwards they count from the end: in
// "a..b" the first match is at 2 and the second at 1.
TEST(QNStringTools, NthOccurrence) {
  struct Case {
    std::string text, search;
    unsigned options;
    std::uint64_t occurrence;
    Range expected;
  };
  const Range none = platform::notFoundRange();
  const Case cases[] = {
      {"a..b", ".", kSearchBackwards, 2, {1, 1}},
      {"a..b", ".", kSearchBackwards, 1, {2, 1}},
      {"a..b", ".", kSearchBackwards, 3, none},
      {"a.b.c.d", ".", 0, 1, {1, 1}},
      {"a.b.c.d", ".", 0, 3, {5, 1}},
      {"a.b.c.d", ".", 0, 4, none},
      {"a.b.", ".", 0, 3, none},  // the second match ends the text
      {"a.b", ".", 0, 0, none},
      {"xAbxab", "ab", platform::kSearchCaseInsensitive, 2, {4, 2}},
      {"\xF0\x9F\x98\x80-\xF0\x9F\x98\x80-", "-", 0, 2, {5, 1}},  // positions count UTF-16 units
  };
  for (const Case& c : cases) {
    // The empty range {0, 0} makes the search cover the whole text.
    const Range found =
        QNStringTools::rangeOfString(c.text, c.search, c.options, Range{0, 0}, c.occurrence);
    EXPECT_EQ(found, c.expected) << c.text << " #" << c.occurrence;
  }
}

TEST(QNStringTools, SubstringToOccurrence) {
  EXPECT_EQ(QNStringTools::subStringToOccurenceOf("1.2.3.4", ".", 0, whole("1.2.3.4"), 2), "1.2");
  EXPECT_EQ(
      QNStringTools::subStringToOccurenceOf("1.2.3.4", ".", kSearchBackwards, whole("1.2.3.4"), 2),
      "1.2");
  // The occurrence is counted from the start of the text, not of the range. The second dot is at 3
  // and the range starts at 2, so one character, "2", is returned.
  EXPECT_EQ(QNStringTools::subStringToOccurenceOf("1.2.3.4", ".", 0, Range{2, 5}, 2), "2");
  EXPECT_EQ(QNStringTools::subStringToOccurenceOf("1234", ".", 0, whole("1234"), 1), std::nullopt);
  // The match lies before the range's start: no text rather than a negative length.
  EXPECT_EQ(QNStringTools::subStringToOccurenceOf("1.2.3", ".", 0, Range{3, 2}, 1), std::nullopt);
}

TEST(QNStringTools, StrippingAndQuoting) {
  // Letters and digits are kept, including accented and Cyrillic ones. The expected literal is
  // split because a 9 right after \x96 would be read as part of the hex escape.
  EXPECT_EQ(QNStringTools::stripNonChar("Ab-1 2_\xC3\xA9\xD0\x96!9"),
            "Ab12\xC3\xA9\xD0\x96"
            "9");
  const auto vowels = platform::CharacterSet::withCharactersInString("aeiou");
  // The remaining characters keep their original order, so the vowels of "education" come out as
  // "euaio".
  EXPECT_EQ(QNStringTools::stringWithAllCharactersStrippedNotInCharacterSet("education", vowels),
            "euaio");
  EXPECT_EQ(QNStringTools::stringWithAllCharactersStrippedNotInCharacterSet("", vowels), "");
  EXPECT_EQ(QNStringTools::stringWithAllCharactersStrippedNotInCharacterSet("xyz", vowels), "");
  EXPECT_EQ(QNStringTools::quoteQuotes(R"(say "hi")"), R"(say \"hi\")");
}

TEST(QNStringTools, UniCharRepresentationIsTerminated) {
  // Empty text gives a null pointer, not a buffer holding just the terminator, so callers must
  // check before reading.
  EXPECT_EQ(QNStringTools::uniCharRepresentation(""), nullptr);
  auto buffer = QNStringTools::uniCharRepresentation("a\xE2\x86\xB5");
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], u'a');
  EXPECT_EQ(buffer[1], u'\u21B5');
  EXPECT_EQ(buffer[2], u'\0');
  // Building a string from the bare pointer reads up to the terminator, so this would fail if the
  // terminator were misplaced.
  EXPECT_EQ(std::u16string(buffer.get()), u"a\u21B5");
}

TEST(QNStringTools, Replacing) {
  EXPECT_EQ(QNStringTools::stringByReplacingString("a-b-c", "-", "+", 0), "a+b+c");
  // An empty replacement deletes the matches. A missing search or replacement string, as below,
  // leaves the text unchanged.
  EXPECT_EQ(
      QNStringTools::stringByReplacingString("aXbx", "x", "", platform::kSearchCaseInsensitive),
      "ab");
  EXPECT_EQ(QNStringTools::stringByReplacingString("a-b", std::nullopt, "+", 0), "a-b");
  EXPECT_EQ(QNStringTools::stringByReplacingString("a-b", "-", std::nullopt, 0), "a-b");
}

TEST(QNStringTools, PercentEscapesLeaveURLCharacters) {
  EXPECT_EQ(QNStringTools::stringWithAddedPercentEscapes("a b/\xC3\xA9?x=1&y=2#f"),
            "a%20b/%C3%A9?x=1&y=2#f");
  // The percent sign itself is not escaped, so escapes already present are kept, and a bare %
  // passes through as well. Quotes and angle brackets are encoded.
  EXPECT_EQ(QNStringTools::stringWithAddedPercentEscapes("100%\"<>"), "100%%22%3C%3E");
}

// Components compare as numbers, so 1.02 equals 1.2 and 1.2 is older than 1.10. Text from a letter
// onwards does not count: 2.0b1 equals 2.0b2. One extra zero component is ignored, but two make
// the longer version newer: "1" equals "1.0" yet is older than "1.0.0". A missing second version
// gives 0.
TEST(QNStringTools, VersionComparison) {
  struct Case {
    const char* a;
    std::optional<std::string> b;
    int expected;
  };
  const Case cases[] = {
      {"1.02", "1.2", 0}, {"1.2", "1.10", -1},     {"1.10", "1.2", 1},       {"2.0b1", "2.0b2", 0},
      {"1", "1.0.0", -1}, {"1.0.0", "1", 1},       {"1.0", "1", 0},          {"1", "1.0", 0},
      {"1.0.1", "1", 1},  {"10.12.6", "10.12", 1}, {"1.2", std::nullopt, 0}, {"2.0", "10.0", -1},
      {"1.5", "1.5", 0},  {"3.1.0.", "3.1", 0},    {"2 b3", "2 b4", 0},      {"1.2 3", "1.2 4", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QNStringTools::compareVersionTo(c.a, c.b), c.expected)
        << c.a << " vs " << c.b.value_or("nil");
  }
  // The third argument replaces the dot as the separator.
  EXPECT_EQ(QNStringTools::compareVersionTo("1-2", "1-10", "-"), -1);
}

// Runs of digits compare by value, so "File 2" sorts before "File 10", and case is ignored.
// Swapping the arguments must flip the sign, as a sort needs.
TEST(QNStringTools, FinderLikeComparison) {
  EXPECT_EQ(QNStringTools::compareLikeFinder("File 2", "File 10"), -1);
  EXPECT_EQ(QNStringTools::compareLikeFinder("a10", "a2"), 1);
  EXPECT_EQ(QNStringTools::compareLikeFinder("Readme", "README"), 0);
  EXPECT_EQ(QNStringTools::compareLikeFinder("apple", "Banana"), -1);
  EXPECT_EQ(QNStringTools::compareLikeFinder("a-b", "ab"),
            -1 * QNStringTools::compareLikeFinder("ab", "a-b"));
  EXPECT_NE(QNStringTools::compareLikeFinder("a-b", "ab"), 0);  // punctuation counts
}

TEST(QNStringTools, WhitespaceAndContains) {
  EXPECT_EQ(QNStringTools::stringWithRemovedWhitespace(" a b\tc\r\n"), "abc");
  // C2 A0 is the no-break space, which is removed like ordinary white space.
  EXPECT_EQ(QNStringTools::stringWithRemovedWhitespace("\xC2\xA0x y\xC2\xA0"), "xy");
  EXPECT_TRUE(QNStringTools::containsString("hello world", "o w"));
  EXPECT_FALSE(QNStringTools::containsString("hello", "World"));
  // An empty search string counts as not contained, unlike std::string::find, which would report a
  // match at 0.
  EXPECT_FALSE(QNStringTools::containsString("hello", ""));
}

TEST(QNPlaceholderReplacement, FillsKnownKeysOnly) {
  const platform::Dictionary names{{platform::Value("name"), platform::Value("World")}};
  EXPECT_EQ(QNPlaceholderReplacement::stringByReplacingPlaceholders("Hello {{name}}", names),
            "Hello World");
  // A key that is not in the dictionary keeps its placeholder, braces included, so the gap stays
  // visible in the result.
  EXPECT_EQ(
      QNPlaceholderReplacement::stringByReplacingPlaceholders("{{name}} and {{other}}", names),
      "World and {{other}}");
  EXPECT_EQ(QNPlaceholderReplacement::stringByReplacingPlaceholders("{{name}}{{name}}", names),
            "WorldWorld");
  EXPECT_EQ(QNPlaceholderReplacement::stringByReplacingPlaceholders("{{name}}", {}), "{{name}}");
}

}  // namespace
