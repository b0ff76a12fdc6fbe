// Finding and replacing text the way the platform's strings do: positions and
// lengths count UTF-16 code units of the UTF-8 text, and matching without the
// literal option treats canonically equivalent sequences as equal (ICU string
// search over the root collation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

// The location of a range that found nothing.
inline constexpr std::uint64_t kNotFound = 0x7fffffffffffffffULL;

inline Range notFoundRange() { return Range{kNotFound, 0}; }

// Option bits with the platform's values.
enum SearchOptions : unsigned {
  kSearchCaseInsensitive = 1,
  kSearchLiteral = 2,  // compare UTF-16 code units exactly
  kSearchBackwards = 4,
  kSearchAnchored = 8,  // only at the start (or the end, searching backwards)
};

class StringSearch {
 public:
  // The first (or with kSearchBackwards the last) match of the search text
  // inside the range of the text; notFoundRange() when there is none, when
  // the search text is empty, or when the range lies outside the text.
  static Range rangeOfString(std::string_view utf8, std::string_view search, unsigned options,
                             Range range);
  static Range rangeOfString(std::string_view utf8, std::string_view search, unsigned options = 0);

  // The pieces between occurrences of the separator (compared byte-wise);
  // the text itself for an empty separator.
  static std::vector<std::string> componentsSeparatedByString(std::string_view utf8,
                                                              std::string_view separator);

  // Every non-overlapping match replaced; answers the new text and, through
  // count, how many were replaced.
  static std::string replacingOccurrences(std::string_view utf8, std::string_view search,
                                          std::string_view replacement, unsigned options,
                                          std::size_t* count = nullptr);
};

// A search text prepared once and looked for in many texts: isFoundIn
// answers what rangeOfString over the whole text with the same options
// (case-insensitive, literal) would find. Preparing ICU's search for the
// pattern is most of one search's cost, so a filter that tests many texts
// for the same words keeps a matcher a word. One thread at a time.
class StringMatcher {
 public:
  StringMatcher(std::string_view search, unsigned options);
  ~StringMatcher();
  StringMatcher(StringMatcher&&) noexcept;
  StringMatcher& operator=(StringMatcher&&) noexcept;

  bool isFoundIn(std::string_view utf8);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
