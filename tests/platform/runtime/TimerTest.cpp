/*
 * Checks when timers fire, how often, and what ends them, mostly on the main run loop under a
 * virtual clock. A timer has a date from its creation, but it fires only in a pass of a loop it
 * was added to, in one of its modes; a date that has already passed waits for the next such pass.
 * A one-shot timer becomes invalid after firing unless its action gives it a new date. Repeating
 * timers stay on the loop until invalidated, so each test that schedules one also ends it.
 */
#include "platform/runtime/Timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runtime/RunLoop.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace platform {
namespace {

using testing::advanceClock;
using testing::drainMainQueue;
using testing::kTestStartDate;
using testing::runMainFor;

// Records the wall time of each fire.
struct TimerFireLog {
  std::vector<AbsoluteTime> times;
  // The action keeps a pointer to this log, so the log has to outlive the timer's last fire.
  Timer::Action action() {
    return [this](const std::shared_ptr<Timer>&) { times.push_back(Clock::now()); };
  }
};

TEST(TimerTest, NewTimerFiresOneIntervalFromCreation) {
  TimerFireLog fires;
  auto timer = Timer::create(2.5, false, fires.action());
  EXPECT_DOUBLE_EQ(timer->fireDate(), kTestStartDate + 2.5);
  EXPECT_TRUE(timer->isValid());
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.0);  // one-shot timers report none
  runMainFor(10);
  EXPECT_TRUE(fires.times.empty());  // not added to a run loop
  RunLoop::main().addTimer(timer, kRunLoopDefaultMode);
  EXPECT_TRUE(fires.times.empty());
  drainMainQueue();  // its date passed before it was added: fires on the next pass
  // The log holds the time of the fire and not the due date: due at 2.5, the timer fires at 10,
  // when the loop first serves it.
  EXPECT_EQ(fires.times, std::vector<AbsoluteTime>{kTestStartDate + 10});
  EXPECT_FALSE(timer->isValid());  // a one-shot timer is done after firing
  EXPECT_FALSE(RunLoop::main().containsTimer(timer, kRunLoopDefaultMode));
}

TEST(TimerTest, RepeatingTimerFiresOnItsGrid) {
  TimerFireLog fires;
  auto timer = Timer::scheduled(1, true, fires.action());
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 1.0);
  runMainFor(3.5);
  EXPECT_EQ(fires.times, (std::vector<AbsoluteTime>{kTestStartDate + 1, kTestStartDate + 2,
                                                    kTestStartDate + 3}));
  EXPECT_DOUBLE_EQ(timer->fireDate(), kTestStartDate + 4);
  timer->invalidate();
}

TEST(TimerTest, RepeatingTimerThatFellBehindFiresOnceAndResumesAfterNow) {
  TimerFireLog fires;
  auto timer = Timer::scheduled(1, true, fires.action());
  // The clock leaps to 10.5 in one go, past the dates 1 to 10. They collapse into a single fire,
  // and the next date is the first whole interval after now, 11, and not 10.5 + 1.
  advanceClock(10.5);
  ASSERT_EQ(fires.times.size(), 1u);
  EXPECT_DOUBLE_EQ(timer->fireDate(), kTestStartDate + 11);
  timer->invalidate();
}

TEST(TimerTest, TimersRunOnAwakeTimeSoTheyFireLateAfterSleep) {
  TimerFireLog fires;
  auto timer = Timer::scheduled(60, false, fires.action());
  // Sleep moves the wall clock by 3600 s but not awake time, so the timer still has its full 60 s
  // to go. Its date, which is wall time, shifts to 3660 to match.
  Clock::simulateSleep(3600);
  drainMainQueue();
  EXPECT_TRUE(fires.times.empty());
  EXPECT_DOUBLE_EQ(timer->fireDate(), kTestStartDate + 3600 + 60);
  runMainFor(60);
  EXPECT_EQ(fires.times, std::vector<AbsoluteTime>{kTestStartDate + 3660});
}

TEST(TimerTest, SetFireDateMovesTheTimerAndCanReArmAOneShotFromItsAction) {
  int fires = 0;
  // The first fire comes at 2, the date set below, and moves the date to 7 from inside the action,
  // which keeps the one-shot valid. The fire at 7 sets no new date, so the timer ends there.
  auto timer = Timer::scheduled(10, false, [&](const std::shared_ptr<Timer>& t) {
    if (++fires == 1) t->setFireDate(Clock::now() + 5);
  });
  timer->setFireDate(kTestStartDate + 2);
  runMainFor(2);
  EXPECT_EQ(fires, 1);
  EXPECT_TRUE(timer->isValid());
  runMainFor(5);
  EXPECT_EQ(fires, 2);
  EXPECT_FALSE(timer->isValid());
}

TEST(TimerTest, InvalidateFromTheActionOrAnotherThreadStopsIt) {
  int fires = 0;
  auto timer = Timer::scheduled(1, true, [&](const std::shared_ptr<Timer>& t) {
    if (++fires == 2) t->invalidate();
  });
  runMainFor(5);
  EXPECT_EQ(fires, 2);
  auto other = Timer::scheduled(1, true, [&](const auto&) { ++fires; });
  // The join puts the invalidation before the main loop's next pass, so the count must stay at the
  // 2 reached by the first timer.
  std::thread([&] { other->invalidate(); }).join();
  runMainFor(5);
  EXPECT_EQ(fires, 2);
  EXPECT_EQ(Clock::nextDeadline(), std::nullopt);  // no deadline left behind
}

TEST(TimerTest, InvalidateReleasesTheAction) {
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> weak = owner;
  auto timer = Timer::scheduled(1, true, [owner](const auto&) {});
  // From here the action's copy is the last owner. The weak pointer can expire only when the
  // action is destroyed, and the test still holds the timer itself at that point.
  owner.reset();
  EXPECT_FALSE(weak.expired());
  timer->invalidate();
  EXPECT_TRUE(weak.expired());
}

TEST(TimerTest, FireRunsNowAndEndsOnlyAOneShot) {
  TimerFireLog repeating, once;
  auto r = Timer::scheduled(5, true, repeating.action());
  auto o = Timer::scheduled(5, false, once.action());
  // Firing by hand does not touch a repeating timer's schedule: its date stays at 5. For a
  // one-shot it counts as the one fire and makes the timer invalid.
  r->fire();
  o->fire();
  EXPECT_EQ(repeating.times.size(), 1u);
  EXPECT_EQ(once.times.size(), 1u);
  EXPECT_TRUE(r->isValid());
  EXPECT_DOUBLE_EQ(r->fireDate(), kTestStartDate + 5);
  EXPECT_FALSE(o->isValid());
  o->fire();  // invalid: nothing
  EXPECT_EQ(once.times.size(), 1u);
  r->invalidate();
}

TEST(TimerTest, ModesDecideWhenATimerFires) {
  TimerFireLog tracking, common;
  auto t = Timer::create(1, false, tracking.action());
  auto c = Timer::create(1, false, common.action());
  RunLoop::main().addTimer(t, kEventTrackingRunLoopMode);
  RunLoop::main().addTimer(c, kRunLoopCommonModes);
  // Both timers are due from here on, so the mode of each following pass alone decides which one
  // fires.
  Clock::advance(1);
  RunLoop::main().runInMode(kModalPanelRunLoopMode, 0, false);
  EXPECT_TRUE(tracking.times.empty());
  EXPECT_EQ(common.times.size(), 1u);  // the modal-panel mode is a common mode on main
  drainMainQueue();
  EXPECT_TRUE(tracking.times.empty());
  RunLoop::main().runInMode(kEventTrackingRunLoopMode, 0, false);
  EXPECT_EQ(tracking.times.size(), 1u);
}

TEST(TimerTest, ATimerBelongsToOneRunLoop) {
  testing::LogCapture logs;
  auto timer = Timer::create(1, false, [](const auto&) {});
  RunLoop::main().addTimer(timer, kRunLoopDefaultMode);
  // The second loop is the other thread's own. The add is refused with a log line, and the timer
  // stays with the main loop.
  std::thread([&] { RunLoop::current().addTimer(timer, kRunLoopDefaultMode); }).join();
  EXPECT_TRUE(logs.contains("belongs to another run loop"));
  timer->invalidate();
  RunLoop::main().addTimer(timer, kRunLoopDefaultMode);  // invalid: not added
  EXPECT_FALSE(RunLoop::main().containsTimer(timer, kRunLoopDefaultMode));
}

// Taken out of its last mode a timer stays valid but sets no deadline and
// never fires; added again it fires at the date it was given meanwhile.
TEST(TimerTest, ARemovedTimerWaitsOutsideTheLoopUntilAddedAgain) {
  TimerFireLog fires;
  auto timer = Timer::create(1, false, fires.action());
  RunLoop::main().addTimer(timer, kRunLoopDefaultMode);
  RunLoop::main().addTimer(timer, kEventTrackingRunLoopMode);
  // Membership is kept per mode: leaving the default mode does not take the timer out of the
  // tracking mode, and its deadline stands until it has left both.
  RunLoop::main().removeTimer(timer, kRunLoopDefaultMode);
  EXPECT_FALSE(RunLoop::main().containsTimer(timer, kRunLoopDefaultMode));
  EXPECT_TRUE(Clock::nextDeadline().has_value());  // still in the tracking mode
  RunLoop::main().removeTimer(timer, kEventTrackingRunLoopMode);
  EXPECT_FALSE(RunLoop::main().containsTimer(timer, kEventTrackingRunLoopMode));
  EXPECT_FALSE(Clock::nextDeadline().has_value());
  EXPECT_TRUE(timer->isValid());
  runMainFor(5);
  RunLoop::main().runInMode(kEventTrackingRunLoopMode, 0, false);
  EXPECT_TRUE(fires.times.empty());

  // Another timer added meanwhile is a member of its own.
  auto other = Timer::create(10, false, [](const auto&) {});
  RunLoop::main().addTimer(other, kEventTrackingRunLoopMode);
  EXPECT_TRUE(RunLoop::main().containsTimer(other, kEventTrackingRunLoopMode));
  EXPECT_FALSE(RunLoop::main().containsTimer(timer, kEventTrackingRunLoopMode));
  other->invalidate();

  // Time is at 5 and the old date, 1, has passed unfired. The new date is 7, and the run of 3 s
  // that follows the add takes the clock past it.
  timer->setFireDate(Clock::now() + 2);
  EXPECT_FALSE(Clock::nextDeadline().has_value());  // not in a loop yet
  RunLoop::main().addTimer(timer, kRunLoopDefaultMode);
  runMainFor(3);
  EXPECT_EQ(fires.times, std::vector<AbsoluteTime>{kTestStartDate + 7});
}

// A loop whose only timer was taken out has nothing to run: its run ends.
TEST(TimerTest, ARunEndsWhenItsOnlyTimerIsTakenOut) {
  bool ran = true;
  // A new thread has a run loop of its own with no other members, so removing the timer really
  // leaves it empty. The run must return false instead of waiting out its 10 s.
  std::thread([&] {
    auto timer = Timer::create(1, false, [](const auto&) {});
    RunLoop::current().addTimer(timer, kRunLoopCommonModes);
    RunLoop::current().removeTimer(timer, kRunLoopCommonModes);
    ran = RunLoop::current().runModeBeforeDate(kRunLoopDefaultMode, Clock::now() + 10);
    timer->invalidate();
  }).join();
  EXPECT_FALSE(ran);
}

TEST(TimerTest, UserInfoIsKept) {
  auto timer = Timer::create(1, false, [](const auto&) {});
  EXPECT_TRUE(timer->userInfo().isNone());
  timer->setUserInfo(Value("payload"));
  EXPECT_EQ(timer->userInfo(), Value("payload"));
}

TEST(TimerTest, ANestedRunInsideTheActionDoesNotRefireTheTimer) {
  int fires = 0;
  // The timer is still due while its action runs. If the nested pass could fire it again, the
  // action would call itself without end. The returned pointer is dropped, so the loop alone has
  // to keep the timer alive until it fires.
  Timer::scheduled(1, false, [&](const auto&) {
    ++fires;
    RunLoop::main().runInMode(kRunLoopDefaultMode, 0, false);
  });
  runMainFor(1);
  EXPECT_EQ(fires, 1);
}

}  // namespace
}  // namespace platform
