/*
 * Checks the conversion between instants and calendar fields in a named time zone, in both
 * directions: components turns a Date into fields and date turns fields back into a Date. Dates
 * are seconds from the start of 2001 UTC. The cases centre on zone offsets, days that clock
 * changes shorten or lengthen, and fields out of range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/Calendar.h"

namespace platform {
namespace {

// 2026-03-02 09:00:00 UTC.
constexpr double kMarchSecond = 794134800.0;

TEST(Calendar, FieldsDependOnTheZone) {
  EXPECT_EQ(Calendar::components(Date{kMarchSecond + 0.9}, "UTC"),
            (CalendarDate{2026, 3, 2, 9, 0, 0}));
  EXPECT_EQ(Calendar::components(Date{kMarchSecond}, "Europe/Berlin"),
            (CalendarDate{2026, 3, 2, 10, 0, 0}));
  EXPECT_EQ(Calendar::components(Date{kMarchSecond}, "America/New_York"),
            (CalendarDate{2026, 3, 2, 4, 0, 0}));
  // Ten hours earlier is 23:00 UTC on 1 March, which New York, five hours behind, reads as 18:00.
  EXPECT_EQ(Calendar::components(Date{kMarchSecond - 10 * 3600.0}, "America/New_York"),
            (CalendarDate{2026, 3, 1, 18, 0, 0}));
}

struct LocalMidnights {
  const char* zone;
  CalendarDate day;
  double midnight;      // reference-date seconds of that day's 00:00
  double nextMidnight;  // and of the next day's
};

class CalendarDayLength : public ::testing::TestWithParam<LocalMidnights> {};

// Days around clock changes are 23 and 25 hours long; adding 24 hours would
// miss their ends.
TEST_P(CalendarDayLength, MidnightsOfTheDayAndTheNext) {
  const LocalMidnights& p = GetParam();
  EXPECT_EQ(Calendar::date(p.day, p.zone), Date{p.midnight});
  CalendarDate next = p.day;
  next.day += 1;
  EXPECT_EQ(Calendar::date(next, p.zone), Date{p.nextMidnight});
  EXPECT_EQ(Calendar::components(Date{p.midnight}, p.zone), p.day);
}

// Subtracting the two midnights gives the day's length: 82800 s is 23 h, 90000 s is 25 h, and the
// UTC row is the plain 24 h.
INSTANTIATE_TEST_SUITE_P(
    Zones, CalendarDayLength,
    ::testing::Values(
        LocalMidnights{"Europe/Berlin", {2026, 3, 29, 0, 0, 0}, 796431600.0, 796514400.0},   // 23 h
        LocalMidnights{"Europe/Berlin", {2026, 10, 25, 0, 0, 0}, 814572000.0, 814662000.0},  // 25 h
        LocalMidnights{
            "America/New_York", {2026, 3, 8, 0, 0, 0}, 794638800.0, 794721600.0},  // 23 h
        LocalMidnights{
            "UTC", {2026, 3, 2, 0, 0, 0}, kMarchSecond - 9 * 3600.0, kMarchSecond + 15 * 3600.0}));

TEST(Calendar, FieldsBeyondTheirRangeCarryOver) {
  EXPECT_EQ(Calendar::date({2026, 1, 32, 0, 0, 0}, "UTC"), Date{791596800.0});
  EXPECT_EQ(Calendar::date({2026, 1, 31, 24, 0, 0}, "UTC"), Date{791596800.0});
  EXPECT_EQ(Calendar::date({2026, 12, 32, 0, 0, 0}, "UTC"),
            Calendar::date({2027, 1, 1, 0, 0, 0}, "UTC"));
}

TEST(Calendar, LocalTimesThatAClockChangeSkipsOrRepeats) {
  // 02:30 does not exist on 2026-03-29 in Berlin: it reads as 03:30 summer time.
  EXPECT_EQ(Calendar::date({2026, 3, 29, 2, 30, 0}, "Europe/Berlin"), Date{796440600.0});
  // 02:30 happens twice on 2026-10-25: the later one, in winter time.
  EXPECT_EQ(Calendar::date({2026, 10, 25, 2, 30, 0}, "Europe/Berlin"), Date{814584600.0});
}

TEST(Calendar, UnknownZonesReadAsGMTAndNonFiniteDatesHaveNoFields) {
  // An unknown zone gives an answer and no error, so a caller cannot tell it from GMT.
  EXPECT_EQ(Calendar::components(Date{kMarchSecond}, "No/Such_Zone"),
            (CalendarDate{2026, 3, 2, 9, 0, 0}));
  EXPECT_FALSE(Calendar::components(Date{std::numeric_limits<double>::infinity()}, "UTC"));
}

}  // namespace
}  // namespace platform
