/*
 * Drives single QNMetric objects with no tracker around them. Time passes through advanceClock,
 * and computeMetric turns the usage time so far into whole seconds of the value. Table-driven
 * cases cover the timing and the reset, while single tests follow the compute block through its
 * phases and a metric through an archive and back. The tests use the value both as a counter and
 * as the place where usage seconds end up, so the order of waiting, computing and resetting
 * decides what they see.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QNKit/metrics/QNMetric.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::Value;
using platform::testing::advanceClock;

// ---- Usage timing ----

struct Step {
  // Stop and Compute ignore the seconds. A Start without them passes 0, which means timing with no
  // autostop.
  enum Op { Start, Stop, Wait, Compute } op;
  double seconds = 0;  // the autostop interval of Start, the time of Wait
};

// The value and the timing state are compared after one more computation at the end of the steps.
struct TimingCase {
  const char* name;
  std::vector<Step> steps;
  std::int64_t value;
  bool stillTiming;
};

class QNMetricUsageTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(QNMetricUsageTiming, CountsTheSecondsOfUse) {
  auto metric = QNMetric::initWithIdentifier("common.runtime", std::nullopt, std::nullopt);
  for (const Step& step : GetParam().steps) {
    switch (step.op) {
      case Step::Start:
        metric->startOrContinueUsageWithAutostopAfterInterval(step.seconds);
        break;
      case Step::Stop:
        metric->stopUsage();
        break;
      case Step::Wait:
        advanceClock(step.seconds);
        break;
      case Step::Compute:
        metric->computeMetric();
        break;
    }
  }
  // The cases are judged after this computation: 10.5 seconds of use become 10, and the half
  // second is not kept as uncommitted time.
  metric->computeMetric();
  EXPECT_EQ(metric->value(), GetParam().value);
  EXPECT_EQ(metric->startedUsageTimeInterval() > 0, GetParam().stillTiming);
  EXPECT_EQ(metric->uncommittedUsageTime(), 0);
}

// In ContinuingMovesTheAutostopPoint the first start would end at second 30. The second start, at
// second 20, moves the end to 20 + 30 = 50, so the wait until second 120 counts 50. In
// EachComputationDropsItsFraction two spans of 1.5 seconds give 1 + 1 = 2, where a single
// computation would have given 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricUsageTiming,
    ::testing::Values(
        TimingCase{"WholeSecondsWithoutAutostop", {{Step::Start}, {Step::Wait, 10.5}}, 10, true},
        TimingCase{"AutostopEndsTheTiming", {{Step::Start, 30}, {Step::Wait, 100}}, 30, false},
        TimingCase{"ContinuingMovesTheAutostopPoint",
                   {{Step::Start, 30}, {Step::Wait, 20}, {Step::Start, 30}, {Step::Wait, 100}},
                   50,
                   false},
        TimingCase{"StopEndsTheTiming",
                   {{Step::Start}, {Step::Wait, 5}, {Step::Stop}, {Step::Wait, 100}},
                   5,
                   false},
        TimingCase{"StopAfterTheAutostopAddsNothing",
                   {{Step::Start, 10}, {Step::Wait, 15}, {Step::Stop}, {Step::Wait, 5}},
                   10,
                   false},
        // Each computation drops the fraction of a second it found.
        TimingCase{"EachComputationDropsItsFraction",
                   {{Step::Start}, {Step::Wait, 1.5}, {Step::Compute}, {Step::Wait, 1.5}},
                   2,
                   true},
        TimingCase{"NotStartedCountsNothing", {{Step::Wait, 60}, {Step::Stop}}, 0, false}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

// ---- Compute block ----

TEST(QNMetric, ComputeBlockPhasesSeeTheCommittedUsageTimeAndMaySetTheValue) {
  auto metric = QNMetric::init();
  std::vector<int> phases;
  std::int64_t valueSeenInPhase1 = -1;
  // The block captures this test's locals by reference, so it must not run once the body has
  // returned.
  metric->setComputeMetricBlock([&](QNMetric& m, int phase) {
    phases.push_back(phase);
    // The three seconds are already in the value here, and what the block sets stays: it sees 3
    // and leaves 42.
    if (phase == QNMetric::kComputePhaseComputed) {
      valueSeenInPhase1 = m.value();
      m.setValue(42);
    }
    return true;
  });
  // Setting a block calls it at once with phase 0, before anything is computed.
  EXPECT_EQ(phases, std::vector<int>({0}));
  metric->startOrContinueUsageWithAutostopAfterInterval(0);
  advanceClock(3);
  metric->computeMetric();
  EXPECT_EQ(valueSeenInPhase1, 3);
  EXPECT_EQ(metric->value(), 42);
  // The reset makes the last of the three calls, with phase 2.
  metric->resetMetric();
  EXPECT_EQ(phases, std::vector<int>({0, 1, 2}));
  // Taking the block away makes no further call to it, so the count stays at three.
  metric->setComputeMetricBlock(nullptr);
  EXPECT_EQ(phases.size(), 3u);
}

// Two independent choices meet here: needsPersistentStorage decides whether the value is zeroed,
// and the block's answer decides whether the metric data is emptied.
struct ResetCase {
  const char* name;
  bool needsPersistentStorage;
  enum { NoBlock, AnswersYes, AnswersNo } block;
  std::int64_t value;
  bool metricDataEmptied;
};

class QNMetricReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(QNMetricReset, ZeroesCountersAndEmptiesMetricDataWhenAllowed) {
  const ResetCase& c = GetParam();
  auto metric = QNMetric::init();
  metric->setValue(5);
  metric->setNeedsPersistentStorage(c.needsPersistentStorage);
  metric->setMetricData(Value::dictionary({{"seen", 3}}));
  if (c.block != ResetCase::NoBlock) {
    const bool answer = c.block == ResetCase::AnswersYes;
    // The block gives the same answer in whatever phase it is called, including the call made
    // while it is being set.
    metric->setComputeMetricBlock([answer](QNMetric&, int) { return answer; });
  }
  metric->resetMetric();
  EXPECT_EQ(metric->value(), c.value);
  EXPECT_EQ(metric->metricData(),
            c.metricDataEmptied ? Value(platform::Dictionary{}) : Value::dictionary({{"seen", 3}}));
}

// Having no block works like a yes. A refusal protects the data alone: the counter still goes from
// 5 to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNMetricReset,
    ::testing::Values(ResetCase{"CounterWithoutBlock", true, ResetCase::NoBlock, 0, true},
                      ResetCase{"CounterBlockAllows", true, ResetCase::AnswersYes, 0, true},
                      ResetCase{"CounterBlockRefuses", true, ResetCase::AnswersNo, 0, false},
                      ResetCase{"FixedValueKeepsItsValue", false, ResetCase::NoBlock, 5, true}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

// The value is signed and not held at zero: 3 - 5 gives -2, which still counts as something to
// submit. metricIsTrue overwrites instead of adding, or the result would be -1.
TEST(QNMetric, UpdatesAddAndMetricIsTrueSetsOne) {
  auto metric = QNMetric::init();
  EXPECT_FALSE(metric->shouldSubmitMetric());
  metric->updateValue(3);
  metric->updateValue(-5);
  EXPECT_EQ(metric->value(), -2);
  EXPECT_TRUE(metric->shouldSubmitMetric());
  metric->metricIsTrue();
  EXPECT_EQ(metric->value(), 1);
}

// ---- Archiving ----

TEST(QNMetric, ArchivingCarriesTheIdentityDataAndValueWithTheUsageSoFar) {
  auto metric = QNMetric::initWithIdentifier("app.actions", "mouseWheel.left", std::nullopt);
  metric->setMetricData(Value::dictionary({{"k", "v"}}));
  metric->setValue(4);
  // This and the next two settings differ from what a decoded metric has, so the checks at the end
  // can tell that they were not archived.
  metric->setNeedsPersistentStorage(false);
  metric->setSubmissionFrequency(3600);
  metric->setComputeMetricBlock([](QNMetric&, int) { return true; });
  metric->startOrContinueUsageWithAutostopAfterInterval(0);
  advanceClock(7);

  // Archiving computes the metric first, which changes the original as well: 4 + 7 seconds = 11.
  const auto data = platform::KeyedArchiver::archivedData(Value(metric), nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(metric->value(), 11);
  const auto decoded = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNMetric"}, nullptr);
  ASSERT_TRUE(decoded);
  auto copy = decoded->asObject<QNMetric>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->identifier(), "app.actions");
  EXPECT_EQ(copy->primary(), "mouseWheel.left");
  EXPECT_EQ(copy->secondary(), std::nullopt);
  EXPECT_EQ(copy->metricData(), Value::dictionary({{"k", "v"}}));
  EXPECT_EQ(copy->value(), 11);
  // Nothing else survives.
  EXPECT_TRUE(copy->needsPersistentStorage());
  EXPECT_EQ(copy->submissionFrequency(), 0);
  EXPECT_FALSE(copy->computeMetricBlock());
  // The original was still being timed when it was archived, but the copy starts out idle.
  EXPECT_EQ(copy->startedUsageTimeInterval(), 0);
}

// Writes a "QNMetric" record without an identifier.
class RecordWithoutIdentifier : public platform::Object, public platform::Coding {
 public:
  // Borrows the archived name of QNMetric, so that the record is decoded as one although another
  // class wrote it.
  std::string archiveClassName() const override { return "QNMetric"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeInt64(3, "value");
  }
};

TEST(QNMetric, ARecordWithoutIdentifierDoesNotDecode) {
  // No QNMetric is created in this test, so the class is registered by hand before its name has to
  // be resolved.
  QNMetric::registerArchiveClass();
  const auto data = platform::KeyedArchiver::archivedData(
      Value(std::make_shared<RecordWithoutIdentifier>()), nullptr);
  ASSERT_TRUE(data);
  platform::Error error;
  // Decoding gives no object at all, rather than a metric with an empty identifier.
  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(*data, {"QNMetric"}, &error));
}

}  // namespace
