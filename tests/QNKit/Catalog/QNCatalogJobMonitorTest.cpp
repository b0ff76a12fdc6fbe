#include "QNKit/Catalog/QNCatalogJobMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalogJob.h"
#include "platform/core/Error.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::testing::advanceClock;

struct Report {
  int code;
  double progress;
  std::optional<std::string> message;
};

class QNCatalogJobMonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<QNCatalogJobMonitor> monitor = std::make_shared<QNCatalogJobMonitor>();
  std::vector<Report> reports;

  void SetUp() override {
    monitor->setReporterBlock([this](QNCatalogJobMonitor& m, int code) {
      reports.push_back({code, m.progress(), m.progressMessage()});
    });
  }

  std::shared_ptr<QNCatalogJob> addJob(double weight, double progress = 0) {
    auto job = QNCatalogJob::job();
    job->setProgressWeight(weight);
    job->setProgress(progress);
    auto jobs = monitor->observedJobs();
    jobs.push_back(job);
    monitor->setObservedJobs(jobs);
    return job;
  }

  std::vector<int> codes() const {
    std::vector<int> result;
    for (const Report& report : reports) result.push_back(report.code);
    return result;
  }
  // Activates and forgets what activation reported.
  void activate() {
    monitor->setActive(true);
    reports.clear();
  }
};

// The weighted mean when every job has a weight, the plain mean when one has
// none, mapped into the window; no jobs: the window's start.
TEST_F(QNCatalogJobMonitorTest, FoldsTheMeanProgressIntoTheWindow) {
  struct Case {
    std::vector<double> weights, progresses;
    double min, max, expected;
  };
  for (const Case& c :
       {Case{{100, 300}, {1, 0}, 0, 0.7, 0.175}, Case{{100, 0}, {1, 0}, 0, 0.7, 0.35},
        Case{{}, {}, 0.3, 0.9, 0.3}, Case{{1, 3}, {0.5, 1}, 0.7, 1, 0.7 + 0.3 * 0.875},
        Case{{-1, 1}, {1, 0}, 0, 1, 0.5}}) {
    monitor = std::make_shared<QNCatalogJobMonitor>();
    monitor->setMinProgress(c.min);
    monitor->setMaxProgress(c.max);
    for (std::size_t i = 0; i < c.weights.size(); ++i) addJob(c.weights[i], c.progresses[i]);
    monitor->recomputeProgress();
    EXPECT_NEAR(monitor->progress(), c.expected, 1e-12) << c.min << ".." << c.max;
  }
}

// Code 0 on activation, then the first fold that finds a change; code 2 on
// deactivation, after which the jobs are no longer heard. Unchanged flags do
// nothing.
TEST_F(QNCatalogJobMonitorTest, ActivationReportsZeroAndDeactivationTwo) {
  monitor->setMinProgress(0.7);
  auto job = addJob(1);
  monitor->setActive(true);
  monitor->setActive(true);
  ASSERT_EQ(codes(), (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(reports[1].progress, 0.7);  // the window's start forces it
  EXPECT_TRUE(monitor->active());

  monitor->setActive(false);
  monitor->setActive(false);
  EXPECT_EQ(codes(), (std::vector<int>{0, 1, 2}));
  job->setProgress(0.5);
  job->setProgressIndeterminate(true);
  EXPECT_EQ(codes(), (std::vector<int>{0, 1, 2}));
  EXPECT_DOUBLE_EQ(monitor->progress(), 0.7);

  // A monitor whose jobs have not moved reports only the activation, and
  // its first change after that at once, however small.
  auto quiet = std::make_shared<QNCatalogJobMonitor>();
  std::vector<int> quietCodes;
  quiet->setReporterBlock([&](QNCatalogJobMonitor&, int code) { quietCodes.push_back(code); });
  auto still = QNCatalogJob::job();
  still->setProgressWeight(1);
  quiet->setObservedJobs({still});
  quiet->setActive(true);
  EXPECT_EQ(quietCodes, (std::vector<int>{0}));
  still->setProgress(0.001);
  EXPECT_EQ(quietCodes, (std::vector<int>{0, 1}));
  still->setProgress(0.002);
  EXPECT_EQ(quietCodes, (std::vector<int>{0, 1}));
  // Active again at once: the first small change is still reported.
  quiet->setActive(false);
  quiet->setActive(true);
  still->setProgress(0.003);
  still->setProgress(0.004);
  EXPECT_EQ(quietCodes, (std::vector<int>{0, 1, 2, 0, 1}));
  quiet->setActive(false);
}

// After the first report an update needs more than 0.01 of growth or more
// than 0.2 s; nothing changed means no report at all.
TEST_F(QNCatalogJobMonitorTest, ThrottlesReportsByGrowthAndTime) {
  auto job = addJob(1);
  activate();
  job->setProgress(0.001);  // the initial update
  ASSERT_EQ(reports.size(), 1u);
  struct Step {
    double wait, progress;
    bool reported;
  };
  for (const Step& step :
       {Step{0, 0.005, false}, Step{0, 0.0111, true}, Step{0, 0.02, false}, Step{0.1, 0.021, false},
        Step{0.11, 0.022, true}, Step{0.19, 0.023, false}, Step{0.02, 0.024, true},
        Step{1, 0.024, false}}) {
    const std::size_t before = reports.size();
    if (step.wait > 0) advanceClock(step.wait);
    job->setProgress(step.progress);
    EXPECT_EQ(reports.size() - before, step.reported ? 1u : 0u) << step.progress;
  }
  monitor->setActive(false);
}

// Changes of state and the ends of the window force a report whatever the
// throttle says; cancellation and the last job's error reach the monitor.
TEST_F(QNCatalogJobMonitorTest, StateChangesEndsAndMessagesForceReports) {
  monitor->setMinProgress(0.2);
  monitor->setMaxProgress(0.8);
  auto first = addJob(0, 0.5);
  auto second = addJob(0, 0.5);
  activate();  // reports the fold's first change, 0.5
  std::size_t seen = reports.size();
  auto forced = [&](const char* what) {
    EXPECT_EQ(reports.size(), seen + 1) << what;
    seen = reports.size();
  };
  first->setProgress(0.501);
  EXPECT_EQ(reports.size(), seen) << "throttled";

  second->setProgressIndeterminate(true);
  forced("indeterminate");
  EXPECT_TRUE(monitor->progressIndeterminate());
  const platform::Error early("Early", 1);
  const platform::Error late("Late", 2);
  first->setError(early);
  forced("error");
  second->setError(late);
  forced("another error");
  EXPECT_EQ(monitor->jobError()->domain(), "Late");  // the last job's in list order
  second->setError(late);
  EXPECT_EQ(reports.size(), seen) << "the same error again";

  first->setProgress(0);
  second->setProgress(0);
  forced("the window's start");
  EXPECT_DOUBLE_EQ(monitor->progress(), 0.2);
  first->setProgress(1);
  second->setProgress(1);
  EXPECT_EQ(reports.size(), seen + 2) << "growth, then the window's end";
  EXPECT_DOUBLE_EQ(monitor->progress(), 0.8);
  seen = reports.size();

  platform::testing::LogCapture log;  // "Not yet executing.."
  second->cancel();
  forced("cancelled");
  EXPECT_TRUE(monitor->jobCancelled());

  monitor->setActive(false);
}

// A message that changes forces a report; the same message or two absent
// ones do not; nothing changed, nothing composed.
TEST_F(QNCatalogJobMonitorTest, ComposesTheMessageOnEveryChange) {
  auto job = addJob(1);
  int composed = 0;
  monitor->setMessageComposerBlock([&](QNCatalogJobMonitor& m) -> std::optional<std::string> {
    ++composed;
    if (m.progress() < 0.5) return std::nullopt;
    return m.progress() < 0.9 ? "Downloading" : "Almost done";
  });
  job->setProgress(0.1);
  activate();
  EXPECT_EQ(composed, 1);
  struct Step {
    double progress;
    bool reported;
    std::optional<std::string> message;
  };
  for (const Step& step : {Step{0.101, false, std::nullopt}, Step{0.5, true, "Downloading"},
                           Step{0.501, false, "Downloading"}, Step{0.9, true, "Almost done"},
                           Step{0.9, false, "Almost done"}}) {
    const std::size_t before = reports.size();
    job->setProgress(step.progress);
    EXPECT_EQ(reports.size() - before, step.reported ? 1u : 0u) << step.progress;
    EXPECT_EQ(monitor->progressMessage(), step.message) << step.progress;
  }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().message, "Almost done");
  const int composedBefore = composed;
  job->setProgress(0.9);
  EXPECT_EQ(composed, composedBefore);
  monitor->setActive(false);
}

// Remaining time at the pace since activation, towards 1: jobs at 0.2 when
// activated, at 0.6 ten seconds later, leave ten seconds; no headway counts
// as 0.0001.
TEST_F(QNCatalogJobMonitorTest, EstimatesRemainingTimeFromThePaceSinceActivation) {
  auto job = addJob(1, 0.2);
  monitor->setActive(true);
  advanceClock(10);
  EXPECT_NEAR(monitor->estimatedRemainingTime(), 0.8 / 0.0001 * 10 - 10, 1e-6);
  job->setProgress(0.6);
  EXPECT_NEAR(monitor->estimatedRemainingTime(), 10, 1e-9);
  job->setProgress(1);
  EXPECT_NEAR(monitor->estimatedRemainingTime(), 0, 1e-9);
  monitor->setActive(false);
}

// The estimate runs to 1 whatever the window: in a window 0-0.7 a job
// halfway through stands at 0.35 after ten seconds, which leaves 1 / 0.35 of
// ten seconds in all (about 18.6 s more), not the 10 s left until 0.7.
TEST_F(QNCatalogJobMonitorTest, TheEstimateRunsToOneNotToTheWindowsEnd) {
  monitor->setMaxProgress(0.7);
  auto job = addJob(1, 0);
  monitor->setActive(true);
  advanceClock(10);
  job->setProgress(0.5);
  ASSERT_NEAR(monitor->progress(), 0.35, 1e-12);
  EXPECT_NEAR(monitor->estimatedRemainingTime(), 1 / 0.35 * 10 - 10, 1e-9);
  monitor->setActive(false);
}

// Jobs changed on worker threads fold there, reports reach the reporter on
// those threads, and the last fold sees the last values.
TEST_F(QNCatalogJobMonitorTest, FoldsChangesFromSeveralThreads) {
  auto a = addJob(1);
  auto b = addJob(3);
  std::atomic<int> offMain{0};
  monitor->setReporterBlock([&](QNCatalogJobMonitor& m, int code) {
    if (code == QNCatalogJobMonitor::kUpdated && !platform::Thread::isMainThread()) ++offMain;
    (void)m.progress();  // the reporter may read the monitor
  });
  monitor->setActive(true);
  auto drive = [](const std::shared_ptr<QNCatalogJob>& job) {
    for (int step = 1; step <= 500; ++step) job->setProgress(step / 500.0);
  };
  std::thread first(drive, a), second(drive, b);
  first.join();
  second.join();
  EXPECT_DOUBLE_EQ(monitor->progress(), 1);
  EXPECT_GT(offMain.load(), 0);
  monitor->setActive(false);
}

// A monitor let go of while active leaves no observation behind.
TEST_F(QNCatalogJobMonitorTest, DestroyingAnActiveMonitorEndsItsObservations) {
  auto job = addJob(1);
  monitor->setActive(true);
  reports.clear();
  monitor->setReporterBlock(nullptr);
  monitor.reset();
  job->setProgress(0.5);
  job->setProgressIndeterminate(true);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
