/*
 * Tests for run loops: the loop each thread has, the modes that decide which blocks, timers and
 * sources a run serves, the results a run ends with, and how a blocked loop is woken. Time is
 * virtual unless a test calls useRealClock: the main loop moves it forward itself when idle, while
 * a background loop sleeps until the test advances the clock. Tests that steer a worker's loop
 * first wait for a semaphore telling them the run has begun, and join the worker before they read
 * its result.
 */
#include "platform/runtime/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/RunLoopWaiter.h"
#include "platform/runtime/Thread.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::drainMainQueue;
using testing::kTestStartDate;
using testing::runMainFor;
using testing::runMainUntilIdle;
using RunResult = RunLoop::RunResult;

TEST(RunLoopTest, EachThreadHasItsOwnLoopAndMainIsTheTestThreads) {
  EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
  EXPECT_TRUE(RunLoop::main().isMain());
  // Only compared as addresses below, never dereferenced, because the thread that owned the loop
  // has ended by then.
  RunLoop* other = nullptr;
  RunLoop* again = nullptr;
  std::thread([&] {
    other = &RunLoop::current();
    again = &RunLoop::current();
  }).join();
  EXPECT_NE(other, &RunLoop::main());
  EXPECT_EQ(other, again);
}

TEST(RunLoopTest, BlocksPerformedFromOtherThreadsRunOnMainInOrder) {
  std::vector<int> order;
  std::atomic<bool> offMain{false};
  std::thread([&] {
    for (int i = 0; i < 100; ++i) {
      RunLoop::main().performBlock([&, i] {
        if (!Thread::isMainThread()) offMain = true;
        // Needs no lock: the blocks run on the main thread, which is also the one that reads
        // order.
        order.push_back(i);
      });
    }
  }).join();
  EXPECT_TRUE(order.empty());  // nothing runs until the loop runs
  drainMainQueue();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_FALSE(offMain);
}

TEST(RunLoopTest, BlocksForOtherModesWaitForThoseModes) {
  std::vector<std::string> ran;
  auto& loop = RunLoop::main();
  loop.performBlock([&] { ran.push_back("tracking:" + loop.currentMode()); },
                    {std::string(kEventTrackingRunLoopMode)});
  loop.performBlock([&] { ran.push_back("common:" + loop.currentMode()); },
                    {std::string(kRunLoopCommonModes)});
  // Runs the default mode, which belongs to the common set, so the second block runs and the first
  // stays queued for its own mode.
  drainMainQueue();
  ASSERT_EQ(ran, std::vector<std::string>{"common:kCFRunLoopDefaultMode"});
  // A run of zero length is enough to perform a block that is already waiting.
  loop.runInMode(kEventTrackingRunLoopMode, 0, false);
  EXPECT_EQ(ran.back(), "tracking:NSEventTrackingRunLoopMode");
  // Outside a run there is no current mode, and the name is empty.
  EXPECT_EQ(loop.currentMode(), "");
}

TEST(RunLoopTest, AModeWithNothingInItEndsAtOnce) {
  // Main: a private mode has no main-queue source.
  EXPECT_EQ(RunLoop::main().runInMode("PrivateMode", 100, false), RunResult::Finished);
  // False says that the mode had nothing to wait for.
  EXPECT_FALSE(RunLoop::main().runModeBeforeDate("PrivateMode", Clock::now() + 100));
  // A background loop with nothing at all.
  bool beforeDate = true;
  RunResult result{};
  // Compared at the end to show that none of the 100 second limits below was waited out.
  AbsoluteTime before = Clock::now();
  std::thread([&] {
    beforeDate = RunLoop::current().runModeBeforeDate(kRunLoopDefaultMode, Clock::now() + 100);
    result = RunLoop::current().runInMode(kRunLoopDefaultMode, 100, false);
    RunLoop::current().runUntilDate(Clock::now() + 100);
  }).join();
  EXPECT_FALSE(beforeDate);
  EXPECT_EQ(result, RunResult::Finished);
  EXPECT_EQ(Clock::now(), before);
}

TEST(RunLoopTest, MainLoopMovesVirtualTimeThroughItsTimersWhenIdle) {
  std::vector<AbsoluteTime> fired;
  auto timer = Timer::scheduled(2, true, [&](const auto&) { fired.push_back(Clock::now()); });
  RunLoop::main().runUntilDate(kTestStartDate + 5);
  // Due at 2, 4 and 6. The run ends at 5, so the third firing stays out and the clock stops at 5,
  // not at 4.
  EXPECT_EQ(fired, (std::vector<AbsoluteTime>{kTestStartDate + 2, kTestStartDate + 4}));
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 5);
  timer->invalidate();
}

TEST(RunLoopTest, RunEndsWhenStoppedAndAStopBeforeARunEndsTheNextRun) {
  Timer::scheduled(3, false, [](const auto&) { RunLoop::current().stop(); });
  // Has no end date of its own; the stop from the timer at 3 is what ends it.
  RunLoop::main().run();
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 3);
  // With no run active the stop is kept, and the next run uses it up before it serves anything.
  RunLoop::main().stop();
  EXPECT_EQ(RunLoop::main().runInMode(kRunLoopDefaultMode, 10, false), RunResult::Stopped);
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 3);  // ended before doing anything
}

TEST(RunLoopTest, StopEndsOnlyTheInnermostRun) {
  auto& loop = RunLoop::main();
  std::vector<std::string> events;
  loop.performBlock([&] {
    events.push_back("outer:" + loop.currentMode());
    // Queued for the modal mode alone, so the nested run below performs it and the outer run
    // cannot.
    loop.performBlock([&] { loop.stop(); }, {std::string(kModalPanelRunLoopMode)});
    auto inner = loop.runInMode(kModalPanelRunLoopMode, 100, false);
    events.push_back(inner == RunResult::Stopped ? "inner stopped" : "inner other");
    events.push_back("back in:" + loop.currentMode());
  });
  auto outer = loop.runInMode(kRunLoopDefaultMode, 1, false);
  // The outer run goes on to its own limit of 1 second, which shows that the stop was used up by
  // the inner run.
  EXPECT_EQ(outer, RunResult::TimedOut);
  EXPECT_EQ(events, (std::vector<std::string>{"outer:kCFRunLoopDefaultMode", "inner stopped",
                                              "back in:kCFRunLoopDefaultMode"}));
}

TEST(RunLoopTest, ReturnAfterSourceHandledEndsARunWithTheFirstSource) {
  int performed = 0;
  auto source = RunLoopSource::create([&] { ++performed; });
  RunLoop::main().addSource(source, kRunLoopDefaultMode);
  // Joined before the run starts, so the signal is already pending and the test does not depend on
  // timing.
  std::thread([&] { source->signal(); }).join();
  // The last argument makes the run return after the first source it handles; with false it would
  // go on to its limit of 100 seconds.
  auto result = RunLoop::main().runInMode(kRunLoopDefaultMode, 100, true);
  EXPECT_EQ(result, RunResult::HandledSource);
  EXPECT_EQ(performed, 1);
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate);  // no time passed
  source->invalidate();
}

TEST(RunLoopTest, SignalsBeforeAPassPerformOnceAndInvalidSourcesNever) {
  int performed = 0;
  auto source = RunLoopSource::create([&] { ++performed; });
  RunLoop::main().addSource(source, kRunLoopCommonModes);
  source->signal();
  // A signal marks the source as pending and does not count, so two before a pass give one
  // perform.
  source->signal();
  drainMainQueue();
  EXPECT_EQ(performed, 1);
  source->signal();
  // Invalidating wins over a signal that is already pending, and also takes the source out of the
  // loop, as the last check shows.
  source->invalidate();
  drainMainQueue();
  EXPECT_EQ(performed, 1);
  EXPECT_FALSE(RunLoop::main().containsSource(source, kRunLoopCommonModes));
}

TEST(RunLoopTest, RemovedSourceIsNotPerformedAndCanJoinAnotherLoop) {
  int performed = 0;
  auto source = RunLoopSource::create([&] { ++performed; });
  RunLoop::main().addSource(source, kRunLoopDefaultMode);
  EXPECT_TRUE(RunLoop::main().containsSource(source, kRunLoopDefaultMode));
  RunLoop::main().removeSource(source, kRunLoopDefaultMode);
  // The source is in no loop now, so the signal has nobody to perform it and stays pending.
  source->signal();
  drainMainQueue();
  EXPECT_EQ(performed, 0);
  bool ran = false;
  std::thread([&] {
    RunLoop::current().addSource(source, kRunLoopDefaultMode);
    // No new signal is given: the one from before the thread started is still pending, so even a
    // run of zero length handles it.
    ran = RunLoop::current().runInMode(kRunLoopDefaultMode, 0, true) == RunResult::HandledSource;
  }).join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(performed, 1);
}

// A background thread whose loop waits on virtual time: it runs until someone
// moves the clock, and its timer counts as outstanding work once due.
TEST(RunLoopTest, BackgroundLoopWaitsForVirtualTimeAndItsDueTimerCountsAsWork) {
  // Atomic because this thread reads fired and returned while the worker is still in its run.
  std::atomic<int> fired{0};
  std::atomic<bool> returned{false};
  DispatchSemaphore entered(0);
  std::thread worker([&] {
    auto& loop = RunLoop::current();
    // A source keeps the mode from running empty once the one-shot timer is gone.
    auto keepAlive = RunLoopSource::create([] {});
    loop.addSource(keepAlive, kRunLoopDefaultMode);
    loop.addTimer(Timer::create(3, false, [&](const auto&) { ++fired; }), kRunLoopDefaultMode);
    // Performed by the run itself, so the signal tells that the run has begun and its limit is
    // set. If the clock moved before that, a run begun at 3 would last until 8, and the advance to
    // 5 would not end it.
    loop.performBlock([&] { entered.signal(); });
    auto result = loop.runInMode(kRunLoopDefaultMode, 5, false);
    EXPECT_EQ(result, RunResult::TimedOut);
    returned = true;
  });
  ASSERT_TRUE(entered.waitFor(platform::testing::outcomeWaitLimit()));
  // The timer is due at 3 and the run's limit is 5, so the timer fires and the run goes on.
  Clock::advance(3);
  runMainUntilIdle();  // waits for the background timer
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(returned);
  // 3 + 2 reaches the limit, and the run times out.
  Clock::advance(2);
  worker.join();
  EXPECT_TRUE(returned);
}

// Counted work that waits in a background loop (a job waiting on its
// request) counts while it runs and not while the loop sleeps: the wait does
// not keep the process from being idle, and what woke it is counted through
// to the end of the work, not only while the waking source is handled.
TEST(RunLoopTest, CountedWorkWaitingInABackgroundLoopCountsOnlyWhileAwake) {
  // The gap between the wake and the end of the work is short, so many rounds are needed for a
  // miscount there to show.
  for (int round = 0; round < 200; ++round) {
    auto wake = RunLoopSource::create([] {});
    std::atomic<bool> added{false};
    std::atomic<bool> finished{false};
    DispatchQueue::global(kQosClassDefault)->async([&] {
      auto& loop = RunLoop::current();
      loop.addSource(wake, kRunLoopDefaultMode);
      added = true;
      // The date is far enough away never to be reached; the run ends when it has handled the wake
      // source.
      loop.runModeBeforeDate(kRunLoopDefaultMode, Clock::now() + kDistantFuture);
      // Takes this round's source back out of the loop, which belongs to the worker thread and not
      // to this block.
      loop.removeSource(wake, kRunLoopDefaultMode);
      // The rest of the work, after the run.
      volatile int steps = 0;
      while (steps < 100000) steps = steps + 1;
      // Set after the busy loop, whose volatile counter keeps it from being optimised away. That
      // loop widens the gap in which a pump that returned too early would still find false.
      finished = true;
    });
    runMainUntilIdle();  // the work is asleep in its loop
    // The pump reports a timeout as a test failure and then returns, so it is looked for here.
    ASSERT_FALSE(HasFailure()) << "the work kept the process busy while asleep";
    // Shows that the work had reached its loop, and that the pump did not return before it
    // started.
    ASSERT_TRUE(added) << "round " << round;
    EXPECT_FALSE(finished) << "round " << round;
    wake->signal();
    runMainUntilIdle();
    ASSERT_TRUE(finished) << "round " << round << ": idle while the work went on";
  }
}

// A run looks its mode up once; what is added during the run to that mode,
// or first to the common set of a loop that had none, is still run by it.
TEST(RunLoopTest, SourcesAddedDuringARunToItsModeOrTheCommonSetRunInIt) {
  std::atomic<RunResult> result{RunResult::Finished};
  DispatchSemaphore returned(0);
  std::vector<std::string> order;
  std::thread worker([&] {
    auto& loop = RunLoop::current();
    std::shared_ptr<RunLoopSource> first, common, last;
    // Built from the last to the first. Each handler captures these pointers by reference, which
    // holds because the run is over before they go out of scope.
    last = RunLoopSource::create([&] {
      order.push_back("default, added later");
      loop.stop();
    });
    common = RunLoopSource::create([&] {
      order.push_back("common");
      loop.addSource(last, kRunLoopDefaultMode);
      last->signal();
    });
    first = RunLoopSource::create([&] {
      order.push_back("default");
      // This loop had no common set until now; the run that is under way has to pick it up.
      loop.addSource(common, kRunLoopCommonModes);
      common->signal();
    });
    loop.addSource(first, kRunLoopDefaultMode);
    first->signal();
    result = loop.runInMode(kRunLoopDefaultMode, 5, false);
    // Also covers a run that missed a source, which would leave later ones in the chain without a
    // loop.
    for (auto* source : {&first, &common, &last}) (*source)->invalidate();
    returned.signal();
  });
  // A run that missed a source would wait for virtual time: it then times out.
  if (!returned.waitFor(platform::testing::outcomeWaitLimit())) Clock::advance(5);
  worker.join();
  // Only the last handler stops the loop, so this result means that the whole chain ran within one
  // run.
  EXPECT_EQ(result, RunResult::Stopped);
  EXPECT_EQ(order, (std::vector<std::string>{"default", "common", "default, added later"}));
}

TEST(RunLoopTest, ARunEndsFinishedWhenItsLastTimerIsGone) {
  RunResult result{};
  DispatchSemaphore entered(0);
  std::thread worker([&] {
    auto& loop = RunLoop::current();
    // No source keeps this mode occupied, unlike in the other background tests: the one-shot timer
    // is all it has.
    loop.addTimer(Timer::create(3, false, [](const auto&) {}), kRunLoopDefaultMode);
    loop.performBlock([&] { entered.signal(); });
    result = loop.runInMode(kRunLoopDefaultMode, 100, false);
  });
  ASSERT_TRUE(entered.waitFor(platform::testing::outcomeWaitLimit()));
  // Firing the timer empties the mode, so the run ends as Finished at 3, well before its limit of
  // 100.
  Clock::advance(3);
  worker.join();
  EXPECT_EQ(result, RunResult::Finished);
}

TEST(RunLoopTest, PerformOnAFinishedThreadsLoopIsDropped) {
  std::shared_ptr<RunLoop> loop;
  // The shared pointer keeps the loop object alive after its thread has ended, so it can still be
  // asked and called.
  std::thread([&] { loop = RunLoop::currentShared(); }).join();
  EXPECT_TRUE(loop->isFinished());
  bool ran = false;
  loop->performBlock([&] { ran = true; });
  runMainUntilIdle();  // nothing counted is left behind
  EXPECT_FALSE(ran);
}

TEST(RunLoopTest, IdleMainLoopBlocksUntilWorkArrivesFromAnotherThread) {
  // No deadline anywhere: the loop can only wait for the block.
  std::thread poster([] {
    std::this_thread::sleep_for(20ms);  // let the main loop reach its wait
    RunLoop::main().performBlock([] {});
  });
  // A performed block counts as a handled source, so with true as the last argument the first one
  // ends the run.
  auto result = RunLoop::main().runInMode(kRunLoopDefaultMode, kDistantFuture, true);
  poster.join();
  EXPECT_EQ(result, RunResult::HandledSource);
  // With no timer to move to, the idle loop must wait for the block and not jump ahead to the far
  // limit.
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate);
}

TEST(RunLoopTest, RealClockRunWaitsForItsTimeout) {
  Clock::useRealClock();
  auto start = std::chrono::steady_clock::now();
  int fired = 0;
  // Fires within the 50 ms run without ending it: the main queue's source keeps the default mode
  // occupied, so the result is TimedOut.
  auto timer = Timer::scheduled(0.02, false, [&](const auto&) { ++fired; });
  auto result = RunLoop::main().runInMode(kRunLoopDefaultMode, 0.05, false);
  EXPECT_EQ(result, RunResult::TimedOut);
  EXPECT_EQ(fired, 1);
  // Asks for 45 ms and not the full 50, which leaves some slack between the two clock readings.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
}

// A waiter that blocks on its own condition variable and tells what it saw.
class RecordingWaiter : public RunLoopWaiter {
 public:
  void wait(Deadline deadline) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    // Stays true once any wait was given a deadline, since later waits may have none.
    sawDeadline_ = sawDeadline_ || deadline.has_value();
    // Signalled with the mutex held. A test that wakes on it and calls interrupt gets the mutex
    // only once the condition variable has released it, so the waiter is truly blocked by then.
    waiting_.signal();
    // Checked again at every wake-up, so a spurious one does not end the wait.
    auto interrupted = [this] { return interrupted_; };
    if (deadline) {
      cv_.wait_until(lock, *deadline, interrupted);
    } else {
      cv_.wait(lock, interrupted);
    }
    // Uses the interruption up; left set, it would make every later wait return at once and the
    // idle loop would spin.
    interrupted_ = false;
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    ++interrupts_;
    cv_.notify_all();
  }
  int waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  int interrupts() {
    std::lock_guard lock(mutex_);
    return interrupts_;
  }
  bool sawDeadline() {
    std::lock_guard lock(mutex_);
    return sawDeadline_;
  }
  // Handed out without taking the mutex: the semaphore does its own locking, and a caller blocks
  // on it while the worker needs the mutex to reach its signal.
  DispatchSemaphore& waiting() { return waiting_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  DispatchSemaphore waiting_{0};
  bool interrupted_ = false;
  bool sawDeadline_ = false;
  int waits_ = 0;
  int interrupts_ = 0;
};

TEST(RunLoopTest, AnIdleLoopBlocksInItsWaiterAndWorkFromAnotherThreadInterruptsIt) {
  auto waiter = std::make_shared<RecordingWaiter>();
  std::shared_ptr<RunLoop> loop;
  DispatchSemaphore returned(0);
  RunResult result{};
  bool secondInstalled = true;
  std::thread worker([&] {
    // Written before the loop first blocks. The test thread reads it after the waiter's semaphore,
    // which orders the two.
    loop = RunLoop::currentShared();
    EXPECT_TRUE(loop->installWaiter(waiter));
    // A loop takes one waiter: the second is refused with false, and the first stays in use, as
    // the interrupts counted at the end show.
    secondInstalled = loop->installWaiter(std::make_shared<RecordingWaiter>());
    auto keepAlive = RunLoopSource::create([] {});
    // Without a source the mode would be empty and the run would end as Finished before it ever
    // blocked.
    loop->addSource(keepAlive, kRunLoopDefaultMode);
    // Nobody advances the virtual clock, so the limit of 100 is never reached and only a stop ends
    // the run.
    result = loop->runInMode(kRunLoopDefaultMode, 100, false);
    returned.signal();
  });
  ASSERT_TRUE(waiter->waiting().waitFor(platform::testing::outcomeWaitLimit()));
  std::atomic<bool> ranOnWorker{false};
  loop->performBlock([&] {
    // Compares loops to show that the block ran on the worker's thread and not on the one that
    // posted it.
    ranOnWorker = &RunLoop::current() == loop.get();
    loop->stop();
  });
  const bool ended = returned.waitFor(platform::testing::outcomeWaitLimit());
  if (!ended) waiter->interrupt();  // lets the worker end before the test fails
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(secondInstalled);
  EXPECT_TRUE(ranOnWorker);
  EXPECT_EQ(result, RunResult::Stopped);
  EXPECT_GE(waiter->interrupts(), 1);
}

// A loop that is not blocked needs no wake-up for a new timer or source (it
// looks again before it blocks); a blocked one is woken for them.
TEST(RunLoopTest, ASourceAddedFromAnotherThreadWakesTheBlockedLoop) {
  auto waiter = std::make_shared<RecordingWaiter>();
  std::shared_ptr<RunLoop> loop;
  DispatchSemaphore returned(0);
  RunResult result{};
  std::thread worker([&] {
    loop = RunLoop::currentShared();
    loop->installWaiter(waiter);
    auto keepAlive = RunLoopSource::create([] {});
    loop->addSource(keepAlive, kRunLoopDefaultMode);
    result = loop->runInMode(kRunLoopDefaultMode, 100, false);
    returned.signal();
  });
  // The loop has to be blocked before the source is added; an earlier one would be found by the
  // next look and prove nothing about waking.
  ASSERT_TRUE(waiter->waiting().waitFor(platform::testing::outcomeWaitLimit()));
  // Signalled before it belongs to the loop: only the adding can wake it.
  auto stopper = RunLoopSource::create([&] { loop->stop(); });
  stopper->signal();
  loop->addSource(stopper, kRunLoopDefaultMode);
  const bool ended = returned.waitFor(platform::testing::outcomeWaitLimit());
  if (!ended) waiter->interrupt();  // lets the worker end before the test fails
  worker.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, RunResult::Stopped);
}

TEST(RunLoopTest, AWaiterIsGivenTheRealClockDeadlineOfTheNextTimer) {
  // On the virtual clock no real time could be named for the timer; here the loop can hand its
  // waiter a date to wake at.
  Clock::useRealClock();
  auto waiter = std::make_shared<RecordingWaiter>();
  int fired = 0;
  RunResult result{};
  std::thread([&] {
    auto& loop = RunLoop::current();
    loop.installWaiter(waiter);
    auto keepAlive = RunLoopSource::create([] {});
    loop.addSource(keepAlive, kRunLoopDefaultMode);
    // Due at 20 ms of a 50 ms run. The source added above keeps the mode occupied after the timer
    // is gone, so the run lasts until it times out.
    loop.addTimer(Timer::create(0.02, false, [&](const auto&) { ++fired; }), kRunLoopDefaultMode);
    result = loop.runInMode(kRunLoopDefaultMode, 0.05, false);
  }).join();
  EXPECT_EQ(result, RunResult::TimedOut);
  EXPECT_EQ(fired, 1);
  // A lower bound only, since the number of times the loop goes back to its waiter depends on how
  // it wakes.
  EXPECT_GE(waiter->waits(), 1);
  EXPECT_TRUE(waiter->sawDeadline());
}

}  // namespace
}  // namespace platform
