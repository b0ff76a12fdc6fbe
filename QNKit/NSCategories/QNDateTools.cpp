/*
 * Splits intervals into units and words them, and converts between dates and text. The interval
 * text rests on splitTimeInterval, where a null pointer marks a unit that is not wanted, and takes
 * its unit names from a bundle. The two server parsers each keep one formatter, created on first
 * use, for the life of the process. Localized date text instead builds a new formatter per call,
 * from the locale and time zone of that moment.
 */
#include "QNKit/NSCategories/QNDateTools.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "platform/core/Format.h"
#include "platform/core/StringSearch.h"
#include "platform/core/Utf16.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"

namespace {

using platform::DateFormatter;

// Seconds per unit; a year is a flat 365 * 86400, without leap days.
constexpr double kYear = 31536000;
constexpr double kDay = 86400;
constexpr double kHour = 3600;
constexpr double kMinute = 60;

// A unit name from the "Localizable" table of the kit's bundle (the main
// bundle when the kit has none); each key is its own default value.
std::string localizedUnitName(const char* key) {
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  if (!bundle) bundle = platform::Bundle::mainBundle();
  if (!bundle) return key;
  return bundle->localizedStringForKey(key, key, "Localizable");
}

// A shared formatter for a fixed server format: "en_US_POSIX", GMT.
const DateFormatter* serverFormatter(const char* pattern, std::once_flag& once,
                                     std::unique_ptr<DateFormatter>& formatter) {
  // Concurrent first callers wait here while one of them builds the formatter. The pattern counts
  // only on the first call for a flag, so each format needs its own flag and pointer. A null
  // result also counts as done: it is not tried again, and that parser then answers nullopt.
  std::call_once(once,
                 [&] { formatter = DateFormatter::withPattern(pattern, "en_US_POSIX", "GMT"); });
  return formatter.get();
}

}  // namespace

// Works down from the largest unit on a running rest. 93784 s with all units gives 0 years, 1 day,
// 2 hours, 3 minutes, 4 seconds; without years and days it gives 26 hours, 3 minutes, 4 seconds.
void QNDateTools::splitTimeInterval(double interval, std::int64_t* years, std::int64_t* days,
                                    std::int64_t* hours, std::int64_t* minutes,
                                    std::int64_t* seconds) {
  std::int64_t* const counts[] = {years, days, hours, minutes};
  constexpr double kUnits[] = {kYear, kDay, kHour, kMinute};
  // Cleared up front, because the loop below writes only the units that fit at least once.
  for (std::int64_t* count : counts) {
    if (count) *count = 0;
  }
  if (seconds) *seconds = 0;
  double rest = interval;
  for (int i = 0; i < 4; ++i) {
    if (counts[i] && rest >= kUnits[i]) {
      *counts[i] = static_cast<std::int64_t>(std::floor(rest / kUnits[i]));
      rest -= static_cast<double>(*counts[i]) * kUnits[i];
    }
  }
  if (seconds) *seconds = static_cast<std::int64_t>(std::floor(rest));
}

// With English names, 7260 s in hours, minutes and seconds reads "2 hours 1 minute 0 seconds", or
// "2 hours 1 minute" with omitUnused.
std::string QNDateTools::stringFromTimeInterval(double interval, bool years, bool days, bool hours,
                                                bool minutes, bool seconds, bool omitUnused) {
  std::int64_t counts[5] = {};
  splitTimeInterval(interval, years ? &counts[0] : nullptr, days ? &counts[1] : nullptr,
                    hours ? &counts[2] : nullptr, minutes ? &counts[3] : nullptr,
                    seconds ? &counts[4] : nullptr);
  const bool chosen[5] = {years, days, hours, minutes, seconds};
  static constexpr const char* kNames[5][2] = {{"year", "years"},
                                               {"day", "days"},
                                               {"hour", "hours"},
                                               {"minute", "minutes"},
                                               {"second", "seconds"}};

  // Settled before the text loop, since a leading zero unit can be dropped only if it is known
  // that another unit is non-zero.
  bool anyNonZero = false;
  for (int i = 0; i < 5; ++i) anyNonZero = anyNonZero || (chosen[i] && counts[i] != 0);

  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (!chosen[i]) continue;
    if (counts[i] == 0 && omitUnused && anyNonZero) continue;
    if (!text.empty()) text.push_back(' ');
    const std::string name = localizedUnitName(kNames[i][counts[i] == 1 ? 0 : 1]);
    // The cast matches %ld, as std::int64_t need not be long on every platform.
    text += platform::format("%ld %@", static_cast<long>(counts[i]), name);
  }
  return text;
}

std::optional<std::string> QNDateTools::localizedStringFormattedWithDateStyle(
    platform::Date self, DateFormatter::Style dateStyle, DateFormatter::Style timeStyle) {
  auto formatter = DateFormatter::withStyles(dateStyle, timeStyle,
                                             platform::HostConfiguration::localeIdentifier(),
                                             platform::Clock::timeZoneName());
  if (!formatter) return std::nullopt;
  return formatter->stringFromDate(self);
}

std::optional<platform::Date> QNDateTools::dateFromISO8601DateString(const std::string& text) {
  static std::once_flag once;
  static std::unique_ptr<DateFormatter> formatter;
  const DateFormatter* shared =
      serverFormatter("yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ", once, formatter);
  if (!shared) return std::nullopt;
  return shared->dateFromString(text);
}

std::optional<platform::Date> QNDateTools::dateFromRFC3339DateString(const std::string& text) {
  static std::once_flag once;
  static std::unique_ptr<DateFormatter> formatter;
  const DateFormatter* shared =
      serverFormatter("yyyy'-'MM'-'dd'T'HH':'mm':'ssZZZ", once, formatter);
  if (!shared) return std::nullopt;

  // Take the colon out of the zone offset ("+02:00" becomes "+0200"): find the
  // sign, a "+" anywhere or a "-" past the date's own dashes.
  using platform::StringSearch;
  // Counted in UTF-16 units like the ranges below; a byte count would disagree with them for
  // non-ASCII text.
  const std::uint64_t length = platform::utf16Length(text);
  platform::Range sign = StringSearch::rangeOfString(text, "+", platform::kSearchLiteral);
  // Starting at offset 10 skips the dashes of yyyy-MM-dd at offsets 4 and 7. The minimum of 11
  // keeps the range non-empty and stops the unsigned length - 10 from wrapping.
  if (sign.location == platform::kNotFound && length >= 11) {
    sign = StringSearch::rangeOfString(text, "-", platform::kSearchLiteral,
                                       platform::Range{10, length - 10});
  }
  // Text without a signed offset, such as one ending in "Z", goes to the formatter unchanged.
  if (sign.location == platform::kNotFound) return shared->dateFromString(text);
  // Split at the sign so that only the offset loses its colon, as the pattern needs those in the
  // time. "2024-05-01T12:30:45-05:00" splits at 19, and its tail becomes "-0500".
  const std::string head =
      platform::substringWithUtf16Range(text, platform::Range{0, sign.location}).value_or("");
  std::string tail = platform::substringWithUtf16Range(
                         text, platform::Range{sign.location, length - sign.location})
                         .value_or("");
  std::erase(tail, ':');
  return shared->dateFromString(head + tail);
}
