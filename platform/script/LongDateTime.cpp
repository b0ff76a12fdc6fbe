#include "platform/script/LongDateTime.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

#include "platform/runtime/Clock.h"

namespace platform {
namespace {

// Beyond ±10^13 seconds (about 300,000 years) nothing means a real date, and
// every step below stays exact in a double.
constexpr double kLimit = 1.0e13;

std::unique_ptr<icu::TimeZone> currentZone() {
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(Clock::timeZoneName())));
}

// The zone's offset in seconds at a moment given in UTC or in local time.
std::optional<double> zoneOffset(double unixSeconds, bool local) {
  auto zone = currentZone();
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t raw = 0, dst = 0;
  zone->getOffset(unixSeconds * 1000.0, local, raw, dst, status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return (raw + dst) / 1000.0;
}

}  // namespace

std::optional<double> absoluteTimeFromLongDateTime(LongDateTime longDate) {
  const double local = double(longDate) - double(kLongDateTimeAtReferenceDate);
  if (!(std::fabs(local) < kLimit)) {
    return std::nullopt;
  }
  auto offset = zoneOffset(local + kUnixToReferenceDate, /*local=*/true);
  if (!offset) {
    return std::nullopt;
  }
  return local - *offset;
}

std::optional<LongDateTime> longDateTimeFromAbsoluteTime(double absoluteTime) {
  if (!std::isfinite(absoluteTime) || !(std::fabs(absoluteTime) < kLimit)) {
    return std::nullopt;
  }
  auto offset = zoneOffset(absoluteTime + kUnixToReferenceDate, /*local=*/false);
  if (!offset) {
    return std::nullopt;
  }
  return LongDateTime(std::floor(absoluteTime + *offset)) + kLongDateTimeAtReferenceDate;
}

}  // namespace platform
