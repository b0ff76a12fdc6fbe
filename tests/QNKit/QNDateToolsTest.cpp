/*
 * Pins down how time intervals are split into units and turned into text, how dates are formatted,
 * and how two date notations are parsed. The interval tests pass literal seconds and compare the
 * counts or words that come back. The formatting and parsing tests all work from one instant,
 * kMay1, so an offset or locale slip shows up as a difference from that constant. Locale and the
 * kit's bundle path are host-wide settings, so a test sets them before the call that depends on
 * them.
 */
#include "QNKit/NSCategories/QNDateTools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/HostConfiguration.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Date;
using Style = platform::DateFormatter::Style;

// 2024-05-01 12:30:45 UTC as seconds since 2001-01-01.
constexpr double kMay1 = 736259445;

// 90061 is 86400 + 3600 + 60 + 1, so with days to seconds requested each count is 1.
TEST(QNDateTools, SplitIntoChosenUnits) {
  std::int64_t years = -1, days = -1, hours = -1, minutes = -1, seconds = -1;
  QNDateTools::splitTimeInterval(90061, nullptr, &days, &hours, &minutes, &seconds);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(hours, 1);
  EXPECT_EQ(minutes, 1);
  EXPECT_EQ(seconds, 1);

  // A null pointer leaves its unit out, and its time moves down into the next smaller requested
  // unit. Without days and minutes, 90061 becomes 25 hours (90000 seconds) and 61 seconds.
  QNDateTools::splitTimeInterval(90061, &years, nullptr, &hours, nullptr, &seconds);
  EXPECT_EQ(years, 0);
  EXPECT_EQ(hours, 25);
  EXPECT_EQ(seconds, 61);

  QNDateTools::splitTimeInterval(2 * 86400 + 3 * 3600, nullptr, nullptr, &hours, nullptr, nullptr);
  EXPECT_EQ(hours, 51);

  // A year counts as 365 days, 31536000 seconds, with no leap days. The fraction of the last
  // second is dropped, so 59.9 gives 59.
  QNDateTools::splitTimeInterval(31536000.0 * 2 + 59.9, &years, &days, nullptr, &minutes, &seconds);
  EXPECT_EQ(years, 2);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(minutes, 0);
  EXPECT_EQ(seconds, 59);
}

// For a negative interval the larger unit stays at 0 and the whole amount lands in the seconds,
// rounded down instead of towards zero: -90.5 gives -91.
TEST(QNDateTools, NegativeIntervalsGiveZeroCounts) {
  std::int64_t days = -1, seconds = 0;
  QNDateTools::splitTimeInterval(-90.5, nullptr, &days, nullptr, nullptr, &seconds);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(seconds, -91);
}

TEST(QNDateTools, IntervalText) {
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(3600, true, true, true, false, false),
            "0 years 0 days 1 hour");
  // The last argument leaves out units whose count is zero.
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(3600, true, true, true, false, false, true),
            "1 hour");
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(0, true, true, true, false, false),
            "0 years 0 days 0 hours");
  // When all counts are zero the zero units stay even with that argument set, so the text does not
  // become empty.
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(0, true, true, true, false, false, true),
            "0 years 0 days 0 hours");
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(2 * 86400 + 5 * 3600 + 60, false, true, true, true,
                                                true, true),
            "2 days 5 hours 1 minute");
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(61, false, false, false, true, true),
            "1 minute 1 second");
  // With no unit requested the result is an empty string.
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(61, false, false, false, false, false), "");
}

// Builds a small framework folder with a German table that lacks "minutes". A word missing from
// the table appears as its own key, hence "1 Tag 2 Stunden 0 minutes".
TEST(QNDateTools, UnitNamesComeFromTheKitsStringTable) {
  const auto framework = platform::testing::currentStateRoot() / "QNKit.framework";
  std::filesystem::create_directories(framework / "Resources" / "de.lproj");
  std::ofstream(framework / "Resources" / "de.lproj" / "Localizable.strings")
      << "\"hour\" = \"Stunde\";\n\"hours\" = \"Stunden\";\n\"day\" = \"Tag\";\n";
  // The path must be registered after the table is written and before the text is requested. It is
  // cleared again at the end so that later tests do not look in this folder.
  platform::Bundle::setFrameworkBundlePath("QNKit", framework);
  platform::HostConfiguration::setLocaleIdentifier("de_DE");
  EXPECT_EQ(QNDateTools::stringFromTimeInterval(86400 + 7200, false, true, true, true, false),
            "1 Tag 2 Stunden 0 minutes");
  platform::Bundle::setFrameworkBundlePath("QNKit", std::nullopt);
}

TEST(QNDateTools, DateTextFollowsLocaleAndTimeZone) {
  EXPECT_EQ(
      QNDateTools::localizedStringFormattedWithDateStyle(Date{kMay1}, Style::Medium, Style::None),
      "May 1, 2024");
  // The separator before PM is U+202F, a narrow no-break space, so a plain space in the
  // expectation would not match.
  EXPECT_EQ(
      QNDateTools::localizedStringFormattedWithDateStyle(Date{kMay1}, Style::None, Style::Short)
          .value_or(""),
      "12:30\u202FPM");
  platform::HostConfiguration::setLocaleIdentifier("de_DE");
  EXPECT_EQ(
      QNDateTools::localizedStringFormattedWithDateStyle(Date{kMay1}, Style::Short, Style::None),
      "01.05.24");
}

TEST(QNDateTools, ISO8601NeedsMilliseconds) {
  const auto parsed = QNDateTools::dateFromISO8601DateString("2024-05-01T12:30:45.250+0000");
  ASSERT_TRUE(parsed);
  EXPECT_DOUBLE_EQ(parsed->timeIntervalSinceReferenceDate, kMay1 + 0.25);
  // 14:30:45 at +0200 is 12:30:45 UTC, the same instant as kMay1.
  const auto shifted = QNDateTools::dateFromISO8601DateString("2024-05-01T14:30:45.000+0200");
  ASSERT_TRUE(shifted);
  EXPECT_DOUBLE_EQ(shifted->timeIntervalSinceReferenceDate, kMay1);
  // Without the fractional part the text is refused, although date, time and offset are well
  // formed.
  EXPECT_FALSE(QNDateTools::dateFromISO8601DateString("2024-05-01T12:30:45+0000"));
  EXPECT_FALSE(QNDateTools::dateFromISO8601DateString("not a date"));
  EXPECT_FALSE(QNDateTools::dateFromISO8601DateString(""));
}

// The offset may be written with or without a colon, and -00:00 reads as UTC. 07:30:45 at -05:00
// and 14:30:45 at +02:00 both come to 12:30:45 UTC. A time without a zone yields no date.
TEST(QNDateTools, RFC3339Offsets) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"2024-05-01T14:30:45+02:00", kMay1},
      {"2024-05-01T07:30:45-05:00", kMay1},
      {"2024-05-01T12:30:45+0000", kMay1},
      {"2024-05-01T12:30:45-00:00", kMay1},
      // The "Z" form has no sign to prepare and is read by the zone field as UTC.
      {"2024-05-01T12:30:45Z", kMay1},
      {"2024-05-01T12:30:45", std::nullopt},
      {"2024-05-01", std::nullopt},  // shorter than 11 characters: handed over unchanged
      {"+02:00", std::nullopt},
      {"", std::nullopt},
  };
  // The input text is attached to the checks so that a failing row can be told from the others.
  for (const Case& c : cases) {
    const auto parsed = QNDateTools::dateFromRFC3339DateString(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_DOUBLE_EQ(parsed->timeIntervalSinceReferenceDate, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(parsed) << c.text;
    }
  }
}

}  // namespace
