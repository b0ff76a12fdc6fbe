/*
 * Checks how a QNMetricsTracker turns its current metrics into papercuts, dated records of their
 * values, and when it makes them by itself. The tests register metrics, build a record, and look
 * at the counters and the time base left behind. The time base links one papercut to the next: a
 * stored one is stamped with the old base and moves the base on to the present. The later tests
 * drive the clock and the main queue past local midnight, where a timer does the same.
 */
#include <gtest/gtest.h>

#include <set>

#include "QNKit/metrics/QNMetricsTracker.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/metrics/MetricsFixtures.h"
#include "tests/QNKit/system/KeyValueLog.h"

namespace {

using QNMetricsTrackerPapercutTest = metrics_testing::MetricsTest;
using metrics_testing::entryValues;
using platform::Date;
using platform::Value;
using platform::testing::advanceClock;
using platform::testing::drainMainQueue;
using platform::testing::kTestStartDate;
using platform::testing::runMainUntil;

using metrics_testing::kDay;
using metrics_testing::kHour;
using metrics_testing::timestampOf;

std::set<std::string> keysOf(const Value& dictionary) {
  std::set<std::string> keys;
  for (const auto& [key, value] : dictionary.asDictionary()) keys.insert(key.asString());
  return keys;
}

// Builds a record without storing it, from a counter, a fixed value and a metric still at 0. The
// date lies 0.75 s after the start: the package ID is hashed from the date with its fraction,
// while the timestamp is that of the whole second.
TEST_F(QNMetricsTrackerPapercutTest, RecordOfATimestamp) {
  tracker->updateMetricValue(3, "app.actions", "mouseWheel.left", std::nullopt);
  settle();
  tracker->metricForIdentifier("common.osversion", "10.14", "10.14.6", std::int64_t{1});
  tracker->metricForIdentifier("common.launches", std::nullopt,
                               std::nullopt);  // 0: nothing to submit
  // 36 hours before the start gives about 36 / 24 = 1.5 days, rounded to the 2 expected in
  // totalUsageDays.
  tracker->setMetricsOriginTime(Date{kTestStartDate - 36 * kHour});

  const Value record = tracker->_papercutDictWithTimestamp(Date{kTestStartDate + 0.75}, false);
  EXPECT_EQ(keysOf(record),
            (std::set<std::string>{"packageID", "applicationID", "metrics", "totalUsageDays",
                                   "timestamp", "channel", "applicationVersion"}));
  // MD5 of "SYSTEM-ID794134800.750000".
  EXPECT_EQ(record["packageID"], Value("85a2c643bf2d26e5b3ecd4b9f6b459fc"));
  EXPECT_EQ(record["applicationID"], Value(metrics_testing::kApplicationID));
  EXPECT_EQ(record["totalUsageDays"], Value(2));
  EXPECT_TRUE(record["timestamp"].isReal());
  EXPECT_EQ(record["timestamp"], Value(timestampOf(kTestStartDate)));
  EXPECT_EQ(record["channel"], Value("default"));
  EXPECT_EQ(record["applicationVersion"], Value("2.1"));

  const Value entries = record["metrics"];
  // Two entries for three registered metrics, as common.launches is at 0. An absent primary or
  // secondary gets no key in its entry.
  ASSERT_EQ(entries.count(), 2u);
  EXPECT_EQ(entries.at(0),
            Value::dictionary(
                {{"identifier", "app.actions"}, {"primary", "mouseWheel.left"}, {"value", 3}}));
  EXPECT_EQ(entries.at(1), Value::dictionary({{"identifier", "common.osversion"},
                                              {"primary", "10.14"},
                                              {"secondary", "10.14.6"},
                                              {"value", 1}}));
  // Without reset nothing changes.
  EXPECT_EQ(valueOf("app.actions", "mouseWheel.left"), 3);
  EXPECT_EQ(tracker->metricsTimeBase(), Date{kTestStartDate});
}

// A null sentChannel means that the record ends before the channel, so there is no value to
// compare.
struct RecordShapeCase {
  const char* name;
  Value info;
  const char* channel;
  std::set<std::string> keys;
  const char* sentChannel;
};

class QNMetricsTrackerRecordShape : public metrics_testing::MetricsTest,
                                    public ::testing::WithParamInterface<RecordShapeCase> {};

// The record ends at the first value it lacks.
TEST_P(QNMetricsTrackerRecordShape, EndsAtTheFirstMissingValue) {
  const RecordShapeCase& c = GetParam();
  writeMainBundle(c.info);
  tracker->setChannel(c.channel);
  tracker->metricForIdentifier("common.osversion", std::nullopt, std::nullopt, std::int64_t{1});
  const Value record = tracker->_papercutDictWithTimestamp(tracker->metricsTimeBase(), false);
  EXPECT_EQ(keysOf(record), c.keys);
  if (c.sentChannel) {
    EXPECT_EQ(record["channel"], Value(c.sentChannel));
  }
}

// applicationVersion comes last in a record, so a bundle without a version costs it no other key.
const std::set<std::string> kAllKeys{"packageID",         "applicationID", "metrics",
                                     "totalUsageDays",    "timestamp",     "channel",
                                     "applicationVersion"};

// Without CFBundleIdentifier the record stops after packageID and has no metrics, even though the
// bundle has a version. An empty channel does not count as missing: "default" is sent in its place
// and the record goes on to the version.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricsTrackerRecordShape,
    ::testing::Values(RecordShapeCase{"ChannelSet",
                                      Value::dictionary({{"CFBundleIdentifier", "a.b"},
                                                         {"CFBundleShortVersionString", "1"}}),
                                      "mas", kAllKeys, "mas"},
                      RecordShapeCase{"EmptyChannelSendsDefault",
                                      Value::dictionary({{"CFBundleIdentifier", "a.b"},
                                                         {"CFBundleShortVersionString", "1"}}),
                                      "", kAllKeys, "default"},
                      RecordShapeCase{"NoVersion",
                                      Value::dictionary({{"CFBundleIdentifier", "a.b"}}),
                                      "default",
                                      {"packageID", "applicationID", "metrics", "totalUsageDays",
                                       "timestamp", "channel"},
                                      "default"},
                      RecordShapeCase{"NoIdentifier",
                                      Value::dictionary({{"CFBundleShortVersionString", "1"}}),
                                      "default",
                                      {"packageID"},
                                      nullptr}),
    [](const ::testing::TestParamInfo<RecordShapeCase>& info) { return info.param.name; });

// With no bundle identifier the record ends before its metrics. It is thrown away even though a
// count of 1 was waiting to go into it.
TEST_F(QNMetricsTrackerPapercutTest, ARecordWithoutMetricsIsNotStored) {
  writeMainBundle(Value::dictionary({{"CFBundleShortVersionString", "1"}}));
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  settle();
  tracker->makePaperCutWithTimestamp(tracker->metricsTimeBase());
  EXPECT_TRUE(tracker->paperCuts().empty());
}

struct UsageDaysCase {
  double hoursAfterOrigin;
  std::int64_t days;
};

class QNMetricsTrackerUsageDays : public metrics_testing::MetricsTest,
                                  public ::testing::WithParamInterface<UsageDaysCase> {};

// Days are rounded to the nearest whole number, with halves going up: 11.9 / 24 = 0.496 gives 0,
// 12 / 24 = 0.5 gives 1, and 36 / 24 = 1.5 gives 2. Before the origin a half goes up as well, so
// -36 / 24 = -1.5 gives -1 where std::round() would give -2.
TEST_P(QNMetricsTrackerUsageDays, RoundedToWholeDays) {
  const Date origin = tracker->metricsOriginTime();
  EXPECT_EQ(tracker->totalUsageDaysUntil(
                Date{origin.timeIntervalSinceReferenceDate + GetParam().hoursAfterOrigin * kHour}),
            GetParam().days)
      << GetParam().hoursAfterOrigin << " h";
}

INSTANTIATE_TEST_SUITE_P(Cases, QNMetricsTrackerUsageDays,
                         ::testing::Values(UsageDaysCase{0, 0}, UsageDaysCase{11.9, 0},
                                           UsageDaysCase{12, 1}, UsageDaysCase{35, 1},
                                           UsageDaysCase{36, 2}, UsageDaysCase{-11, 0},
                                           UsageDaysCase{-36, -1}));

TEST_F(QNMetricsTrackerPapercutTest, UsageDaysUntilNowWithoutADate) {
  advanceClock(36 * kHour);
  EXPECT_EQ(tracker->totalUsageDaysUntil(std::nullopt), 2);
}

// Follows a counter and a fixed value through calls at 0, 1, 24 and 24 hours. The counter goes
// into a papercut when it is not 0 and then starts again from 0; the fixed value keeps its value
// and goes in once a day has passed.
TEST_F(QNMetricsTrackerPapercutTest, PapercutsZeroCountersAndSendFixedValuesOnceADay) {
  tracker->metricForIdentifier("common.osversion", std::nullopt, std::nullopt, std::int64_t{1});
  auto counter = tracker->metricForIdentifier("app.actions", std::nullopt, std::nullopt);
  counter->updateValue(2);
  counter->setMetricData(Value::dictionary({{"x", 1}}));
  // The log has to observe paperCuts before the first papercut, as the end of the test expects one
  // change for each stored record.
  qnkit_testing::KeyValueLog log(tracker, "paperCuts");

  tracker->makePaperCutWithTimestamp(tracker->metricsTimeBase());
  EXPECT_EQ(valueOf("app.actions"), 0);
  EXPECT_EQ(valueOf("common.osversion"), 1);
  EXPECT_EQ(counter->metricData(), Value(platform::Dictionary{}));
  // The base moves to the current time, but the clock still stands at the start. The second
  // papercut therefore gets the same stamp as the first.
  EXPECT_EQ(tracker->metricsTimeBase(), Date{kTestStartDate});

  advanceClock(kHour);
  counter->updateValue(1);
  tracker->makePaperCutWithTimestamp(tracker->metricsTimeBase());
  EXPECT_EQ(tracker->metricsTimeBase(), Date{kTestStartDate + kHour});

  // A day after the papercut that last carried it, the fixed value goes again.
  advanceClock(kDay - kHour);
  // The clock is 24 hours past the first papercut, while the date passed in is only one hour past
  // it. The wait of the fixed value is thus measured by the clock and not by the stamp.
  tracker->makePaperCutWithTimestamp(tracker->metricsTimeBase());
  // Nothing to submit: no record.
  tracker->makePaperCutWithTimestamp(tracker->metricsTimeBase());

  const platform::Array cuts = tracker->paperCuts();
  ASSERT_EQ(cuts.size(), 3u);
  using Values = std::map<std::string, std::int64_t>;
  EXPECT_EQ(entryValues(cuts[0]), (Values{{"app.actions", 2}, {"common.osversion", 1}}));
  EXPECT_EQ(entryValues(cuts[1]), (Values{{"app.actions", 1}}));
  EXPECT_EQ(entryValues(cuts[2]), (Values{{"common.osversion", 1}}));
  // These dates are the stamps of the records, not the times they were made. The second papercut
  // was made at one hour but stamped with the start; the third was made at 24 hours and stamped
  // with one hour.
  EXPECT_EQ(
      tracker->lastPaperCutDateByMetricID(),
      (platform::Dictionary{{Value("app.actions"), Value(Date{kTestStartDate})},
                            {Value("common.osversion"), Value(Date{kTestStartDate + kHour})}}));
  ASSERT_EQ(log.values.size(), 3u);
  EXPECT_EQ(log.values.back(), Value(cuts));
}

// ---- The day check and the midnight timer ----

TEST_F(QNMetricsTrackerPapercutTest, TheMidnightTimerClosesTheDayStampedWithItsStart) {
  platform::Clock::setTimeZone("Europe/Berlin");  // 10:00 local
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->loadFromPreferences();
  EXPECT_FALSE(tracker->shouldPerformAutomaticPapercut());
  EXPECT_TRUE(tracker->paperCuts().empty());
  drainMainQueue();
  auto timer = tracker->automaticPapercutTimer();
  ASSERT_TRUE(timer);
  // 10:00 plus 14 hours is midnight: 794134800 + 50400 = 794185200, and one second more is
  // 794185201.
  const double midnight = 794185201.0;  // 2026-03-03 00:00:01 in Berlin
  EXPECT_NEAR(timer->fireDate(), midnight, 1e-3);

  runMainUntil(midnight - 2);
  EXPECT_TRUE(tracker->paperCuts().empty());
  runMainUntil(midnight + 1);
  const platform::Array cuts = tracker->paperCuts();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0]["timestamp"], Value(timestampOf(kTestStartDate)));
  EXPECT_EQ(entryValues(cuts[0]), (std::map<std::string, std::int64_t>{{"app.actions", 1}}));
  EXPECT_EQ(valueOf("app.actions"), 0);
  // The new day starts when the timer fires, while the record above keeps the start of the day it
  // closes.
  EXPECT_NEAR(tracker->metricsTimeBase().timeIntervalSinceReferenceDate, midnight, 1e-3);
  EXPECT_TRUE(storedEntry().isData());  // saved after the papercut
  ASSERT_TRUE(tracker->automaticPapercutTimer());
  EXPECT_NEAR(tracker->automaticPapercutTimer()->fireDate(), midnight + kDay, 1e-3);
}

struct FireDateCase {
  const char* name;
  const char* zone;
  double now;
  double fireDate;
};

class QNMetricsTrackerFireDate : public metrics_testing::MetricsTest,
                                 public ::testing::WithParamInterface<FireDateCase> {};

// The timer fires one second after the next local midnight, whatever the
// length of the day.
TEST_P(QNMetricsTrackerFireDate, OneSecondPastTheNextLocalMidnight) {
  // Zone and time are set before scheduling, because the fire date depends on both.
  platform::Clock::setTimeZone(GetParam().zone);
  platform::Clock::setWallTime(GetParam().now);
  tracker->considerAutomaticPapercutWithSchedule(true);
  drainMainQueue();
  ASSERT_TRUE(tracker->automaticPapercutTimer());
  EXPECT_NEAR(tracker->automaticPapercutTimer()->fireDate(), GetParam().fireDate, 1e-3);
}

// Half a minute before midnight the wait is 30 + 1 = 31 s. Five seconds into a day of 25 hours it
// is 90000 - 5 + 1 = 89996 s; a day taken as 86400 s would have the timer fire an hour early, at
// 23:00:01 of the same day.
INSTANTIATE_TEST_SUITE_P(
    Zones, QNMetricsTrackerFireDate,
    ::testing::Values(
        FireDateCase{"BerlinHalfAMinuteBeforeMidnight", "Europe/Berlin", 794185170.0, 794185201.0},
        FireDateCase{"BerlinMorningBeforeA23HourDay", "Europe/Berlin", 796388400.0, 796431601.0},
        FireDateCase{"BerlinEveningBeforeA23HourDay", "Europe/Berlin", 796429800.0, 796431601.0},
        FireDateCase{"BerlinJustAfterMidnightOfA25HourDay", "Europe/Berlin", 814572005.0,
                     814662001.0},
        FireDateCase{"NewYorkEveningBeforeA23HourDay", "America/New_York", 794637000.0,
                     794638801.0},
        FireDateCase{"NewYorkJustAfterMidnightOfA25HourDay", "America/New_York", 815198405.0,
                     815288401.0}),
    [](const ::testing::TestParamInfo<FireDateCase>& info) { return info.param.name; });

// An evening timer before the day the clocks go forward must not skip that
// day: each day gets its own papercut.
TEST_F(QNMetricsTrackerPapercutTest, EachDayAroundA23HourDayGetsItsOwnPapercut) {
  platform::Clock::setTimeZone("Europe/Berlin");
  platform::Clock::setWallTime(796429800.0);  // 2026-03-28 23:30
  // A new tracker takes its time base from the clock just set. The one made by the fixture still
  // has kTestStartDate, so loading it would find a past day to close.
  tracker = QNMetricsTracker::create();
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->loadFromPreferences();
  drainMainQueue();

  runMainUntil(796431630.0);  // 2026-03-29 00:00:30, the day of 23 hours
  ASSERT_EQ(tracker->paperCuts().size(), 1u);
  tracker->updateMetricValue(2, "app.actions", std::nullopt, std::nullopt);
  // The day lasts 23 * 3600 = 82800 s, so the next midnight is 796431600 + 82800 = 796514400 and
  // the timer is due a second later. Waiting a fixed 86400 s would put it at 796518001, and the
  // second papercut would not be here yet.
  runMainUntil(796514430.0);  // 2026-03-30 00:00:30
  const platform::Array cuts = tracker->paperCuts();
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0]["timestamp"], Value(timestampOf(796429800.0)));
  EXPECT_EQ(cuts[1]["timestamp"], Value(timestampOf(796431601.0)));
  EXPECT_EQ(entryValues(cuts[1]), (std::map<std::string, std::int64_t>{{"app.actions", 2}}));
}

}  // namespace
