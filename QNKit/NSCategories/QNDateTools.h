// Extensions of dates: splitting intervals into units, interval text, date
// text in the current locale, and reading the servers' two date formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/DateFormatter.h"
#include "platform/core/Value.h"

namespace QNDateTools {

// Counts of 365-day years, days, hours and minutes (each only when asked
// for; a unit not asked for passes its share on to the next smaller one)
// and the floor of the rest as seconds.
QN_KIT_EXPORT void splitTimeInterval(double interval, std::int64_t* years, std::int64_t* days,
                                     std::int64_t* hours, std::int64_t* minutes,
                                     std::int64_t* seconds);

// "2 days 5 hours": a count and a unit name per chosen unit, singular only
// for a count of 1. With omitUnused, zero units are left out unless every
// chosen unit is zero.
QN_KIT_EXPORT std::string stringFromTimeInterval(double interval, bool years, bool days, bool hours,
                                                 bool minutes, bool seconds,
                                                 bool omitUnused = false);

// The date in the current locale and time zone with the two styles.
QN_KIT_EXPORT std::optional<std::string> localizedStringFormattedWithDateStyle(
    platform::Date self, platform::DateFormatter::Style dateStyle,
    platform::DateFormatter::Style timeStyle);

// "2024-05-01T12:30:45.123+0000" (milliseconds required).
QN_KIT_EXPORT std::optional<platform::Date> dateFromISO8601DateString(const std::string& text);
// "2024-05-01T12:30:45+02:00" or "...+0200".
QN_KIT_EXPORT std::optional<platform::Date> dateFromRFC3339DateString(const std::string& text);
}  // namespace QNDateTools
