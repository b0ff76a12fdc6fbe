/*
 * Checks how threads are identified, named, handed blocks, ended and put to sleep. Blocks reach a
 * thread through its run loop, so the tests set a thread that keeps serving its loop against
 * others that have ended or never serve it, and look at what becomes of the caller. A plain
 * variable written on another thread is read after a signal, a join or a waiting perform has
 * ordered the two. The sleep tests run on a virtual clock that moves when the main thread steps
 * it, until the last one turns the clock real.
 */
#include "platform/runtime/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTest, MainThreadIsTheTestThread) {
  auto main = Thread::mainThread();
  EXPECT_EQ(Thread::current(), main);
  EXPECT_TRUE(main->isMain());
  EXPECT_TRUE(Thread::isMainThread());
  EXPECT_EQ(main->runLoop().get(), &RunLoop::main());
  // A thread started outside the class gets a Thread object when it asks for one and keeps it:
  // both calls on it must return the same pointer.
  std::shared_ptr<Thread> foreign, foreignAgain;
  bool foreignIsMain = true;
  std::thread([&] {
    foreign = Thread::current();
    foreignAgain = Thread::current();
    foreignIsMain = Thread::isMainThread();
    EXPECT_EQ(foreign->runLoop().get(), &RunLoop::current());
  }).join();
  EXPECT_NE(foreign, main);
  EXPECT_EQ(foreign, foreignAgain);
  EXPECT_FALSE(foreignIsMain);
}

struct NameCase {
  std::string name;
  std::string system;
};

// Linux stores a thread name in 16 bytes with its closing zero, which leaves 15. The cut never
// splits a UTF-8 character: 14 letters and the two-byte é make 16 bytes, so the é is dropped
// whole, while 13 letters and é are exactly 15 and stay.
TEST(ThreadTest, SystemNameIsCutTo15BytesOnACharacterBoundary) {
  const NameCase cases[] = {
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"com.quenlark.networking", "com.quenlark.ne"},
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},  // é would straddle byte 15
      {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Thread::systemThreadName(c.name), c.system) << c.name;
}

TEST(ThreadTest, DetachedThreadKeepsItsFullNameAndSetsTheSystemName) {
  const std::string name = "QNTraceLog background writer";
  DispatchSemaphore done(0);
  std::shared_ptr<Thread> inside;
  char systemName[32] = {};
  bool isMain = true;
  auto thread = Thread::detachNewThread(name, [&] {
    inside = Thread::current();
    isMain = Thread::isMainThread();
    pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    done.signal();
  });
  // The signal is the block's last step, so once the wait succeeds all three captured results have
  // been written.
  ASSERT_TRUE(done.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_EQ(inside, thread);
  EXPECT_FALSE(isMain);
  EXPECT_EQ(thread->name(), name);
  EXPECT_EQ(std::string(systemName), "QNTraceLog back");
}

// A thread serving its run loop until cancelled, the way run-loop threads do.
std::shared_ptr<Thread> startLoopThread(DispatchSemaphore& finished) {
  return Thread::detachNewThread("loop thread", [&finished] {
    // A run loop with nothing in it ends its run at once, which would turn the loop below into a
    // busy spin. The empty source keeps each run waiting for work.
    auto keepAlive = RunLoopSource::create([] {});
    RunLoop::current().addSource(keepAlive, kRunLoopDefaultMode);
    // The flag is looked at between runs, and a run may last until the distant future. Cancelling
    // from a performed block works because serving that block also makes the run return.
    while (!Thread::current()->isCancelled()) {
      RunLoop::current().runModeBeforeDate(kRunLoopDefaultMode, Clock::now() + kDistantFuture);
    }
    finished.signal();
  });
}

TEST(ThreadTest, PerformBlockRunsOnTheThreadAndCanWaitForIt) {
  DispatchSemaphore finished(0);
  auto thread = startLoopThread(finished);
  std::thread::id ranOn;
  thread->performBlock([&] { ranOn = std::this_thread::get_id(); }, true);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // Atomic because the loop thread counts while the main thread reads, with no waiting perform
  // between them.
  std::atomic<int> asyncRuns{0};
  for (int i = 0; i < 10; ++i) thread->performBlock([&] { ++asyncRuns; }, false);
  testing::runMainUntilIdle();  // performed blocks count as outstanding work
  EXPECT_EQ(asyncRuns, 10);
  thread->performBlock([] { Thread::current()->cancel(); }, false);
  ASSERT_TRUE(finished.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_TRUE(thread->isCancelled());
}

TEST(ThreadTest, WaitingPerformOnTheCallingThreadRunsAtOnce) {
  bool ran = false;
  // Waiting for one's own loop to serve the block would never end, so the block runs directly
  // inside the call. Without waiting it is queued, and needs a pass of the main loop to run.
  Thread::current()->performBlock([&] { ran = true; }, true);
  EXPECT_TRUE(ran);
  bool later = false;
  Thread::current()->performBlock([&] { later = true; }, false);
  EXPECT_FALSE(later);
  testing::drainMainQueue();
  EXPECT_TRUE(later);
}

TEST(ThreadTest, FinishedThreadDropsPerformsWithoutBlockingTheCaller) {
  DispatchSemaphore bodyDone(0);
  auto thread = Thread::detachNewThread("brief", [&] { bodyDone.signal(); });
  ASSERT_TRUE(bodyDone.waitFor(platform::testing::outcomeWaitLimit()));
  // The body has returned; the thread marks itself finished right after.
  auto limit = platform::testing::outcomeWaitDeadline();
  while (!thread->isFinished() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(thread->isFinished());
  testing::LogCapture logs;
  bool ran = false;
  // The caller asks to wait, yet the call has to return although no thread is left to run the
  // block; the log line is the only trace of it.
  thread->performBlock([&] { ran = true; }, true);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(logs.contains("has finished"));
}

TEST(ThreadTest, WaitingCallerIsReleasedWhenTheThreadEndsWithoutRunningTheBlock) {
  DispatchSemaphore release(0), started(0);
  auto thread = Thread::detachNewThread("never serves", [&] {
    started.signal();
    release.wait();  // never runs its loop
  });
  ASSERT_TRUE(started.waitFor(platform::testing::outcomeWaitLimit()));
  // The main thread is about to block in the perform, so another thread has to let the body end.
  // The 20 ms give the perform time to be queued while the target is still alive.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release.signal();
  });
  bool ran = false;
  thread->performBlock([&] { ran = true; }, true);  // returns once the thread ended
  releaser.join();
  EXPECT_FALSE(ran);
}

TEST(ThreadTest, SetNameOnTheThreadItselfRenamesTheSystemThread) {
  DispatchSemaphore done(0);
  char systemName[32] = {};
  auto thread = Thread::detachNewThread("first", [&] {
    Thread::current()->setName("renamed worker thread");
    pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    done.signal();
  });
  ASSERT_TRUE(done.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_EQ(thread->name(), "renamed worker thread");
  EXPECT_EQ(std::string(systemName), "renamed worker ");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(ThreadSleepTest, MainThreadMovesVirtualTimeOnItself) {
  AbsoluteTime start = Clock::now();
  Thread::sleepForTimeInterval(1.5);
  EXPECT_DOUBLE_EQ(Clock::now() - start, 1.5);
  // A negative interval leaves the clock where it is and does not turn it back.
  Thread::sleepForTimeInterval(-1);
  EXPECT_DOUBLE_EQ(Clock::now() - start, 1.5);
}

// A background sleeper waits for the main thread's stepping, which treats it
// as idle and moves time to its deadline, and no further.
TEST(ThreadSleepTest, BackgroundSleeperWakesWhenSteppedTimeReachesItsDeadline) {
  auto queue = DispatchQueue::createSerial("sleeper");
  TimeInterval start = Clock::awakeTime();
  std::atomic<double> wokeAt{0};
  queue->async([&] {
    Thread::sleepForTimeInterval(0.25);
    Thread::sleepForTimeInterval(0.25);
    wokeAt = Clock::awakeTime();
  });
  // At 0.4 s the first sleep is over and the second, due at 0.5, is not, so the initial 0 still
  // stands. The next step runs to 1.4, but the sleeper must record 0.5: time pauses at its
  // deadline instead of leaping past it.
  testing::runMainFor(0.4);
  EXPECT_EQ(wokeAt.load(), 0);
  testing::runMainFor(1.0);
  EXPECT_DOUBLE_EQ(wokeAt.load() - start, 0.5);
}

TEST(ThreadSleepTest, SleeperWakesWhenTheClockTurnsReal) {
  auto queue = DispatchQueue::createSerial("sleeper");
  DispatchSemaphore woke(0);
  queue->async([&] {
    Thread::sleepForTimeInterval(1000);
    woke.signal();
  });
  // The sleeper has published its deadline before it waits.
  while (!Clock::nextDeadline()) std::this_thread::yield();
  // Nothing steps virtual time here, so the sleeper's deadline would not come by itself. Turning
  // the clock real has to release it.
  Clock::useRealClock();
  EXPECT_TRUE(woke.waitFor(platform::testing::outcomeWaitLimit()));
}

}  // namespace
}  // namespace platform
