/*
 * Maps and compares case through ICU, with a byte-wise path for comparing ASCII.
 */
#include "platform/core/StringCase.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "platform/core/IcuText.h"

namespace platform {

std::string uppercaseString(std::string_view utf8) {
  // The root locale turns "i" into "I", where Turkish rules would give a dotted capital.
  return icutext::toUtf8(icutext::fromUtf8(utf8).toUpper(icu::Locale::getRoot()));
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  // ASCII on both sides folds byte by byte; anything else goes through ICU.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) {
      // Starts over with the whole texts, since folding can change lengths: "ß" equals "SS".
      return icutext::fromUtf8(a).caseCompare(icutext::fromUtf8(b), U_FOLD_CASE_DEFAULT);
    }
    const int fx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const int fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    // Letters compare in lower case, so "_" (95) sorts before "A" (65, folded to 97).
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  // The common part is now known to be equal ASCII, so only the tail can decide: "abc" sorts
  // before "ABCd".
  if (a.size() == b.size()) return 0;
  const std::string_view rest = a.size() > b.size() ? a.substr(common) : b.substr(common);
  for (unsigned char c : rest) {
    if (c >= 0x80) {
      return icutext::fromUtf8(a).caseCompare(icutext::fromUtf8(b), U_FOLD_CASE_DEFAULT);
    }
  }
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform
