/*
 * Puts blocks on the main, serial and global queues and checks on which thread, in what order and
 * at what time they run. Blocks queued on main wait until the main loop is pumped, while asyncs on
 * the other queues run on worker threads. The tests therefore pump, or wait on a semaphore or
 * group, before they read results. Delays follow a virtual clock that runMainFor moves, except in
 * the one test that switches to the real clock.
 */
#include "platform/runtime/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchGroup.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::drainMainQueue;
using testing::kTestStartDate;
using testing::runMainFor;
using testing::runMainUntilIdle;

TEST(DispatchQueueTest, MainQueueIsAsyncEvenFromMainAndRunsInOrder) {
  std::vector<int> order;
  auto main = DispatchQueue::main();
  main->async([&] { order.push_back(1); });
  EXPECT_TRUE(order.empty());
  // Joining the thread before the third async fixes the order of the enqueues, so the expected 1,
  // 2, 3 holds although two threads post.
  std::thread([&] { main->async([&] { order.push_back(2); }); }).join();
  main->async([&] { order.push_back(3); });
  drainMainQueue();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueueTest, MainQueueIsServedInEveryCommonModeOfTheMainLoop) {
  int ran = 0;
  DispatchQueue::main()->async([&] { ++ran; });
  RunLoop::main().runInMode(kEventTrackingRunLoopMode, 0, false);
  EXPECT_EQ(ran, 1);
  DispatchQueue::main()->async([&] { ++ran; });
  // This mode is not one of the common modes, so the pass leaves the second block queued and the
  // count stays at 1.
  RunLoop::main().runInMode("PrivateMode", 0, false);
  EXPECT_EQ(ran, 1);
}

TEST(DispatchQueueTest, SerialQueueRunsOneAtATimeInOrderPerProducer) {
  auto queue = DispatchQueue::createSerial("com.example.serial");
  EXPECT_EQ(queue->label(), "com.example.serial");
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::pair<int, int>> seen;  // only touched on the queue
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i) {
        queue->async([&, p, i] {
          // fetch_add returns the value from before the addition, so anything but 0 means another
          // block of this queue is still between its add and its subtract.
          if (inFlight.fetch_add(1) != 0) overlapped = true;
          seen.emplace_back(p, i);
          inFlight.fetch_sub(1);
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  runMainUntilIdle();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 2000u);
  int next[4] = {0, 0, 0, 0};
  // Producers may interleave freely, but the numbers of each one must count up without gaps. For
  // example (0,0), (1,0), (0,1) passes, while (0,1) before (0,0) fails.
  for (auto [p, i] : seen) EXPECT_EQ(i, next[p]++);
}

TEST(DispatchQueueTest, SyncRunsOnTheCallerAfterEverythingQueuedBefore) {
  auto queue = DispatchQueue::createSerial("sync");
  DispatchSemaphore gate(0);
  std::vector<int> order;
  queue->async([&] {
    gate.wait();
    order.push_back(1);
  });
  queue->async([&] { order.push_back(2); });
  std::thread::id ranOn;
  bool current = false;
  // The gate keeps blocks 1 and 2 pending while sync is called. Another thread has to open it,
  // because this one is blocked inside sync until both have run.
  std::thread opener([&] {
    std::this_thread::sleep_for(10ms);
    gate.signal();
  });
  queue->sync([&] {
    ranOn = std::this_thread::get_id();
    current = queue->isCurrent();
    order.push_back(3);
  });
  opener.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue->isCurrent());
  // The queue goes on serving asyncs after a sync.
  std::atomic<bool> after{false};
  queue->async([&] { after = true; });
  runMainUntilIdle();
  EXPECT_TRUE(after);
}

TEST(DispatchQueueTest, SyncOntoTheQueueItselfIsDiagnosedAndRunsInline) {
  testing::LogCapture logs;
  auto a = DispatchQueue::createSerial("queue.a");
  auto b = DispatchQueue::createSerial("queue.b");
  std::vector<std::string> ran;
  a->sync([&] {
    a->sync([&] { ran.push_back("a in a"); });
    // Here b is the innermost queue, but a is still occupied by the outer block on the same
    // thread. Waiting for a would never end, so the check has to look through the whole nesting,
    // not just at the current queue.
    b->sync([&] { a->sync([&] { ran.push_back("a in b in a"); }); });
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"a in a", "a in b in a"}));
  EXPECT_TRUE(logs.contains("called on queue \"queue.a\" from a block of that queue"));
  DispatchQueue::main()->sync([&] { ran.push_back("main"); });
  EXPECT_EQ(ran.back(), "main");
  EXPECT_TRUE(logs.contains("called on the main queue from the main thread"));
}

TEST(DispatchQueueTest, SyncOntoMainFromAWorkerRunsOnMain) {
  auto queue = DispatchQueue::createSerial("to main");
  std::atomic<bool> onMain{false}, returned{false};
  queue->async([&] {
    DispatchQueue::main()->sync([&] { onMain = isMainThread(); });
    returned = true;
  });
  // The worker stays blocked in its sync until the main queue is served, so the pump has to run
  // main blocks while it waits for the worker.
  runMainUntilIdle();
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(returned);
}

TEST(DispatchQueueTest, IsCurrentTellsWhichQueueRunsTheCode) {
  auto main = DispatchQueue::main();
  auto serial = DispatchQueue::createSerial("current");
  auto global = DispatchQueue::global(kQosClassUtility);
  EXPECT_TRUE(main->isCurrent());
  std::atomic<int> checks{0};
  serial->async([&] {
    if (serial->isCurrent() && !main->isCurrent() && !global->isCurrent()) ++checks;
  });
  global->async([&] {
    if (global->isCurrent() && !serial->isCurrent()) ++checks;
  });
  // sync runs this block on the main thread, yet main is not current inside it: the answer follows
  // the queue whose block is running, not the thread. With the two asyncs this makes the three
  // checks.
  serial->sync([&] {
    if (!main->isCurrent()) ++checks;  // main thread inside another queue's block
  });
  runMainUntilIdle();
  EXPECT_EQ(checks, 3);
}

TEST(DispatchQueueTest, GlobalQueuesMapQualityOfServiceAndRunConcurrently) {
  EXPECT_EQ(DispatchQueue::global(0), DispatchQueue::global(kQosClassDefault));
  EXPECT_EQ(DispatchQueue::global(2), DispatchQueue::global(kQosClassUserInitiated));
  EXPECT_EQ(DispatchQueue::global(-32768), DispatchQueue::global(kQosClassBackground));
  EXPECT_EQ(DispatchQueue::global(kQosClassUserInteractive)->qosClass(), kQosClassUserInteractive);
  {
    testing::LogCapture logs;
    // An unknown value falls back to the default queue and is logged in hexadecimal.
    EXPECT_EQ(DispatchQueue::global(0x42), DispatchQueue::global(kQosClassDefault));
    EXPECT_TRUE(logs.contains("unknown quality of service 0x42"));
  }
  // Two blocks that can only finish together.
  DispatchSemaphore a(0), b(0);
  std::atomic<int> done{0};
  auto queue = DispatchQueue::global(kQosClassDefault);
  // Each block signals its own semaphore and then waits for the other's. Run one after the other,
  // the first would time out and only the second would count, giving 1 instead of 2.
  queue->async([&] {
    a.signal();
    if (b.waitFor(platform::testing::outcomeWaitLimit())) ++done;
  });
  queue->async([&] {
    b.signal();
    if (a.waitFor(platform::testing::outcomeWaitLimit())) ++done;
  });
  runMainUntilIdle();
  EXPECT_EQ(done, 2);
}

TEST(DispatchQueueTest, PoolGrowsPastBlockedWorkers) {
  // More waiting blocks than cores, released only by the last one queued.
  constexpr int kWaiters = 24;
  DispatchSemaphore release(0);
  DispatchGroup group;
  std::atomic<int> released{0};
  auto queue = DispatchQueue::global(kQosClassDefault);
  for (int i = 0; i < kWaiters; ++i) {
    group.async(queue, [&] {
      release.wait();
      ++released;
    });
  }
  group.async(queue, [&] {
    for (int i = 0; i < kWaiters; ++i) release.signal();
  });
  // If blocked workers used up the pool, the releasing block would never start. The time limit
  // turns that hang into a failure.
  ASSERT_TRUE(group.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_EQ(released, kWaiters);
}

TEST(DispatchQueueTest, AfterRunsOnAwakeTime) {
  std::vector<AbsoluteTime> ran;
  auto serial = DispatchQueue::createSerial("after");
  DispatchQueue::main()->after(5, [&] { ran.push_back(Clock::now()); });
  // The serial block passes the clock reading on to the main queue, so the vector is touched on
  // the main thread alone and needs no lock.
  serial->after(2, [&] { DispatchQueue::main()->async([&] { ran.push_back(Clock::now()); }); });
  runMainFor(4.9);
  EXPECT_EQ(ran, std::vector<AbsoluteTime>{kTestStartDate + 2});
  Clock::simulateSleep(100);  // awake time stands still
  runMainUntilIdle();
  EXPECT_EQ(ran.size(), 1u);
  runMainFor(0.1);
  EXPECT_EQ(ran.size(), 2u);
  // The delay used 4.9 + 0.1 = 5 seconds of awake time, while the clock also counted the 100
  // seconds asleep: 105.
  EXPECT_DOUBLE_EQ(ran[1], kTestStartDate + 105);
}

// On the real clock the timer thread waits for the earliest deadline: one
// that comes in earlier than that must cut the wait short.
TEST(DispatchQueueTest, OnTheRealClockAnEarlierDeadlineCutsTheWaitShort) {
  Clock::useRealClock();
  auto serial = DispatchQueue::createSerial("after-real");
  DispatchSemaphore ran(0);
  std::atomic<bool> lateRan{false};
  serial->after(600, [&] { lateRan = true; });
  std::this_thread::sleep_for(50ms);  // let the timer thread reach its long wait
  serial->after(0.01, [&] { ran.signal(); });
  EXPECT_TRUE(ran.waitFor(platform::testing::outcomeWaitLimit()));
  // The early wake-up must run just the block that is due; the one set for 600 seconds stays
  // pending.
  EXPECT_FALSE(lateRan);
}

TEST(DispatchQueueTest, AfterWithNoDelayIsPlainAsync) {
  bool ran = false;
  DispatchQueue::main()->after(0, [&] { ran = true; });
  EXPECT_FALSE(ran);
  drainMainQueue();
  EXPECT_TRUE(ran);
}

TEST(DispatchQueueTest, BackgroundWorkIsCountedUntilItFinished) {
  DispatchSemaphore gate(0);
  auto queue = DispatchQueue::createSerial("counted");
  queue->async([&] { gate.wait(); });
  queue->async([] {});
  // The gate holds the first block, so the empty one behind it cannot have finished and at least
  // one piece of work is outstanding.
  EXPECT_GE(BackgroundActivity::outstanding(), 1);
  gate.signal();
  runMainUntilIdle();
  EXPECT_EQ(BackgroundActivity::outstanding(), 0);
}

TEST(DispatchQueueTest, MainLoopRunWaitsForBackgroundWorkBeforeMovingVirtualTime) {
  // A worker's reply must arrive before the main loop steps time to the timer.
  std::vector<std::string> events;
  auto queue = DispatchQueue::createSerial("reply");
  Timer::scheduled(1, false, [&](const auto&) { events.push_back("timer"); });
  queue->async([&] {
    std::this_thread::sleep_for(20ms);  // real work taking real time
    DispatchQueue::main()->async([&] { events.push_back("reply"); });
  });
  // The timer is due at virtual second 1 and the reply needs 20 ms of real time. Were time moved
  // while the worker is busy, "timer" would come first.
  RunLoop::main().runUntilDate(kTestStartDate + 2);
  EXPECT_EQ(events, (std::vector<std::string>{"reply", "timer"}));
}

}  // namespace
}  // namespace platform
