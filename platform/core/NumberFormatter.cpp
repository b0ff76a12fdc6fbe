#include "platform/core/NumberFormatter.h"

#include "platform/core/IcuText.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

std::unique_ptr<icu::NumberFormat> makeDecimalFormat(int minFractionDigits, int maxFractionDigits,
                                                     const std::string& localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(
      icu::Locale(localeIdentifier.c_str()), UNUM_DECIMAL, status));
  if (U_FAILURE(status) || !format) return nullptr;
  minFractionDigits = std::max(minFractionDigits, 0);
  maxFractionDigits = std::max(maxFractionDigits, 0);
  // The maximum goes first: ICU lowers the minimum to a smaller maximum.
  format->setMaximumFractionDigits(maxFractionDigits);
  format->setMinimumFractionDigits(minFractionDigits);
  format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
  return format;
}

template <typename T>
std::optional<std::string> format(T value, int minFractionDigits, int maxFractionDigits,
                                  const std::string& localeIdentifier) {
  auto formatter = makeDecimalFormat(minFractionDigits, maxFractionDigits, localeIdentifier);
  if (!formatter) return std::nullopt;
  icu::UnicodeString text;
  formatter->format(value, text);
  return icutext::toUtf8(text);
}

}  // namespace

std::optional<std::string> NumberFormatter::decimalString(double value, int minFractionDigits,
                                                          int maxFractionDigits,
                                                          const std::string& localeIdentifier) {
  return format(value, minFractionDigits, maxFractionDigits, localeIdentifier);
}

std::optional<std::string> NumberFormatter::decimalString(std::int64_t value, int minFractionDigits,
                                                          int maxFractionDigits,
                                                          const std::string& localeIdentifier) {
  return format(static_cast<int64_t>(value), minFractionDigits, maxFractionDigits,
                localeIdentifier);
}

}  // namespace platform
