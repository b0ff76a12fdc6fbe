/*
 * Turns numbers into localised decimal text. The file-size function picks a unit, scales the
 * number, hands both parts to the caller if wanted, and formats the scaled number with the decimal
 * function.
 */
#include "QNKit/NSCategories/QNNumberTools.h"

#include "platform/core/Format.h"
#include "platform/core/NumberFormatter.h"
#include "platform/host/HostConfiguration.h"

namespace QNNumberTools {

std::optional<std::string> localizedStringFormattedWithDecimalStyleWithMinimumDigits(
    const platform::Value& self, int minimumDigits, int maximumDigits) {
  const std::string locale = platform::HostConfiguration::localeIdentifier();
  if (self.isInteger() || self.isBool()) {
    // Unsigned values above INT64_MAX do not fit the signed path, so they go on to the double path
    // below, where large values can lose low digits.
    if (self.kind() != platform::Value::Kind::Unsigned ||
        self.unsignedIntegerValue() <= INT64_MAX) {
      return platform::NumberFormatter::decimalString(self.integerValue(), minimumDigits,
                                                      maximumDigits, locale);
    }
  }
  return platform::NumberFormatter::decimalString(self.doubleValue(), minimumDigits, maximumDigits,
                                                  locale);
}

std::string stringForFilesizeWithValue(const platform::Value& self, platform::Value* value,
                                       std::string* unit) {
  struct Scale {
    std::uint64_t below;
    double divisor;
    const char* unit;
  };
  static constexpr Scale kScales[] = {
      {1000ULL, 1, "bytes"},         {1000000ULL, 1e3, "KB"},  {1000000000ULL, 1e6, "MB"},
      {1000000000000ULL, 1e9, "GB"}, {UINT64_MAX, 1e12, "TB"},
  };
  const std::uint64_t size = self.unsignedIntegerValue();
  // Preset for UINT64_MAX, the one size that is not below any limit in the table.
  const Scale* scale = &kScales[4];
  for (const Scale& candidate : kScales) {
    // The limits rise, so the first match is the smallest fitting unit: 1500000 passes 1000 and
    // 1000000, stops at MB and becomes 1.5.
    if (size < candidate.below) {
      scale = &candidate;
      break;
    }
  }
  // In the bytes row the number is kept as it came, without a detour through double.
  const platform::Value scaled =
      scale == &kScales[0] ? self : platform::Value(static_cast<double>(size) / scale->divisor);
  if (value) *value = scaled;
  if (unit) *unit = scale->unit;
  // The platform's byte-count formatter does not exist here, so the text is
  // always made from the scaled value and the unit.
  const std::string number = localizedStringFormattedWithDecimalStyleWithMinimumDigits(scaled, 0, 2)
                                 .value_or(scaled.description());
  return platform::format("%@ %@", number, scale->unit);
}

}  // namespace QNNumberTools
