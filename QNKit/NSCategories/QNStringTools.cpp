/*
 * Implements the string helpers on top of the platform's search, character set, UTF-16 and
 * collation calls. The domain parents go through subStringToOccurenceOf, which asks rangeOfString
 * for the n-th match and cuts the text before it. Version comparison calls itself once more on
 * parts that differ, split at spaces, before it compares numbers. The character sets that are
 * built here are function-local statics shared by later calls.
 */
#include "QNKit/NSCategories/QNStringTools.h"

#include <algorithm>

#include "platform/core/Format.h"
#include "platform/core/TextCollator.h"
#include "platform/core/URL.h"
#include "platform/core/UUID.h"
#include "platform/core/Utf16.h"
#include "platform/host/HostConfiguration.h"

namespace QNStringTools {
namespace {

using platform::Range;
using platform::StringSearch;

// The leading integer of a version part ("12b3" is 12, "b3" is 0).
std::int64_t leadingInteger(const std::string& part) {
  return platform::Value(part).integerValue();
}

}  // namespace

std::string uuid() { return platform::UUID::createString(); }

std::string stringWithUniCodeChar(std::uint16_t code) {
  const char16_t unit = static_cast<char16_t>(code);
  return platform::fromUtf16(std::u16string_view(&unit, 1));
}

std::optional<std::string> stringWithHexValuesForData(const platform::Data* data) {
  if (!data) return std::nullopt;
  std::string text;
  text.reserve(data->size() * 2);
  // The zero padding keeps every byte at two digits, so 10 gives "0a". Empty data gives an empty
  // text, not std::nullopt.
  for (std::uint8_t byte : *data) text += platform::format("%02x", byte);
  return text;
}

// "a.b.c" gives "a.b" here and "a" from domainParent. Of the range only the location 0 matters, as
// the place where the result starts.
std::optional<std::string> reverseDomainParent(const std::string& self) {
  return subStringToOccurenceOf(self, ".", platform::kSearchBackwards,
                                Range{0, platform::utf16Length(self)}, 1);
}

std::optional<std::string> domainParent(const std::string& self) {
  return subStringToOccurenceOf(self, ".", 0, Range{0, platform::utf16Length(self)}, 1);
}

std::string stripNonChar(const std::string& self) {
  // Made once, on first use; C++ guards the initialisation.
  static const platform::CharacterSet kKept = platform::CharacterSet::letters().formingUnionWith(
      platform::CharacterSet::withCharactersInString("1234567890"));
  return kKept.keepingOnly(self);
}

std::string stringWithAllCharactersStrippedNotInCharacterSet(const std::string& self,
                                                             const platform::CharacterSet& set) {
  return set.keepingOnly(self);
}

std::string quoteQuotes(const std::string& self) {
  return StringSearch::replacingOccurrences(self, "\"", "\\\"", 0);
}

// Finds the first match in the whole text, then searches again in what remains beyond the previous
// match until the count is reached. Matches never overlap: the second "aa" in "aaa" is not found,
// because the search resumes at position 2. Searching "a.b.c" backwards for the second "." finds
// 3, then looks in the first three units and finds 1.
Range rangeOfString(const std::string& self, const std::string& text, unsigned options, Range range,
                    std::uint64_t occurrence) {
  (void)
      range;  // callers pass the whole text (or another text's length); it never limits the search
  // Occurrences count from 1.
  if (occurrence == 0) return platform::notFoundRange();
  const std::uint64_t length = platform::utf16Length(self);
  Range found = StringSearch::rangeOfString(self, text, options);
  for (std::uint64_t n = 1; n < occurrence && found.location != platform::kNotFound; ++n) {
    Range rest;
    if (options & platform::kSearchBackwards) {
      // Nothing lies before a match at the very start, so there can be no further one.
      if (found.location == 0) return platform::notFoundRange();
      rest = Range{0, found.location};
    } else {
      const std::uint64_t end = found.location + found.length;
      if (end >= length) return platform::notFoundRange();
      rest = Range{end, length - end};
    }
    // The location found must count from the start of self, not of rest, since the next round and
    // the callers use it that way.
    found = StringSearch::rangeOfString(self, text, options, rest);
  }
  return found;
}

std::optional<std::string> subStringToOccurenceOf(const std::string& self, const std::string& text,
                                                  unsigned options, Range range,
                                                  std::uint64_t occurrence) {
  const Range found = rangeOfString(self, text, options, range, occurrence);
  // A match before the start would make the length below negative. A match exactly at the start
  // passes and gives an empty text, not std::nullopt.
  if (found.location == platform::kNotFound || found.location < range.location) return std::nullopt;
  return platform::substringWithUtf16Range(self,
                                           Range{range.location, found.location - range.location});
}

std::unique_ptr<char16_t[]> uniCharRepresentation(const std::string& self) {
  const std::u16string units = platform::toUtf16(self);
  if (units.empty()) return nullptr;
  auto buffer = std::make_unique<char16_t[]>(units.size() + 1);  // value-initialised: zero-filled
  // Fills all units but the last, which stays zero as the terminator. The caller owns the buffer.
  std::copy(units.begin(), units.end(), buffer.get());
  return buffer;
}

std::string stringByReplacingString(const std::string& self,
                                    const std::optional<std::string>& search,
                                    const std::optional<std::string>& replacement,
                                    unsigned options) {
  if (!search || !replacement) return self;
  return StringSearch::replacingOccurrences(self, *search, *replacement, options);
}

std::string stringWithAddedPercentEscapes(const std::string& self) {
  static const platform::CharacterSet kAllowed = platform::CharacterSet::urlAllowed();
  return platform::URL::addingPercentEscapes(self, kAllowed);
}

int compareVersionTo(const std::string& self, const std::optional<std::string>& other) {
  return compareVersionTo(self, other, ".");
}

// Splits both texts at the separator and lets the first pair of parts that differs in number
// decide. For "1.10" against "1.9" the parts "10" and "9" differ, are compared again with " " as
// separator, and 10 > 9 gives 1. Text after a part's leading integer has no weight: "1.2b3" and
// "1.2b4" compare as 0.
int compareVersionTo(const std::string& self, const std::optional<std::string>& other,
                     const std::string& separator) {
  if (!other) return 0;
  const std::vector<std::string> mine =
      platform::StringSearch::componentsSeparatedByString(self, separator);
  const std::vector<std::string> theirs =
      platform::StringSearch::componentsSeparatedByString(*other, separator);
  const std::size_t common = std::min(mine.size(), theirs.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (mine[i] == theirs[i]) continue;
    // The recursion is one level deep, because the inner call has " " as its separator and goes to
    // the integers. An inner 0 lets the loop go on to the next part.
    if (separator != " ") {
      if (const int inner = compareVersionTo(mine[i], theirs[i], " ")) return inner;
    } else {
      const std::int64_t a = leadingInteger(mine[i]);
      const std::int64_t b = leadingInteger(theirs[i]);
      if (a != b) return a > b ? 1 : -1;
    }
  }
  if (mine.size() == theirs.size()) return 0;
  const bool mineIsLonger = mine.size() > theirs.size();
  const std::vector<std::string>& longer = mineIsLonger ? mine : theirs;
  const int longerWins = mineIsLonger ? 1 : -1;
  // The sizes differ here, so the longer list has an element at index common. The test is on the
  // text, not the number: "1.1" and "1.00" both rank above "1", while "1.0" goes on to the next
  // check.
  if (longer[common] != "0") return longerWins;
  // One trailing "0" part is ignored.
  if (common + 1 < longer.size() && !longer[common + 1].empty()) return longerWins;
  return 0;
}

int compareLikeFinder(const std::string& self, const std::string& other) {
  platform::TextCollator::Options options;
  options.composeInsensitive = true;
  options.widthInsensitive = true;
  options.caseInsensitive = true;
  options.punctuationSignificant = true;
  options.digitsAsNumbers = true;
  // When the collator gives no result, the names count as equal.
  return platform::TextCollator::compare(self, other, options,
                                         platform::HostConfiguration::localeIdentifier())
      .value_or(0);
}

std::string stringWithRemovedWhitespace(const std::string& self) {
  std::string text = self;
  // Works byte by byte, which cannot split a UTF-8 character, as the bytes of multi-byte
  // characters are all 0x80 or above.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  static const platform::CharacterSet kWhitespace = platform::CharacterSet::whitespaceAndNewlines();
  // Trims the ends only, so other white space between characters stays.
  return kWhitespace.trimming(text);
}

bool containsString(const std::string& self, const std::string& text) {
  return StringSearch::rangeOfString(self, text, 0).location != platform::kNotFound;
}

}  // namespace QNStringTools
