/*
 * Checks the registry of a QNMetricsTracker and the calls that feed it. A metric is found by its
 * identifier, primary and secondary, joined into one key. Updates, fixed values and usage timing
 * are queued, so the tests settle the queue before they read results, while metricForIdentifier()
 * and addMetric() give their result at once. Further tests cover opting out through the user
 * defaults, keys worked out from rule expressions, the system identifier and the values a new
 * tracker starts with.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "QNKit/RuleChecker/QNRuleChecker.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/metrics/MetricsFixtures.h"

namespace {

using QNMetricsTrackerTest = metrics_testing::MetricsTest;
using platform::Value;

struct IdentityCase {
  const char* identifier;
  std::optional<std::string> primary;
  std::optional<std::string> secondary;
  const char* key;
};

class QNMetricsTrackerRegistryKey : public ::testing::TestWithParam<IdentityCase> {};

// An absent part keeps its braces. Otherwise a secondary without a primary could give the same key
// as a primary alone: {common.osversion}-{}-{10.14.6} stays apart from
// {common.osversion}-{10.14.6}-{}.
TEST_P(QNMetricsTrackerRegistryKey, AbsentPartsAreEmpty) {
  const IdentityCase& c = GetParam();
  EXPECT_EQ(QNMetricsTracker::_unifiedIDForIdentifier(c.identifier, c.primary, c.secondary), c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Identities, QNMetricsTrackerRegistryKey,
    ::testing::Values(IdentityCase{"app.actions", "mouseWheel.left", "previousSpace",
                                   "{app.actions}-{mouseWheel.left}-{previousSpace}"},
                      IdentityCase{"common.launches", std::nullopt, std::nullopt,
                                   "{common.launches}-{}-{}"},
                      IdentityCase{"common.osversion", std::nullopt, "10.14.6",
                                   "{common.osversion}-{}-{10.14.6}"}));

// The first update of an identity registers its counter and later ones add to it: 1 + 1 = 2, and 5
// - 2 = 3, so an amount may be negative. The two secondaries make two metrics.
TEST_F(QNMetricsTrackerTest, UpdatesOfOneIdentityAddUpInOneNewCounter) {
  tracker->updateMetricValue(1, "app.actions", "mouseWheel.left", "previousSpace");
  tracker->updateMetricValue(1, "app.actions", "mouseWheel.left", "previousSpace");
  tracker->updateMetricValue(5, "app.actions", "mouseWheel.left", "nextSpace");
  tracker->updateMetricValue(-2, "app.actions", "mouseWheel.left", "nextSpace");
  settle();
  ASSERT_EQ(tracker->metrics().size(), 2u);
  std::string key;
  auto metric =
      tracker->_findMetricForIdentifier("app.actions", "mouseWheel.left", "previousSpace", &key);
  ASSERT_TRUE(metric);
  EXPECT_EQ(key, "{app.actions}-{mouseWheel.left}-{previousSpace}");
  EXPECT_EQ(metric->value(), 2);
  // A counter made by an update is kept in the stored state and has no waiting time between
  // submissions, unlike a fixed value with its 86400 s.
  EXPECT_TRUE(metric->needsPersistentStorage());
  EXPECT_EQ(metric->submissionFrequency(), 0);
  EXPECT_EQ(valueOf("app.actions", "mouseWheel.left", "nextSpace"), 3);
}

TEST_F(QNMetricsTrackerTest, SettlingWaitsForEveryUpdateQueuedFromAnyThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 250; ++i)
        tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
    });
  }
  // The threads are joined first, so that the 4 * 250 = 1000 updates are queued before the wait
  // begins.
  for (auto& thread : threads) thread.join();
  // -1 cannot be a count here, so it would show that the block did not run. The value is read
  // right after the call, which therefore has to run the block before it returns.
  std::int64_t seen = -1;
  tracker->settleOutstandingOperationsWithOperationSync([&] { seen = valueOf("app.actions"); });
  EXPECT_EQ(seen, 1000);
}

TEST_F(QNMetricsTrackerTest, WhileOptedOutTheQueuedUpdatesAreDropped) {
  // Without a settle() these 2 may still be queued when the setting changes; they have to be gone
  // either way.
  tracker->updateMetricValue(2, "app.actions", std::nullopt, std::nullopt);
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setBool(true, kQNMetricsPreferencesDisabledKey);
  tracker->setSettingsUserDefaults(defaults);
  EXPECT_FALSE(tracker->enabled());
  EXPECT_EQ(tracker->settingsUserDefaults(), defaults);

  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->setFixedValue(1, "common.osversion", std::nullopt, std::nullopt);
  tracker->startOrContinueUsageWithAutostopAfterInterval(0, "common.runtime", std::nullopt,
                                                         std::nullopt);
  settle();
  // Opting out discards the counts made so far: none of it is ever sent.
  EXPECT_EQ(valueOf("app.actions"), 0);
  // The one metric is accounted for by app.actions from before; the calls made while opted out
  // registered nothing for common.osversion and common.runtime.
  EXPECT_EQ(tracker->metrics().size(), 1u);

  defaults->removeObjectForKey(kQNMetricsPreferencesDisabledKey);
  tracker->setSettingsUserDefaults(defaults);
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  settle();
  // 1 and not 4: neither the 2 from before nor the 1 made while opted out comes back.
  EXPECT_EQ(valueOf("app.actions"), 1);
}

TEST_F(QNMetricsTrackerTest, QueuedUsageTimingStartsAndStops) {
  tracker->startOrContinueUsageWithAutostopAfterInterval(0, "common.network", "online",
                                                         std::nullopt);
  // The start has to be carried out before the clock moves, or less than the 90 s could be
  // measured.
  settle();
  platform::testing::advanceClock(90);
  tracker->stopUsageForIdentifier("common.network", "online", std::nullopt);
  settle();
  auto metric = tracker->_findMetricForIdentifier("common.network", "online", std::nullopt);
  ASSERT_TRUE(metric);
  metric->computeMetric();
  EXPECT_EQ(metric->value(), 90);
  EXPECT_EQ(metric->startedUsageTimeInterval(), 0);
}

TEST_F(QNMetricsTrackerTest, TheRegistryRefusesNothingAndTakenIdentities) {
  EXPECT_FALSE(tracker->addMetric(nullptr));
  auto first = QNMetric::initWithIdentifier("app.actions", std::nullopt, std::nullopt);
  // Same identity, different object: the registry goes by identity when it adds and by object when
  // it removes.
  auto twin = QNMetric::initWithIdentifier("app.actions", std::nullopt, std::nullopt);
  EXPECT_TRUE(tracker->addMetric(first));
  EXPECT_FALSE(tracker->addMetric(twin));
  EXPECT_EQ(tracker->metricForIdentifier("app.actions", std::nullopt, std::nullopt), first);

  // Removing an object that is not registered leaves its twin in place.
  tracker->removeMetric(twin);
  EXPECT_EQ(tracker->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt), first);
  tracker->removeMetric(first);
  EXPECT_FALSE(tracker->_findMetricForIdentifier("app.actions", std::nullopt, std::nullopt));
  EXPECT_TRUE(tracker->metrics().empty());
}

TEST_F(QNMetricsTrackerTest, FixedValuesAndComputedMetrics) {
  // The identity first exists as a counter at 4. Giving it a fixed value makes its one metric a
  // fixed one: 1 replaces the 4 instead of raising it to 5, and the metric is no longer stored and
  // has a submission frequency of 86400 s.
  tracker->updateMetricValue(4, "common.osversion", "10.14", "10.14.6");
  settle();
  auto fixed =
      tracker->metricForIdentifier("common.osversion", "10.14", "10.14.6", std::int64_t{1});
  EXPECT_EQ(fixed->value(), 1);
  EXPECT_FALSE(fixed->needsPersistentStorage());
  EXPECT_EQ(fixed->submissionFrequency(), 86400);
  EXPECT_EQ(tracker->metrics().size(), 1u);

  std::vector<int> phases;
  auto computed = tracker->metricForIdentifier(
      "common.monthlyActive", std::nullopt, std::nullopt,
      [&phases](QNMetric&, int phase) {
        phases.push_back(phase);
        return false;
      },
      false);
  // The block has run once, with phase 0, by the time metricForIdentifier() returns.
  EXPECT_EQ(phases, std::vector<int>({0}));
  EXPECT_FALSE(computed->needsPersistentStorage());
}

TEST_F(QNMetricsTrackerTest, SetFixedValueIsQueued) {
  tracker->setFixedValue(7, "common.displaycount", "2", std::nullopt);
  // The metric is made by the queued operation, so the lookup has to wait for it.
  settle();
  auto metric = tracker->_findMetricForIdentifier("common.displaycount", "2", std::nullopt);
  ASSERT_TRUE(metric);
  EXPECT_EQ(metric->value(), 7);
  EXPECT_FALSE(metric->needsPersistentStorage());
}

struct AttributeCase {
  const char* name;
  Value attributes;
  std::optional<std::string> primary;
  std::optional<std::string> secondary;
};

// The rule checker is a shared object, so its values are saved before the test puts in its own and
// put back afterwards; later tests would otherwise evaluate against them. The base class is set up
// first and torn down last.
class QNMetricsTrackerAttributes : public QNMetricsTrackerTest,
                                   public ::testing::WithParamInterface<AttributeCase> {
 protected:
  void SetUp() override {
    QNMetricsTrackerTest::SetUp();
    checker_ = QNRuleChecker::sharedChecker();
    savedValues_ = checker_->kvoValues();
    checker_->setKvoValues(
        Value::dictionary({{"metricsTest.model", "Model 7"}, {"metricsTest.cores", 8}}));
  }
  void TearDown() override {
    checker_->setKvoValues(savedValues_);
    QNMetricsTrackerTest::TearDown();
  }

  std::shared_ptr<QNRuleChecker> checker_;
  Value savedValues_;
};

// A key comes from its value or, failing that, from its expression evaluated by the rule checker.
// The result becomes part of the identity: the last lookup finds the metric under "Model 7", not
// under the text of the expression.
TEST_P(QNMetricsTrackerAttributes, NameTheKeysByValueOrRuleExpression) {
  const AttributeCase& c = GetParam();
  auto metric = tracker->metricForIdentifier("common.hwmodel", c.attributes, 1);
  EXPECT_EQ(metric->primary(), c.primary);
  EXPECT_EQ(metric->secondary(), c.secondary);
  EXPECT_EQ(metric->value(), 1);
  EXPECT_FALSE(metric->needsPersistentStorage());
  EXPECT_EQ(tracker->_findMetricForIdentifier("common.hwmodel", c.primary, c.secondary), metric);
}

// A number is turned into text, 8 into "8". An expression without a result leaves its key absent
// and does not stop the metric from being made.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricsTrackerAttributes,
    ::testing::Values(
        AttributeCase{"Values",
                      Value::dictionary({{"primaryValue", "Mac"}, {"secondaryValue", "Mac1,1"}}),
                      "Mac", "Mac1,1"},
        AttributeCase{"Expressions",
                      Value::dictionary({{"primaryExpression", "metricsTest.model"},
                                         {"secondaryExpression", "metricsTest.cores"}}),
                      "Model 7", "8"},
        AttributeCase{"ValueWinsOverExpression",
                      Value::dictionary({{"primaryValue", "Mac"},
                                         {"primaryExpression", "metricsTest.model"}}),
                      "Mac", std::nullopt},
        AttributeCase{"UnknownExpressionLeavesTheKeyOut",
                      Value::dictionary({{"primaryExpression", "metricsTest.unknown"}}),
                      std::nullopt, std::nullopt},
        AttributeCase{"NoAttributes", Value(), std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

TEST_F(QNMetricsTrackerTest, TheSystemIdentifierIsMadeOnceAndKeptForThisHost) {
  const std::string domain = metrics_testing::kApplicationID;
  // Setting an empty Value removes the identifier for this host, so the next call has to make one.
  platform::PreferenceDomains::setValueForKey("MetricsRandomSystemID", Value(), domain,
                                              platform::PreferencesHost::Current);
  const std::string made = QNMetricsTracker::systemID();
  // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(QNMetricsTracker::systemID(), made);
  EXPECT_EQ(platform::PreferenceDomains::valueForKey("MetricsRandomSystemID", domain,
                                                     platform::PreferencesHost::Current),
            Value(made));
  // The lookup without a host finds nothing, so the identifier is kept for the current host and
  // not in the settings shared between hosts.
  EXPECT_TRUE(platform::PreferenceDomains::valueForKey("MetricsRandomSystemID", domain).isNone());
}

// create() alone schedules nothing: the time base still equals the origin, and there is no
// papercut timer yet.
TEST_F(QNMetricsTrackerTest, InitialValues) {
  EXPECT_TRUE(tracker->enabled());
  EXPECT_EQ(tracker->channel(), "default");
  EXPECT_EQ(tracker->metricsTimeBase(), tracker->metricsOriginTime());
  EXPECT_EQ(tracker->metricsOriginTime(), platform::Date{platform::testing::kTestStartDate});
  ASSERT_TRUE(tracker->metricsPostURL());
  EXPECT_EQ(tracker->metricsPostURL()->absoluteString(),
            "https://metrics.quenlark.com/app/catalog/metrics/post");
  EXPECT_EQ(tracker->userData(), Value(platform::Dictionary{}));
  EXPECT_EQ(tracker->userDefaults(), platform::UserDefaults::standardUserDefaults());
  EXPECT_FALSE(tracker->autoSubmissionEnabled());
  EXPECT_FALSE(tracker->lastAutoSubmissionDate());
  EXPECT_FALSE(tracker->automaticPapercutTimer());
}

// The tracker of the fixture is a separate object, so what a test does to it does not go through
// the shared one.
TEST_F(QNMetricsTrackerTest, TheSharedTrackerIsOneObject) {
  auto shared = QNMetricsTracker::sharedMetricsTracker();
  EXPECT_EQ(QNMetricsTracker::sharedMetricsTracker(), shared);
  EXPECT_NE(shared, tracker);
}

}  // namespace
