/*
 * Converts between moments and Gregorian fields through ICU, whose time counts milliseconds from
 * 1970 while Date counts seconds from the reference date. Each call makes its own calendar or zone
 * from the name, so no state is shared between calls.
 */
#include "platform/core/Calendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "platform/core/IcuText.h"
#include "platform/core/ReferenceDate.h"

namespace platform {
namespace {

// The calendar adopts the zone and deletes it with itself. The root locale keeps the result
// independent of the user's settings.
std::unique_ptr<icu::Calendar> makeCalendar(std::string_view timeZoneName) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icutext::fromUtf8(timeZoneName)), icu::Locale::getRoot(),
      status);
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

}  // namespace

std::optional<CalendarDate> Calendar::components(Date date, std::string_view timeZoneName) {
  const double millis = date.timeIntervalSinceReferenceDate * 1000.0 + kUnixToReferenceDateMillis;
  if (!std::isfinite(millis)) return std::nullopt;
  auto calendar = makeCalendar(timeZoneName);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Rounding down, not toward zero, keeps times before 1970 right: half a millisecond before it
  // reads as 23:59:59 in GMT, not as midnight.
  calendar->setTime(std::floor(millis), status);
  CalendarDate fields;
  fields.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, so January is 0 there and 1 in CalendarDate; date() takes the 1 off
  // again.
  fields.month = calendar->get(UCAL_MONTH, status) + 1;
  fields.day = calendar->get(UCAL_DATE, status);
  fields.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  fields.minute = calendar->get(UCAL_MINUTE, status);
  fields.second = calendar->get(UCAL_SECOND, status);
  // ICU calls do nothing once status holds an error, so one check after the last covers them all.
  if (U_FAILURE(status)) return std::nullopt;
  return fields;
}

std::optional<Date> Calendar::date(const CalendarDate& fields, std::string_view timeZoneName) {
  auto calendar = makeCalendar(timeZoneName);
  if (!calendar) return std::nullopt;
  // A new calendar holds the current time; without clearing, its milliseconds would stay in the
  // result, since no field below sets them.
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, fields.year);
  calendar->set(UCAL_MONTH, fields.month - 1);
  calendar->set(UCAL_DATE, fields.day);
  calendar->set(UCAL_HOUR_OF_DAY, fields.hour);
  calendar->set(UCAL_MINUTE, fields.minute);
  calendar->set(UCAL_SECOND, fields.second);
  UErrorCode status = U_ZERO_ERROR;
  // The fields are only resolved here, and leniently: month 13 is set as 12 and becomes January of
  // the next year.
  const UDate millis = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Date{(millis - kUnixToReferenceDateMillis) / 1000.0};
}

namespace {

std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view timeZoneName) {
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icutext::fromUtf8(timeZoneName)));
}

double icuMillis(Date date) {
  return date.timeIntervalSinceReferenceDate * 1000.0 + kUnixToReferenceDateMillis;
}

}  // namespace

std::string Calendar::timeZoneAbbreviation(Date date, std::string_view timeZoneName) {
  auto zone = zoneNamed(timeZoneName);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false says that the time given is GMT, not local time. A dst other than zero then picks
  // the daylight saving name.
  zone->getOffset(icuMillis(date), false, raw, dst, status);
  icu::UnicodeString name;
  zone->getDisplayName(U_SUCCESS(status) && dst != 0, icu::TimeZone::SHORT, icu::Locale("en", "US"),
                       name);
  return icutext::toUtf8(name);
}

int Calendar::secondsFromGMT(Date date, std::string_view timeZoneName) {
  auto zone = zoneNamed(timeZoneName);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(icuMillis(date), false, raw, dst, status);
  // ICU gives both offsets in milliseconds: New York in summer has -18000000 + 3600000, which
  // makes -14400 seconds.
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

}  // namespace platform
