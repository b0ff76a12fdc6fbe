// Calendar dates of moments: the Gregorian calendar's fields (year, month,
// day, time of day) of a date in a time zone, and the moment that fields name
// there (ICU calendars). Callers pass the zone, normally
// Clock::timeZoneName().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

struct CalendarDate {
  int year = 1;   // the extended year: 0 is 1 BC
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

class Calendar {
 public:
  // The fields of `date` in the zone (an IANA name; a name ICU does not know
  // reads as GMT). Fractions of a second are dropped. Nothing for a date
  // outside the calendar's range.
  static std::optional<CalendarDate> components(Date date, std::string_view timeZoneName);

  // The moment `fields` name in the zone. Fields beyond their range carry
  // over (day 32 of January is the 1st of February, hour 24 the next day's
  // midnight). A local time that a clock change skips counts from before the
  // change (02:30 on a day that jumps from 02:00 to 03:00 is 03:30); one that
  // a clock change repeats is its later occurrence. Nothing when ICU cannot
  // make the moment.
  static std::optional<Date> date(const CalendarDate& fields, std::string_view timeZoneName);

  // The zone's abbreviation at `date` ("EST", "CEST", "GMT+5:30": the short
  // name in US English, with daylight saving time when it is in effect) and
  // its offset from GMT then, in seconds.
  static std::string timeZoneAbbreviation(Date date, std::string_view timeZoneName);
  static int secondsFromGMT(Date date, std::string_view timeZoneName);
};

}  // namespace platform
