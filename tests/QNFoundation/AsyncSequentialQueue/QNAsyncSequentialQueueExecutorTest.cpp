/*
 * Checks where and when the queue's executors start jobs, and that jobs run one by one in order.
 * Jobs record what they see in locals captured by reference, so the tests drain the main queue or
 * wait for idle before they read the results and let those locals go. What background jobs write
 * is held in atomics or under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Platform.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using JobCompletion = QNAsyncSequentialQueue::JobCompletion;

TEST(QNAsyncSequentialQueueExecutorTest, MainThreadExecutorStartsLaterOnTheMainThread) {
  auto queue =
      QNAsyncSequentialQueue::initWithJobExecutor(QNAsyncSequentialQueue::mainThreadJobExecutor());
  std::vector<std::string> events;
  bool allOnMain = true;
  auto job = [&](std::string name) {
    // The name is copied because the parameter is gone by the time the job runs; the other
    // captures are the test's own locals.
    return [&, name](JobCompletion completion) {
      allOnMain = allOnMain && platform::isMainThread();
      events.push_back(name);
      if (name == "A") {
        // B is already queued when A runs, so this job lands behind it. Starting it at once would
        // give "A", "added by A", "B" instead.
        queue->addBlock([&](JobCompletion inner) {
          events.push_back("added by A");
          inner();
        });
      }
      completion();
    };
  };
  ASSERT_TRUE(platform::isMainThread());
  queue->addBlock(job("A"));
  queue->addBlock(job("B"));
  EXPECT_TRUE(events.empty()) << "a job added on the main thread waits for the main queue";
  platform::testing::drainMainQueue();
  EXPECT_EQ(events, (std::vector<std::string>{"A", "B", "added by A"}));
  EXPECT_TRUE(allOnMain);
}

TEST(QNAsyncSequentialQueueExecutorTest, MainThreadExecutorStartsOnMainWhenAddedElsewhere) {
  auto queue =
      QNAsyncSequentialQueue::initWithJobExecutor(QNAsyncSequentialQueue::mainThreadJobExecutor());
  std::atomic<bool> ranOnMain{false};
  // The thread is joined before the main queue is drained, so the job has surely been added by
  // then.
  std::thread([&] {
    queue->addBlock([&](JobCompletion completion) {
      ranOnMain = platform::isMainThread();
      completion();
    });
  }).join();
  platform::testing::drainMainQueue();
  EXPECT_TRUE(ranOnMain.load());
}

// Holds a function pointer, so the executor is made when the test runs and not when the suite is
// registered.
struct BackgroundCase {
  const char* name;
  QNAsyncSequentialQueue::JobExecutor (*executor)();
};

class QNAsyncSequentialQueueBackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(QNAsyncSequentialQueueBackgroundTest, RunsJobsOneAtATimeInOrderOffTheMainThread) {
  constexpr int kJobs = 200;
  auto queue = QNAsyncSequentialQueue::initWithJobExecutor(GetParam().executor());
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> onMain{0};
  std::promise<void> allDone;
  for (int i = 0; i < kJobs; ++i) {
    queue->addBlock([&, i](JobCompletion completion) {
      // A count other than 0 on entry means that another job is still between this line and its
      // decrement.
      if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
      if (platform::isMainThread()) onMain.fetch_add(1);
      {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(i);
      }
      // Must come before the completion: that lets the next job start, perhaps on another worker,
      // and it would be counted as an overlap.
      running.fetch_sub(1);
      // Even jobs complete before they return, odd ones after a further hop, so both ways of
      // handing over are mixed in one run.
      if (i % 2 == 0) {
        completion();  // at once, on the worker
      } else {
        // later, from another worker
        platform::DispatchQueue::global(0)->async([completion] { completion(); });
      }
      if (i == kJobs - 1) allDone.set_value();
    });
  }
  // The wait has a limit, so a queue that stops handing over fails the test and does not hang it.
  ASSERT_EQ(allDone.get_future().wait_for(platform::testing::outcomeWaitLimit()),
            std::future_status::ready);
  // Job 199 is odd, so its completion may still be waiting on another worker when the promise is
  // set.
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(onMain.load(), 0);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(order.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(order[i], i);
}

INSTANTIATE_TEST_SUITE_P(
    Executors, QNAsyncSequentialQueueBackgroundTest,
    ::testing::Values(
        BackgroundCase{"DefaultPriority",
                       &QNAsyncSequentialQueue::multiThreadedDefaultBackgroundJobExecutor},
        BackgroundCase{"UserInteractive",
                       &QNAsyncSequentialQueue::multiThreadedInteractiveBackgroundJobExecutor}),
    [](const auto& info) { return std::string(info.param.name); });

// Every executor, the default one included: an empty start is dropped without
// queueing anything, and a start runs once, at once or later, on the thread the
// executor promises.
TEST(QNAsyncSequentialQueueExecutorTest, ExecutorsStartOnceWhereTheySayAndDropEmptyStarts) {
  auto queue = QNAsyncSequentialQueue::init();
  struct Case {
    const char* name;
    QNAsyncSequentialQueue::JobExecutor executor;
    bool startsAtOnce;
    bool startsOnMain;
  };
  // The two flags are startsAtOnce and startsOnMain: the default executor starts within the call,
  // the main-thread one only when the main queue runs.
  const Case cases[] = {
      {"default", queue->executeJob(), true, true},
      {"main thread", QNAsyncSequentialQueue::mainThreadJobExecutor(), false, true},
      {"default background", QNAsyncSequentialQueue::multiThreadedDefaultBackgroundJobExecutor(),
       false, false},
      {"interactive background",
       QNAsyncSequentialQueue::multiThreadedInteractiveBackgroundJobExecutor(), false, false},
  };
  ASSERT_TRUE(platform::isMainThread());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.executor(queue, nullptr);
    EXPECT_TRUE(platform::BackgroundActivity::isIdle()) << "an empty start queues nothing";
    // Atomic because a background executor writes these from a worker while this thread goes on.
    std::atomic<int> starts{0};
    std::atomic<bool> onMain{false};
    c.executor(queue, [&] {
      onMain = platform::isMainThread();
      ++starts;
    });
    // A background start may already have run on a worker; one later on main has not.
    if (c.startsAtOnce || c.startsOnMain) {
      // Expects 1 for the default executor and 0 for the main-thread one, whose start cannot run
      // while this test holds the main thread.
      EXPECT_EQ(starts.load(), c.startsAtOnce ? 1 : 0);
    }
    platform::testing::runMainUntilIdle();
    // Read after everything queued has run, so a second start would show up here as 2.
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(onMain.load(), c.startsOnMain);
  }
}

}  // namespace
