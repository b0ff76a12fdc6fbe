// Locale-aware text ordering (ICU collation), for the platform's Unicode
// text comparison with its option mask.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TextCollator {
 public:
  struct Options {
    bool composeInsensitive = false;  // precomposed and decomposed forms are equal
    bool widthInsensitive = false;    // full-width and half-width forms are equal
    bool caseInsensitive = false;
    bool punctuationSignificant = false;  // punctuation and blanks take part in the order
    bool digitsAsNumbers = false;         // runs of digits compare by numeric value
  };

  // -1, 0 or 1 for a before, equal to, or after b in the locale's collation;
  // std::nullopt when no collator can be made for the locale.
  // Width and case both sit at ICU's tertiary level, so asking for either
  // insensitivity drops that level as a whole.
  static std::optional<int> compare(std::string_view a, std::string_view b, const Options& options,
                                    const std::string& localeIdentifier);
};

}  // namespace platform
