// Text search, encodings and character sets of the platform core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/core/CharacterSet.h"
#include "platform/core/StringCase.h"
#include "platform/core/StringEncoding.h"
#include "platform/core/StringSearch.h"
#include "platform/core/TextCollator.h"

namespace platform {
namespace {

// Inputs and results are UTF-8 bytes. The result can have more letters than the input, as ß
// becomes "SS", and a character without case, such as the arrow, passes through.
TEST(StringCase, UppercasesEveryScriptWhateverTheLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"a", "A"}, Case{"\xC3\xB6", "\xC3\x96"},  // ö Ö
                        Case{"\xC3\x9F", "SS"},                        // ß
                        Case{"i", "I"},                // not the Turkish dotted capital
                        Case{"\xCE\xB1", "\xCE\x91"},  // Greek alpha
                        Case{"1\xE2\x86\x90", "1\xE2\x86\x90"}, Case{"", ""}})
    EXPECT_EQ(uppercaseString(c.in), c.out) << c.in;
}

TEST(StringCase, CaseInsensitiveCompareFoldsCaseWithoutALocale) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "[" lies between the upper and lower case letters in ASCII, so folding to upper case would
  // reverse that row. ß folds to "ss" and so equals "SS". Its literal is split because a hex
  // escape takes every hex digit that follows, and the "e" would be read as one.
  for (const Case c : {Case{"a", "B", -1}, Case{"B", "a", 1}, Case{"Backup", "backup", 0},
                       Case{"zip", "Zip file", -1}, Case{"", "", 0}, Case{"", "a", -1},
                       Case{"[", "a", -1},  // folded to lower case: "[" sorts before letters
                       Case{"\xC3\x84pfel", "\xC3\xA4PFEL", 0},  // beyond ASCII through ICU
                       Case{"\xC3\xA4", "b", 1},
                       Case{"stra\xC3\x9F"
                            "e",
                            "STRASSE", 0}}) {
    const int result = caseInsensitiveCompare(c.a, c.b);
    // Reduces the result to its sign, so a comparison may return any magnitude: 5 becomes 1, -3
    // becomes -1 and 0 stays 0.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // The characters @ [ ` { stand right beside the letter ranges in ASCII, so a range check that is
  // off by one would change them.
  EXPECT_EQ(asciiLowercase("Com.Apple.FINDER-2_@[`{"), "com.apple.finder-2_@[`{");
  // "ÄÖ" and the Turkish dotted capital I stay as they are, whatever the locale.
  EXPECT_EQ(asciiLowercase("\xC3\x84\xC3\x96 \xC4\xB0I"), "\xC3\x84\xC3\x96 \xC4\xB0i");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "@" and "`", like "[" and "{", differ by the same bit 0x20 as the two cases of a letter, so a
  // comparison that merely ignores that bit would wrongly call them equal.
  for (const Case& c : {Case{"TRUEPREDICATE", "truePredicate", true}, Case{"", "", true},
                        Case{"SELF", "SELF.name", false}, Case{"@", "`", false},
                        Case{"[", "{", false}, Case{"\xC3\x84", "\xC3\xA4", false}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(asciiEqualIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(asciiEqualIgnoringCase(c.b, c.a), c.equal);
  }
}

TEST(StringSearch, OptionsAndRanges) {
  EXPECT_EQ(StringSearch::rangeOfString("Hello hello", "hello"), (Range{6, 5}));
  EXPECT_EQ(StringSearch::rangeOfString("Hello hello", "HELLO", kSearchCaseInsensitive),
            (Range{0, 5}));
  EXPECT_EQ(StringSearch::rangeOfString("Hello hello", "hello",
                                        kSearchCaseInsensitive | kSearchBackwards),
            (Range{6, 5}));
  // Range{1, 5} covers "bcabc". The match is reported from the start of the whole text, at 3, not
  // from the start of the range, which would be 2.
  EXPECT_EQ(StringSearch::rangeOfString("abcabc", "abc", 0, Range{1, 5}), (Range{3, 3}));
  // Anchored means the match must begin where the range begins; at 1 the text reads "bca".
  EXPECT_EQ(StringSearch::rangeOfString("abcabc", "abc", kSearchAnchored, Range{1, 5}),
            notFoundRange());
  // Anchored together with backwards pins the match to the end of the text instead.
  EXPECT_EQ(StringSearch::rangeOfString("abcabc", "abc", kSearchAnchored | kSearchBackwards),
            (Range{3, 3}));
  EXPECT_EQ(StringSearch::rangeOfString("abc", "", 0), notFoundRange());
  // The range runs past the end of the three-character text, which gives not found rather than a
  // failure; the "a" also lies before it.
  EXPECT_EQ(StringSearch::rangeOfString("abc", "a", 0, Range{2, 5}), notFoundRange());
  // UTF-16 positions: the emoji takes two units.
  EXPECT_EQ(StringSearch::rangeOfString("\xF0\x9F\x98\x80x", "x"), (Range{2, 1}));
}

TEST(StringSearch, CanonicalEquivalenceUnlessLiteral) {
  const std::string composed = "caf\xC3\xA9";     // é as one character
  const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
  // The length is that of the text matched, not of the search: e plus its combining accent makes
  // five units, though the search has four.
  EXPECT_EQ(StringSearch::rangeOfString(decomposed, composed), (Range{0, 5}));
  EXPECT_EQ(StringSearch::rangeOfString(decomposed, composed, kSearchLiteral), notFoundRange());
}

// One matcher, reused across texts, finds what rangeOfString finds.
TEST(StringMatcher, FindsWhatASearchOfTheWholeTextFinds) {
  const std::string composed = "caf\xC3\xA9";
  const std::string decomposed = "cafe\xCC\x81";
  // Printable ASCII on both sides is compared without ICU; the rest (line
  // ends, control characters, other scripts) goes through it.
  const std::vector<std::string> texts = {
      "Backup Mail",       "mailbox",     "MAIL",   "",         "Ma il",
      "ma\x01il",          "a-b c",       "a\r\nb", decomposed, "Caf\xC3\xA9 au lait",
      "x\xF0\x9F\x98\x80", "mail\xC3\xA9"};
  const std::vector<std::string> searches = {
      "mail", "MAIL", "", "A-B", "\r", "\n", "l\x01", composed, "CAF\xC3\x89", "\xF0\x9F\x98\x80"};
  // rangeOfString serves as the reference: 10 searches, 4 option sets and 12 texts give 480
  // comparisons.
  for (const std::string& search : searches) {
    for (const unsigned options : {0u, unsigned{kSearchCaseInsensitive}, unsigned{kSearchLiteral},
                                   unsigned{kSearchCaseInsensitive | kSearchLiteral}}) {
      // Built outside the text loop, so anything a matcher carried over from one text would show
      // up in the next.
      StringMatcher matcher(search, options);
      for (const std::string& text : texts) {
        SCOPED_TRACE("'" + search + "' in '" + text + "', options " + std::to_string(options));
        EXPECT_EQ(matcher.isFoundIn(text),
                  StringSearch::rangeOfString(text, search, options).location != kNotFound);
      }
    }
  }
  // A miss between two hits shows that neither result sticks to the matcher.
  StringMatcher mail("mail", kSearchCaseInsensitive);
  EXPECT_TRUE(mail.isFoundIn("Backup Mail"));
  EXPECT_FALSE(mail.isFoundIn("Ma il"));
  EXPECT_TRUE(mail.isFoundIn("MAIL"));
}

TEST(StringSearch, Replacing) {
  std::size_t count = 0;
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // single "a" left over stays.
  EXPECT_EQ(StringSearch::replacingOccurrences("aaa", "aa", "b", 0, &count), "ba");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(StringSearch::replacingOccurrences("xXx", "x", "-",
                                               kSearchCaseInsensitive | kSearchLiteral, &count),
            "---");
  // The count is set anew by each call, not added to: 3 here, not 4.
  EXPECT_EQ(count, 3u);
  // An empty search text matches nothing, so the text is unchanged and the count goes back to 0.
  EXPECT_EQ(StringSearch::replacingOccurrences("abc", "", "-", 0, &count), "abc");
  EXPECT_EQ(count, 0u);
}

TEST(StringEncoding, StrictAndLossy) {
  // The euro sign has no ASCII form. Without a substitute the whole conversion fails; with one,
  // its three UTF-8 bytes become a single '?'.
  EXPECT_EQ(encodeString("a\xE2\x82\xAC", StringEncoding::ASCII), std::nullopt);
  EXPECT_EQ(encodeString("a\xE2\x82\xAC", StringEncoding::ASCII, '?'),
            (std::vector<std::uint8_t>{'a', '?'}));
  EXPECT_EQ(encodeString("\xE2\x82\xAC", StringEncoding::WindowsCP1252),
            (std::vector<std::uint8_t>{0x80}));
  EXPECT_EQ(encodeString("A", StringEncoding::UTF16BigEndian), (std::vector<std::uint8_t>{0, 'A'}));
  // Unicode writes the byte order mark FF FE and then little-endian units, whereas UTF16BigEndian
  // above writes no mark.
  EXPECT_EQ(externalRepresentation("A", StringEncoding::Unicode, ' '),
            (std::vector<std::uint8_t>{0xFF, 0xFE, 'A', 0}));
  const std::uint8_t latin[] = {0xE9};
  EXPECT_EQ(decodeString(latin, StringEncoding::ISOLatin1), "\xC3\xA9");
  // 0xE9 opens a three-byte sequence in UTF-8, so it is invalid alone, though it is a full
  // character in Latin-1.
  EXPECT_EQ(decodeString(latin, StringEncoding::UTF8), std::nullopt);
  const std::uint8_t marked[] = {0xFF, 0xFE, 'h', 0, 'i', 0};
  // The mark selects the byte order and does not appear in the decoded text.
  EXPECT_EQ(decodeString(marked, StringEncoding::Unicode), "hi");
}

TEST(CharacterSet, MembershipAndTrimming) {
  const CharacterSet letters = CharacterSet::letters();
  EXPECT_TRUE(letters.contains(U'\u0416'));
  EXPECT_TRUE(letters.contains(U'\u0301'));  // marks count as letters
  EXPECT_FALSE(letters.contains(U'1'));
  EXPECT_FALSE(letters.inverted().contains(U'a'));
  // Trimming stops at the first character outside the set, so the space between x and y stays.
  EXPECT_EQ(CharacterSet::whitespaceAndNewlines().trimming("\n\t x y \r\n"), "x y");
  // whitespace() does not include line ends: the trailing space goes, but the leading newline
  // stays.
  EXPECT_EQ(CharacterSet::whitespace().trimming("\nx "), "\nx");
  // The last two bytes are the Arabic-Indic digit three, so decimal digits are not limited to 0 to
  // 9.
  EXPECT_EQ(CharacterSet::decimalDigits().keepingOnly("a1b2\xD9\xA3"), "12\xD9\xA3");
}

TEST(TextCollator, NumericAndCaseOptions) {
  TextCollator::Options options;
  options.digitsAsNumbers = true;
  options.caseInsensitive = true;
  // As numbers 2 comes before 10. Without the option, below, "2" is compared with "1" and the
  // order turns round.
  EXPECT_EQ(TextCollator::compare("a2", "a10", options, "en_US"), -1);
  EXPECT_EQ(TextCollator::compare("ABC", "abc", options, "en_US"), 0);
  // Clears both options at once, so the next two checks run with the defaults.
  options = {};
  EXPECT_EQ(TextCollator::compare("a2", "a10", options, "en_US"), 1);
  // Asks just for a difference and leaves open which case sorts first.
  EXPECT_NE(TextCollator::compare("ABC", "abc", options, "en_US"), 0);
}

}  // namespace
}  // namespace platform
