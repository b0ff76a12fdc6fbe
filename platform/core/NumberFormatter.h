// Localised number text (ICU number formatting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class NumberFormatter {
 public:
  // The number in the locale's decimal style (grouping separators, the
  // locale's decimal mark), rounded half-even to at most maxFractionDigits and
  // padded with zeros to at least minFractionDigits. std::nullopt when no
  // formatter can be made for the locale.
  static std::optional<std::string> decimalString(double value, int minFractionDigits,
                                                  int maxFractionDigits,
                                                  const std::string& localeIdentifier);
  static std::optional<std::string> decimalString(std::int64_t value, int minFractionDigits,
                                                  int maxFractionDigits,
                                                  const std::string& localeIdentifier);
};

}  // namespace platform
