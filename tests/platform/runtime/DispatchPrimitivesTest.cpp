// Timer sources, semaphores and groups.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchGroup.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/DispatchTimerSource.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::advanceClock;
using testing::kTestStartDate;
using testing::runMainFor;
using testing::runMainUntilIdle;

TEST(DispatchTimerSourceTest, FiresAtStartThenEveryIntervalUntilCancelled) {
  std::vector<AbsoluteTime> fired;
  auto source = DispatchTimerSource::create(DispatchQueue::main());
  // Counted from the start date, the grid is 2, 5, 8, 11, 14. The points up to 5 pass while the
  // source is suspended and give one event at 5 on resume. The second run ends at 13.5, so 8 and
  // 11 fire and 14 does not.
  source->setTimer(2, 3, 0);
  source->setEventHandler([&] { fired.push_back(Clock::now()); });
  runMainFor(5);
  EXPECT_TRUE(fired.empty());  // created suspended
  source->resume();            // the start (at 2) has passed: fires now, then on its grid
  runMainFor(8.5);
  EXPECT_EQ(fired, (std::vector<AbsoluteTime>{kTestStartDate + 5, kTestStartDate + 8,
                                              kTestStartDate + 11}));
  source->cancel();
  EXPECT_TRUE(source->isCancelled());
  runMainFor(10);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(Clock::nextDeadline(), std::nullopt);
}

TEST(DispatchTimerSourceTest, NoIntervalFiresOnceAndAZeroStartFiresOnTheNextPass) {
  int fired = 0;
  auto once = DispatchTimerSource::create(DispatchQueue::main());
  // An interval of 0 means one shot. The start is already due, yet resume does not call the
  // handler itself, hence the drain before the count is checked again.
  once->setTimer(0, 0, 0);
  once->setEventHandler([&] { ++fired; });
  once->resume();
  EXPECT_EQ(fired, 0);
  testing::drainMainQueue();
  EXPECT_EQ(fired, 1);
  runMainFor(100);
  EXPECT_EQ(fired, 1);
}

TEST(DispatchTimerSourceTest, MissedEventsMergeIntoOne) {
  int fired = 0;
  auto source = DispatchTimerSource::create(DispatchQueue::main());
  source->setTimer(1, 1, 0);
  source->setEventHandler([&] { ++fired; });
  source->resume();
  // One jump passes the ten grid points 1 to 10, and the handler runs once for all of them. The
  // next run goes from 10.5 to 11.5 and meets just the point at 11.
  advanceClock(10.5);
  EXPECT_EQ(fired, 1);
  runMainFor(1);  // back on its grid: 11.0
  EXPECT_EQ(fired, 2);
  source->cancel();
}

TEST(DispatchTimerSourceTest, ARunningSourceOutlivesItsLastReferenceUntilCancelled) {
  std::atomic<int> fired{0};
  std::weak_ptr<DispatchTimerSource> weak;
  {
    auto source = DispatchTimerSource::create(DispatchQueue::createSerial("source queue"));
    source->setTimer(1, 1, 0);
    source->setEventHandler([&] { ++fired; });
    source->resume();
    // The weak pointer watches the lifetime without extending it. Once the block closes, the test
    // holds no strong reference, so the firings at 1 and 2 show that a running source is kept
    // alive elsewhere.
    weak = source;
  }
  runMainFor(2);
  EXPECT_EQ(fired, 2);
  ASSERT_FALSE(weak.expired());
  weak.lock()->cancel();
  EXPECT_TRUE(weak.expired());
}

TEST(DispatchTimerSourceTest, SetTimerWhileRunningReschedules) {
  std::vector<AbsoluteTime> fired;
  auto source = DispatchTimerSource::create(DispatchQueue::main());
  source->setTimer(10, 0, 0);
  source->setEventHandler([&] { fired.push_back(Clock::now()); });
  source->resume();
  runMainFor(5);
  // The new start counts from this call: 5 + 1 gives 6. It replaces the old deadline at 10, which
  // the run up to 15 would otherwise show as a second entry.
  source->setTimer(1, 0, 0);
  runMainFor(10);
  EXPECT_EQ(fired, std::vector<AbsoluteTime>{kTestStartDate + 6});
  testing::LogCapture logs;
  source->resume();
  EXPECT_TRUE(logs.contains("already running"));
}

TEST(DispatchSemaphoreTest, CountsSignalsAndTimesOut) {
  DispatchSemaphore semaphore(1);
  // The count step by step: 1 falls to 0 here, the 1 ms wait times out and takes nothing, two
  // signals raise it to 2, then wait and the zero wait bring it back to 0.
  EXPECT_TRUE(semaphore.waitFor(0ns));
  EXPECT_FALSE(semaphore.waitFor(1ms));
  semaphore.signal();
  semaphore.signal();
  semaphore.wait();
  EXPECT_TRUE(semaphore.waitFor(0ns));
  EXPECT_FALSE(semaphore.waitFor(0ns));
}

TEST(DispatchSemaphoreTest, EachSignalReleasesTheLongestWaiter) {
  DispatchSemaphore semaphore(0);
  std::vector<int> released;
  std::mutex releasedMutex;
  std::vector<std::shared_ptr<DispatchQueue>> queues;
  // Waiters line up one by one: a worker blocked in the wait is not busy, so
  // the pump returns once waiter i waits, before i + 1 starts.
  for (int i = 0; i < 3; ++i) {
    queues.push_back(DispatchQueue::createSerial("waiter"));
    queues.back()->async([&, i] {
      semaphore.wait();
      std::lock_guard lock(releasedMutex);
      released.push_back(i);
    });
    runMainUntilIdle();
  }
  std::vector<int> expected;
  for (int i = 0; i < 3; ++i) {
    // One signal per round, compared with the whole list so far: {0}, then {0, 1}. Three signals
    // at once would let the woken workers race for the mutex and blur the order of release.
    semaphore.signal();
    runMainUntilIdle();
    expected.push_back(i);
    std::lock_guard lock(releasedMutex);
    EXPECT_EQ(released, expected);
  }
}

TEST(DispatchSemaphoreTest, WaitingWorkerIsNotBusyButIsOnceSignalled) {
  DispatchSemaphore semaphore(0);
  std::atomic<bool> done{false};
  auto queue = DispatchQueue::createSerial("waiter");
  queue->async([&] {
    semaphore.wait();
    std::this_thread::sleep_for(20ms);  // still busy after the wake-up
    done = true;
  });
  // The worker waits for a main timer: idle must let virtual time move.
  Timer::scheduled(5, false, [&](const auto&) { semaphore.signal(); });
  // The timer signals at 5, the last instant of this run. If the woken worker did not count as
  // busy again, the pump could return during its 20 ms sleep with done still false.
  runMainFor(5);
  EXPECT_TRUE(done);  // runMainUntilIdle waited for it after the signal
}

TEST(DispatchGroupTest, NotifyRunsOnceEverythingLeft) {
  DispatchGroup group;
  std::atomic<int> work{0};
  bool notified = false;
  int workAtNotify = -1;
  auto queue = DispatchQueue::global(kQosClassUtility);
  for (int i = 0; i < 20; ++i) group.async(queue, [&] { ++work; });
  // Holds the group open after the 20 blocks have left, so the check for no notification does not
  // depend on timing.
  group.enter();
  group.notify(DispatchQueue::main(), [&] {
    notified = true;
    workAtNotify = work;
  });
  runMainUntilIdle();
  EXPECT_FALSE(notified);  // one enter still open
  group.leave();
  runMainUntilIdle();
  EXPECT_TRUE(notified);
  EXPECT_EQ(workAtNotify, 20);
}

TEST(DispatchGroupTest, NotifyOnAnEmptyGroupAndUnbalancedLeave) {
  DispatchGroup group;
  bool notified = false;
  group.notify(DispatchQueue::main(), [&] { notified = true; });
  testing::drainMainQueue();
  EXPECT_TRUE(notified);
  testing::LogCapture logs;
  group.leave();
  EXPECT_TRUE(logs.contains("more leaves than enters"));
  group.wait();  // still empty: returns
}

TEST(DispatchGroupTest, WaitBlocksUntilLeaveAndTimesOut) {
  DispatchGroup group;
  group.enter();
  // Timing out does not close the open enter, so the untimed wait below still has something to
  // wait for.
  EXPECT_FALSE(group.waitFor(1ms));
  std::thread leaver([&] {
    std::this_thread::sleep_for(5ms);
    group.leave();
  });
  group.wait();
  leaver.join();
  EXPECT_TRUE(group.waitFor(0ns));
}

}  // namespace
}  // namespace platform
