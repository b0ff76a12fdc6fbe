/*
 * Searches UTF-8 text by converting it to UTF-16 and running ICU's collation search, or a
 * unit-by-unit comparison when kSearchLiteral is set or ICU's search cannot be had. rangeOfString
 * picks one match, from the front through allMatches() or from the back through lastMatch(), and
 * replacingOccurrences rebuilds the text around allMatches(). StringMatcher answers only whether
 * there is a match, with a shortcut for printable ASCII and a kept ICU searcher for other text.
 * The search helpers need a non-empty search text, which their callers check first.
 */
#include "platform/core/StringSearch.h"

#include "platform/core/AsciiCase.h"
#include "platform/core/IcuText.h"
#include "platform/core/Utf16.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Counted in UTF-16 units of the whole text, not of the searched range. The length can differ from
// the search text's: "é" as one unit matches "e" plus U+0301, which is two.
struct Match {
  int32_t start;
  int32_t length;
};

// Simple folding maps one unit to one unit, so lengths stay equal and "ß" does not match "ss".
// Half of a surrogate pair is no character by itself and passes unchanged.
char16_t foldUnit(char16_t unit) {
  if (U16_IS_SURROGATE(unit)) return unit;
  return static_cast<char16_t>(u_foldCase(unit, U_FOLD_CASE_DEFAULT));
}

// The caller makes sure that at + search.length() does not pass the end of the text.
bool unitsEqualAt(const icu::UnicodeString& text, int32_t at, const icu::UnicodeString& search,
                  bool caseInsensitive) {
  for (int32_t i = 0; i < search.length(); ++i) {
    char16_t a = text.charAt(at + i);
    char16_t b = search.charAt(i);
    if (caseInsensitive) {
      a = foldUnit(a);
      b = foldUnit(b);
    }
    if (a != b) return false;
  }
  return true;
}

// Every match inside [begin, end), in text order, literal unit comparison.
std::vector<Match> literalMatches(const icu::UnicodeString& text, int32_t begin, int32_t end,
                                  const icu::UnicodeString& search, bool caseInsensitive) {
  std::vector<Match> matches;
  const int32_t length = search.length();
  for (int32_t at = begin; at + length <= end;) {
    if (unitsEqualAt(text, at, search, caseInsensitive)) {
      matches.push_back({at, length});
      // Stepping over the whole match keeps matches from overlapping: "aa" in "aaaa" is found at 0
      // and 2. An empty search text would never advance here.
      at += length;
    } else {
      ++at;
    }
  }
  return matches;
}

icu::RuleBasedCollator* rootCollator(bool caseInsensitive) {
  // One collator per thread and case mode, made on first use. The thread keeps ownership, so
  // callers must not delete the pointer. After a failed creation the slot stays empty and the next
  // call tries again.
  thread_local std::unique_ptr<icu::RuleBasedCollator> collators[2];
  auto& collator = collators[caseInsensitive ? 1 : 0];
  if (!collator) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(
        icu::Collator::createInstance(icu::Locale::getRoot(), status));
    // The type is checked before release(), so a collator of another kind is still freed by its
    // unique_ptr.
    if (U_FAILURE(status) || !dynamic_cast<icu::RuleBasedCollator*>(made.get())) return nullptr;
    collator.reset(static_cast<icu::RuleBasedCollator*>(made.release()));
    // Secondary strength ignores case but tells accents apart: "E" matches "e" but not "é".
    // Tertiary strength tells case apart too.
    collator->setAttribute(UCOL_STRENGTH, caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY, status);
    // Normalization is what makes composed and decomposed forms of a character match.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    // Keeps spaces and punctuation significant, so "ab" does not match "a-b".
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  }
  return collator.get();
}

// Every match inside [begin, end), in text order, with canonical equivalence.
std::optional<std::vector<Match>> collatedMatches(const icu::UnicodeString& text, int32_t begin,
                                                  int32_t end, const icu::UnicodeString& search,
                                                  bool caseInsensitive) {
  icu::RuleBasedCollator* collator = rootCollator(caseInsensitive);
  if (!collator) return std::nullopt;
  // Searching a copy of the range keeps text outside it from taking part in a match. ICU counts
  // from the copy's start, so begin is added back: a hit at 2 in a range that starts at 5 is
  // reported as 7.
  const icu::UnicodeString window(text, begin, end - begin);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringSearch searcher(search, window, collator, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<Match> matches;
  for (int32_t at = searcher.first(status); U_SUCCESS(status) && at != USEARCH_DONE;
       at = searcher.next(status)) {
    matches.push_back({begin + at, searcher.getMatchedLength()});
  }
  if (U_FAILURE(status)) return std::nullopt;
  return matches;
}

std::vector<Match> allMatches(const icu::UnicodeString& text, int32_t begin, int32_t end,
                              const icu::UnicodeString& search, unsigned options) {
  const bool caseInsensitive = options & kSearchCaseInsensitive;
  if (!(options & kSearchLiteral)) {
    // An empty list is a real answer, "no match", and is returned; only nullopt, when ICU could
    // not search, leads to the literal comparison.
    if (auto matches = collatedMatches(text, begin, end, search, caseInsensitive)) return *matches;
  }
  return literalMatches(text, begin, end, search, caseInsensitive);
}

// The last match inside [begin, end), searching from the back: of
// overlapping candidates the rightmost start wins.
std::optional<Match> lastMatch(const icu::UnicodeString& text, int32_t begin, int32_t end,
                               const icu::UnicodeString& search, unsigned options) {
  if (options & kSearchLiteral) {
    const bool caseInsensitive = options & kSearchCaseInsensitive;
    // Going down from the last possible start finds "aa" in "aaa" at 1, where a forward search
    // finds 0. A search text longer than the range starts below begin, so the loop does not run.
    for (int32_t at = end - search.length(); at >= begin; --at) {
      if (unitsEqualAt(text, at, search, caseInsensitive)) return Match{at, search.length()};
    }
    return std::nullopt;
  }
  icu::RuleBasedCollator* collator = rootCollator(options & kSearchCaseInsensitive);
  if (collator) {
    const icu::UnicodeString window(text, begin, end - begin);
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch searcher(search, window, collator, nullptr, status);
    if (U_SUCCESS(status)) {
      const int32_t at = searcher.last(status);
      if (U_FAILURE(status) || at == USEARCH_DONE) return std::nullopt;
      return Match{begin + at, searcher.getMatchedLength()};
    }
  }
  // Adding the literal bit sends the second call into the loop above, so this recurses only once.
  return lastMatch(text, begin, end, search, options | kSearchLiteral);
}

}  // namespace

Range StringSearch::rangeOfString(std::string_view utf8, std::string_view search,
                                  unsigned options) {
  return rangeOfString(utf8, search, options, Range{0, platform::utf16Length(utf8)});
}

Range StringSearch::rangeOfString(std::string_view utf8, std::string_view search, unsigned options,
                                  Range range) {
  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  const icu::UnicodeString needle = icutext::fromUtf8(search);
  const std::uint64_t length = static_cast<std::uint64_t>(text.length());
  // Subtracting avoids the overflow that location + length could have, and testing the location
  // first keeps the subtraction from wrapping. In a text of 5 units {3, 2} passes and {3, 3} does
  // not. Past this check both ends fit an int32_t.
  if (needle.isEmpty() || range.location > length || range.length > length - range.location) {
    return notFoundRange();
  }
  const int32_t begin = static_cast<int32_t>(range.location);
  const int32_t end = static_cast<int32_t>(range.location + range.length);

  std::optional<Match> found;
  if (options & kSearchBackwards) {
    found = lastMatch(text, begin, end, needle, options);
    // Anchoring tests the match already found: backwards it must reach the end of the range. "ab"
    // in "abab" gives 2 + 2 = 4 and stays; in "abc" it gives 2, not 3, and is dropped.
    if (found && (options & kSearchAnchored) && found->start + found->length != end) found.reset();
  } else {
    auto matches = allMatches(text, begin, end, needle, options);
    if (!matches.empty()) found = matches.front();
    if (found && (options & kSearchAnchored) && found->start != begin) found.reset();
  }
  if (!found) return notFoundRange();
  return Range{static_cast<std::uint64_t>(found->start), static_cast<std::uint64_t>(found->length)};
}

std::vector<std::string> StringSearch::componentsSeparatedByString(std::string_view utf8,
                                                                   std::string_view separator) {
  if (separator.empty()) return {std::string(utf8)};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = utf8.find(separator, start)) != std::string_view::npos;
       start = at + separator.size()) {
    // Neighbouring separators give empty pieces: "a,,b" splits into "a", "" and "b". There is
    // always one piece more than separators, so an empty text gives one empty piece.
    parts.emplace_back(utf8.substr(start, at - start));
  }
  parts.emplace_back(utf8.substr(start));
  return parts;
}

std::string StringSearch::replacingOccurrences(std::string_view utf8, std::string_view search,
                                               std::string_view replacement, unsigned options,
                                               std::size_t* count) {
  if (count) *count = 0;
  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  const icu::UnicodeString needle = icutext::fromUtf8(search);
  if (needle.isEmpty()) return std::string(utf8);
  // Of the options only the literal and case-insensitive bits have an effect here.
  const std::vector<Match> matches = allMatches(text, 0, text.length(), needle, options);
  // Text without a match goes back as the bytes it came in, not converted through UTF-16.
  if (matches.empty()) return std::string(utf8);

  const icu::UnicodeString with = icutext::fromUtf8(replacement);
  icu::UnicodeString result;
  int32_t copied = 0;
  for (const Match& match : matches) {
    // copied is the end of the previous match. Replacing "-" in "a-b-c" appends "a" and moves it
    // to 2, then "b" and moves it to 4; the tail "c" follows after the loop.
    result.append(text, copied, match.start - copied);
    result.append(with);
    copied = match.start + match.length;
  }
  result.append(text, copied, text.length() - copied);
  if (count) *count = matches.size();
  return icutext::toUtf8(result);
}

namespace {

// Printable ASCII: every such character is a match boundary of its own and
// differs from every other in the root collation's primary or (for letter
// case) tertiary level only, so a search of it in such text needs no ICU.
bool isPrintableAscii(std::string_view text) {
  // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
  // 0x7e).
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool containsAscii(std::string_view text, std::string_view search, bool caseInsensitive) {
  if (!caseInsensitive) return text.find(search) != std::string_view::npos;
  auto equal = [](char a, char b) { return asciiLowercase(a) == asciiLowercase(b); };
  return std::search(text.begin(), text.end(), search.begin(), search.end(), equal) != text.end();
}

}  // namespace

struct StringMatcher::Impl {
  icu::UnicodeString needle;
  std::string asciiNeedle;  // the search text when it is printable ASCII
  bool caseInsensitive = false;
  bool literal = false;
  // Made with the first text and given each later one.
  std::unique_ptr<icu::StringSearch> searcher;
};

StringMatcher::StringMatcher(std::string_view search, unsigned options)
    : impl_(std::make_unique<Impl>()) {
  impl_->needle = icutext::fromUtf8(search);
  // An empty search text passes the test but leaves asciiNeedle empty, so isFoundIn goes on to its
  // needle check and answers false.
  if (isPrintableAscii(search)) impl_->asciiNeedle = std::string(search);
  impl_->caseInsensitive = options & kSearchCaseInsensitive;
  impl_->literal = options & kSearchLiteral;
}

// Defaulted here, where Impl is a complete type that unique_ptr can delete. A moved-from matcher
// holds no Impl and must be assigned to before isFoundIn is called again.
StringMatcher::~StringMatcher() = default;
StringMatcher::StringMatcher(StringMatcher&&) noexcept = default;
StringMatcher& StringMatcher::operator=(StringMatcher&&) noexcept = default;

bool StringMatcher::isFoundIn(std::string_view utf8) {
  Impl& d = *impl_;
  // Both texts must be ASCII: in other text a combining mark after a letter can rule out a match
  // that the bytes alone would show.
  if (!d.asciiNeedle.empty() && isPrintableAscii(utf8)) {
    return containsAscii(utf8, d.asciiNeedle, d.caseInsensitive);
  }
  const icu::UnicodeString text = icutext::fromUtf8(utf8);
  if (d.needle.isEmpty() || text.isEmpty()) return false;
  if (!d.literal) {
    UErrorCode status = U_ZERO_ERROR;
    if (d.searcher) {
      d.searcher->setText(text, status);
    } else if (icu::RuleBasedCollator* collator = rootCollator(d.caseInsensitive)) {
      d.searcher = std::make_unique<icu::StringSearch>(d.needle, text, collator, nullptr, status);
      // Dropping the failed searcher lets the next text try to make one again.
      if (U_FAILURE(status)) d.searcher.reset();
    } else {
      // Any error status skips the search below, so first() is not called on a null searcher and
      // the literal comparison answers instead.
      status = U_UNSUPPORTED_ERROR;
    }
    if (U_SUCCESS(status)) {
      const int32_t at = d.searcher->first(status);
      if (U_SUCCESS(status)) return at != USEARCH_DONE;
    }
  }
  // Where ICU's search is not to be had, code units compared as
  // rangeOfString falls back to.
  return !literalMatches(text, 0, text.length(), d.needle, d.caseInsensitive).empty();
}

}  // namespace platform
