/*
 * Checks that the state of a QNMetricsTracker survives being archived, restored and kept in the
 * user defaults. A typical test fills one tracker, stores it as data or in the "Metrics" default,
 * and reads it back into a second one made by create(), so that what it finds there comes from the
 * store. A state from an earlier day is closed by a papercut as it is restored. Data that cannot
 * be decoded is refused and leaves the tracker as it was, while single missing entries take
 * defaults.
 */
#include <gtest/gtest.h>

#include "QNKit/Kernel/QNKVStore.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/metrics/MetricsFixtures.h"

namespace {

using QNMetricsTrackerStorageTest = metrics_testing::MetricsTest;
using metrics_testing::entryValues;
using metrics_testing::kSystemID;
using platform::Date;
using platform::Value;
using platform::testing::advanceClock;
using platform::testing::drainMainQueue;
using platform::testing::kTestStartDate;

using metrics_testing::kDay;
using metrics_testing::kHour;
using metrics_testing::timestampOf;

using Values = std::map<std::string, std::int64_t>;

// Counters, a fixed value, running usage time, a papercut, free data and a
// submission date.
void fill(QNMetricsTracker& tracker) {
  // The papercut between the two updates splits the counter: 3 goes into the stored record and 4
  // stays in the live counter, so a test can tell them apart. It also gives the fixed value a last
  // papercut date. Usage timing starts afterwards, so the first record has no runtime.
  tracker.metricForIdentifier("app.actions", "mouseWheel.left", std::nullopt)->updateValue(3);
  tracker.metricForIdentifier("common.osversion", std::nullopt, std::nullopt, std::int64_t{1});
  tracker.makePaperCutWithTimestamp(tracker.metricsTimeBase());
  tracker.metricForIdentifier("app.actions", "mouseWheel.left", std::nullopt)->updateValue(4);
  tracker.metricForIdentifier("common.runtime", std::nullopt, std::nullopt)
      ->startOrContinueUsageWithAutostopAfterInterval(0);
  tracker.setUserData(Value::dictionary({{"note", "kept"}}));
  tracker.setLastAutoSubmissionDate(Date{kTestStartDate - kDay});
}

TEST_F(QNMetricsTrackerStorageTest, StoreAndRestoreOnTheSameDay) {
  fill(*tracker);
  advanceClock(kHour);
  const auto data = tracker->storeAsData();
  ASSERT_TRUE(data);

  // Created an hour after the first tracker, with a time base and origin of its own. That both
  // come out as the dates of the first one shows that they were taken from the data.
  auto restored = QNMetricsTracker::create();
  ASSERT_TRUE(restored->restoreFromData(data));
  EXPECT_EQ(restored->metricsTimeBase(), tracker->metricsTimeBase());
  EXPECT_EQ(restored->metricsOriginTime(), Date{kTestStartDate});
  EXPECT_EQ(restored->userData(), Value::dictionary({{"note", "kept"}}));
  EXPECT_EQ(restored->paperCuts(), tracker->paperCuts());
  EXPECT_EQ(restored->lastPaperCutDateByMetricID(), tracker->lastPaperCutDateByMetricID());
  EXPECT_EQ(restored->lastAutoSubmissionDate(), std::optional<Date>(Date{kTestStartDate - kDay}));
  // Counters come back with the usage time measured up to the store; fixed
  // values are not stored.
  ASSERT_EQ(restored->metrics().size(), 2u);
  EXPECT_EQ(
      restored->_findMetricForIdentifier("app.actions", "mouseWheel.left", std::nullopt)->value(),
      4);
  EXPECT_EQ(
      restored->_findMetricForIdentifier("common.runtime", std::nullopt, std::nullopt)->value(),
      3600);
  EXPECT_FALSE(restored->_findMetricForIdentifier("common.osversion", std::nullopt, std::nullopt));
  // Storing neither reset nor stopped anything.
  EXPECT_EQ(valueOf("app.actions", "mouseWheel.left"), 4);
  EXPECT_GT(tracker->_findMetricForIdentifier("common.runtime", std::nullopt, std::nullopt)
                ->startedUsageTimeInterval(),
            0);
}

// There is no settle() before the store: storeAsData() itself has to wait for the 50 updates, or
// the copy could hold fewer.
TEST_F(QNMetricsTrackerStorageTest, StoringWaitsForEveryQueuedUpdate) {
  for (int i = 0; i < 50; ++i)
    tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  auto restored = QNMetricsTracker::create();
  ASSERT_TRUE(restored->restoreFromData(tracker->storeAsData()));
  EXPECT_EQ(restored->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt)->value(),
            50);
}

TEST_F(QNMetricsTrackerStorageTest, AnArchiveWithoutSubmissionDateLeavesItEmpty) {
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  auto restored = QNMetricsTracker::create();
  // The restore has to clear this date. An archive without the entry means that there was no
  // submission, not that the current date stays.
  restored->setLastAutoSubmissionDate(Date{1});
  ASSERT_TRUE(restored->restoreFromData(tracker->storeAsData()));
  EXPECT_FALSE(restored->lastAutoSubmissionDate());
}

TEST_F(QNMetricsTrackerStorageTest, RestoringOnALaterDayClosesTheSavedDay) {
  fill(*tracker);
  advanceClock(kHour);
  const Date savedTimeBase = tracker->metricsTimeBase();
  const auto data = tracker->storeAsData();

  advanceClock(kDay);
  auto restored = QNMetricsTracker::create();
  ASSERT_TRUE(restored->restoreFromData(data));
  const platform::Array cuts = restored->paperCuts();
  ASSERT_EQ(cuts.size(), 2u);
  // The counts at the save close the day they were made on.
  EXPECT_EQ(cuts[1]["timestamp"], Value(timestampOf(savedTimeBase.timeIntervalSinceReferenceDate)));
  // The runtime is the 3600 s measured up to the save; the 24 hours between save and restore are
  // not counted as use. The fixed value is absent because it was not stored.
  EXPECT_EQ(entryValues(cuts[1]),
            (Values{{"app.actions/mouseWheel.left", 4}, {"common.runtime", 3600}}));
  // The counters start again from 0 today.
  EXPECT_EQ(
      restored->_findMetricForIdentifier("app.actions", "mouseWheel.left", std::nullopt)->value(),
      0);
  EXPECT_EQ(
      restored->_findMetricForIdentifier("common.runtime", std::nullopt, std::nullopt)->value(), 0);
  EXPECT_EQ(restored->metricsTimeBase(), Date{platform::Clock::now()});
  // ... and the new state is saved.
  EXPECT_TRUE(storedEntry().isNone());
  // The save is left to the main queue, so the entry appears with the draining and not with the
  // restore itself.
  drainMainQueue();
  EXPECT_TRUE(storedEntry().isData());
}

// A metric already in the registry wins over the stored one: the value stays 2, neither replaced
// by 5 nor raised to 7, and the pointer held by the caller is still the registered object.
TEST_F(QNMetricsTrackerStorageTest, RestoringKeepsAMetricRegisteredBefore) {
  tracker->updateMetricValue(5, "app.actions", std::nullopt, std::nullopt);
  const auto data = tracker->storeAsData();
  auto restored = QNMetricsTracker::create();
  auto early = restored->metricForIdentifier("app.actions", std::nullopt, std::nullopt);
  early->updateValue(2);
  ASSERT_TRUE(restored->restoreFromData(data));
  EXPECT_EQ(restored->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt), early);
  EXPECT_EQ(early->value(), 2);
  EXPECT_EQ(restored->metrics().size(), 1u);
}

struct DamagedCase {
  const char* name;
  // A function and not a value, so the data is built when the test calls it. An empty optional is
  // a case of its own.
  std::optional<platform::Data> (*data)();
};

// Archives a root of any shape, for cases that are proper archives with the wrong content.
std::optional<platform::Data> archiveOf(const Value& root) {
  return platform::KeyedArchiver::archivedData(root, nullptr);
}

class QNMetricsTrackerDamagedState : public metrics_testing::MetricsTest,
                                     public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(QNMetricsTrackerDamagedState, IsRefusedAndChangesNothing) {
  // The tracker gets a settled count first, so a restore that cleared or added something before it
  // failed would show.
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  settle();
  EXPECT_FALSE(tracker->restoreFromData(GetParam().data()));
  EXPECT_EQ(valueOf("app.actions"), 1);
  EXPECT_EQ(tracker->metrics().size(), 1u);
  EXPECT_TRUE(tracker->paperCuts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricsTrackerDamagedState,
    ::testing::Values(
        DamagedCase{"NoData", [] { return std::optional<platform::Data>(); }},
        DamagedCase{"NotAnArchive",
                    [] {
                      return std::optional<platform::Data>(platform::Data{1, 2, 3, 4});
                    }},
        DamagedCase{"Truncated",
                    [] {
                      // Both entries are well formed, so that the refusal comes from the cut to
                      // half the bytes.
                      auto data = archiveOf(Value::dictionary(
                          {{"TimeBase", Date{1}}, {"PaperCuts", Value::array({})}}));
                      data->resize(data->size() / 2);
                      return data;
                    }},
        DamagedCase{"NotADictionary", [] { return archiveOf(Value::array({"TimeBase"})); }},
        // Only the classes a state can hold are decoded.
        DamagedCase{"ForeignClass",
                    [] {
                      // The foreign object sits inside an array next to a good TimeBase; it makes
                      // the whole state unusable and not just its own entry.
                      return archiveOf(
                          Value::dictionary({{"TimeBase", Date{1}},
                                             {"Data", Value::array({Value(QNKVStore::init())})}}));
                    }}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST_F(QNMetricsTrackerStorageTest, MissingEntriesTakeTheirDefaults) {
  // Moving the clock makes the present differ from the dates the tracker was created with, so the
  // restore has to have set them anew. A Storage entry of the wrong type counts as missing and
  // does not make the restore fail.
  advanceClock(kHour);
  ASSERT_TRUE(
      tracker->restoreFromData(archiveOf(Value::dictionary({{"Storage", "not a dictionary"}}))));
  EXPECT_EQ(tracker->metricsTimeBase(), Date{platform::Clock::now()});
  EXPECT_EQ(tracker->metricsOriginTime(), Date{platform::Clock::now()});
  EXPECT_EQ(tracker->userData(), Value(platform::Dictionary{}));
  EXPECT_TRUE(tracker->paperCuts().empty());
  EXPECT_TRUE(tracker->lastPaperCutDateByMetricID().empty());
}

// ---- Loading and saving ----

TEST_F(QNMetricsTrackerStorageTest, SavingKeepsTheEntriesOfOtherSystems) {
  // The "Metrics" default is one dictionary with entries keyed by system ID. Saving has to replace
  // its own entry in it; writing a new dictionary would lose the counts of the other systems.
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setObject(Value::dictionary({{"OTHER-SYSTEM", platform::Data{1, 2, 3}}}), "Metrics");
  tracker->updateMetricValue(6, "app.actions", std::nullopt, std::nullopt);
  tracker->saveToPreferences();
  const Value stored = defaults->dictionaryForKey("Metrics");
  EXPECT_EQ(stored["OTHER-SYSTEM"], Value(platform::Data{1, 2, 3}));
  ASSERT_TRUE(stored[kSystemID].isData());

  auto loaded = QNMetricsTracker::create();
  loaded->loadFromPreferences();
  EXPECT_EQ(loaded->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt)->value(),
            6);
}

struct StoredValueCase {
  const char* name;
  Value metrics;  // the "Metrics" default
};

class QNMetricsTrackerUnusableStoredState : public metrics_testing::MetricsTest,
                                            public ::testing::WithParamInterface<StoredValueCase> {
};

// Whatever was stored, loading starts afresh and the next save writes a
// fresh entry for this system.
TEST_P(QNMetricsTrackerUnusableStoredState, IsIgnoredAndReplacedAtTheNextSave) {
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setObject(GetParam().metrics, "Metrics");
  tracker->loadFromPreferences();
  // The load leaves the tracker as it was created: no metrics, and the time base still at the
  // start.
  EXPECT_TRUE(tracker->metrics().empty());
  EXPECT_EQ(tracker->metricsTimeBase(), Date{kTestStartDate});
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->saveToPreferences();
  auto loaded = QNMetricsTracker::create();
  loaded->loadFromPreferences();
  EXPECT_EQ(loaded->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt)->value(),
            1);
}

// The cases fail at different steps: the default is no dictionary, the entry is no data, or the
// data cannot be decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricsTrackerUnusableStoredState,
    ::testing::Values(StoredValueCase{"NotADictionary", Value("Metrics")},
                      StoredValueCase{"EntryIsNoData", Value::dictionary({{kSystemID, "data"}})},
                      StoredValueCase{"EntryIsDamaged",
                                      Value::dictionary({{kSystemID, platform::Data{9, 9, 9}}})}),
    [](const ::testing::TestParamInfo<StoredValueCase>& info) { return info.param.name; });

TEST_F(QNMetricsTrackerStorageTest, TheSharedTrackerLoadsAndSavesWhenTheApplicationTerminates) {
  tracker->updateMetricValue(2, "app.actions", std::nullopt, std::nullopt);
  // Saved before the test asks for the shared tracker, because that one is expected to come back
  // with the stored state loaded.
  tracker->saveToPreferences();

  auto shared = QNMetricsTracker::sharedMetricsTracker();
  ASSERT_TRUE(shared->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt));
  shared->updateMetricValue(3, "app.actions", std::nullopt, std::nullopt);
  // Terminating makes the shared tracker save, with its queued update included: 2 + 3 gives the 5
  // read below. The call returns here, so the test can go on.
  platform::Application::sharedApplication()->terminate(nullptr);

  auto loaded = QNMetricsTracker::create();
  loaded->loadFromPreferences();
  EXPECT_EQ(loaded->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt)->value(),
            5);
}

}  // namespace
