/*
 * Checks timers that are bound to a wall-clock date and must keep to it across sleep and clock
 * changes. The tests drive a simulated clock: sleeping or setting the time moves the wall clock
 * ahead of the awake-time schedule, and waking or changing the time zone makes the timer set its
 * date again. A plain QNBlocks timer serves as the contrast. Further tests follow the observers
 * behind this from creation to the timer's release, and check scheduling, run loop modes and the
 * action form.
 */
#include "QNKit/NSCategories/QNAbsoluteTimeFire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAssociatedTargetBlockTrampoline.h"
#include "QNKit/NSCategories/QNBlocks.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::AbsoluteTime;
using platform::Clock;
using platform::NotificationCenter;
using platform::RunLoop;
using platform::Timer;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

constexpr double kMinute = 60;

// The wall times at which the timer's callback ran.
struct FireLog {
  std::vector<AbsoluteTime> times;
  // The callback points back to this log, so the log has to stay where it is and outlive the
  // timer's last fire.
  QNTimerBlock block() {
    return [this](const std::shared_ptr<Timer>&) { times.push_back(Clock::now()); };
  }
};

// Observers registered at the two centres the wall-clock timers listen to.
struct ObserverCounts {
  // The counts are read when the object is made: a named one is a snapshot and a temporary
  // ObserverCounts() is the present state. Tests compare against a snapshot because other
  // observers may be registered already.
  std::size_t local = NotificationCenter::defaultCenter().observerCount();
  std::size_t workspace = NotificationCenter::workspaceCenter().observerCount();
  friend bool operator==(const ObserverCounts&, const ObserverCounts&) = default;
};

TEST(QNAbsoluteTimeFireTest, FiresAtOnceAfterWakeWhenItsDatePassedDuringSleep) {
  const AbsoluteTime date = Clock::now() + 10 * kMinute;
  FireLog wallClock;
  FireLog elapsed;
  auto timer = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(
      date, wallClock.block(), platform::kRunLoopDefaultMode);
  auto plain = QNBlocks::scheduledTimerWithFireDate(date, 0, elapsed.block(), false,
                                                    platform::kRunLoopDefaultMode);
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->repeats());
  EXPECT_DOUBLE_EQ(timer->fireDate(), date);

  // After 30 minutes asleep the wall clock is 20 minutes past the date, while no awake time has
  // gone by.
  Clock::simulateSleep(30 * kMinute);
  const AbsoluteTime woke = Clock::now();
  EXPECT_DOUBLE_EQ(timer->fireDate(), date);  // set again; now in the past
  drainMainQueue();
  EXPECT_EQ(wallClock.times, std::vector<AbsoluteTime>{woke});
  EXPECT_FALSE(timer->isValid());
  // A plain timer counts awake time only and is still ten minutes away.
  EXPECT_TRUE(elapsed.times.empty());
  EXPECT_DOUBLE_EQ(plain->fireDate(), woke + 10 * kMinute);
  plain->invalidate();
}

TEST(QNAbsoluteTimeFireTest, WakeBeforeTheDateKeepsTheDate) {
  const AbsoluteTime date = Clock::now() + 30 * kMinute;
  FireLog log;
  auto timer = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(date, log.block(), {});
  Clock::simulateSleep(10 * kMinute);
  drainMainQueue();
  EXPECT_TRUE(log.times.empty());
  // The sleep used 10 of the 30 minutes, so the fire is due 20 minutes into this run. Without the
  // new arming it would come 30 minutes in, at wall time date plus 10 minutes, and the log would
  // differ.
  runMainFor(30 * kMinute);
  EXPECT_EQ(log.times, std::vector<AbsoluteTime>{date});
}

TEST(QNAbsoluteTimeFireTest, TimeZoneChangeSetsTheDateAgain) {
  const AbsoluteTime date = Clock::now() + 10 * kMinute;
  FireLog log;
  auto timer = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(date, log.block(), {});
  // The wall clock jumps past the date; the awake-time schedule drifts with it.
  Clock::setWallTime(date + kMinute);
  drainMainQueue();
  EXPECT_TRUE(log.times.empty());
  // The wall clock stands at date plus 1 minute and 10 minutes of awake time are still to pass,
  // which gives date plus 11.
  EXPECT_DOUBLE_EQ(timer->fireDate(), date + 11 * kMinute);

  Clock::setTimeZone("Europe/Berlin");
  EXPECT_DOUBLE_EQ(timer->fireDate(), date);
  drainMainQueue();
  EXPECT_EQ(log.times, std::vector<AbsoluteTime>{date + kMinute});
}

TEST(QNAbsoluteTimeFireTest, FiredOrInvalidatedTimerIsNotArmedAgain) {
  FireLog fired;
  FireLog invalidated;
  const AbsoluteTime date = Clock::now() + kMinute;
  auto first = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(date, fired.block(), {});
  auto second =
      QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(date, invalidated.block(), {});
  second->invalidate();
  runMainFor(2 * kMinute);
  ASSERT_EQ(fired.times.size(), 1u);

  // Both triggers that arm a live timer again are tried, and then ten more minutes run to give
  // either timer the chance to show a second fire.
  Clock::setTimeZone("America/New_York");
  Clock::simulateSleep(kMinute);
  runMainFor(10 * kMinute);
  EXPECT_EQ(fired.times.size(), 1u);
  EXPECT_TRUE(invalidated.times.empty());
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(second->isValid());
}

TEST(QNAbsoluteTimeFireTest, ReleasingTheTimerEndsBothObservations) {
  const ObserverCounts before;
  auto timer = QNAbsoluteTimeFire::timerWithAbsoluteFireDate(Clock::now() + kMinute, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(ObserverCounts().local, before.local + 1);
  EXPECT_EQ(ObserverCounts().workspace, before.workspace + 1);
  auto trampoline = timer->associatedObject(kQNAbsoluteTimeFireAbsoluteTimeKey)
                        .asObject<QNAssociatedTargetBlockTrampoline>();
  ASSERT_NE(trampoline, nullptr);
  std::weak_ptr<QNAssociatedTargetBlockTrampoline> watch = trampoline;
  // The test's own reference has to go first, or the trampoline would outlive the timer and the
  // expiry check would fail.
  trampoline.reset();

  timer.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ObserverCounts(), before);
  // Later notifications reach nobody.
  Clock::setTimeZone("Asia/Tokyo");
  Clock::simulateSleep(kMinute);
}

TEST(QNAbsoluteTimeFireTest, ScheduledTimerStopsObservingOnceFiredAndReleased) {
  const ObserverCounts before;
  FireLog log;
  // The returned pointer is kept only weakly, so the timer's life depends on the run loop, which
  // lets go of it after the single fire.
  std::weak_ptr<Timer> watch = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(
      Clock::now() + kMinute, log.block(), {});
  EXPECT_FALSE(watch.expired());  // the run loop holds it
  EXPECT_FALSE(ObserverCounts() == before);
  runMainFor(2 * kMinute);
  EXPECT_EQ(log.times.size(), 1u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ObserverCounts(), before);
}

TEST(QNAbsoluteTimeFireTest, ActionFormRunsTheActionWithUserInformationAndIsNotScheduled) {
  const AbsoluteTime date = Clock::now() + kMinute;
  std::vector<std::string> seen;
  auto timer = QNAbsoluteTimeFire::initWithAbsoluteFireDate(
      date,
      [&seen](const std::shared_ptr<Timer>& self) { seen.push_back(self->userInfo().asString()); },
      platform::Value("payload"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->repeats());
  EXPECT_DOUBLE_EQ(timer->timeInterval(), 0);
  EXPECT_DOUBLE_EQ(timer->fireDate(), date);
  EXPECT_TRUE(timer->associatedObject(kQNAbsoluteTimeFireAbsoluteTimeKey).isObject());
  runMainFor(2 * kMinute);
  EXPECT_TRUE(seen.empty());  // nobody scheduled it

  // Re-armed while unscheduled, it fires as soon as it is added.
  Clock::simulateSleep(kMinute);
  // The clock has run 2 minutes and slept 1, so the date lies 2 minutes back and the timer is due
  // the moment it is added.
  RunLoop::main().addTimer(timer, platform::kRunLoopDefaultMode);
  drainMainQueue();
  EXPECT_EQ(seen, std::vector<std::string>{"payload"});
}

TEST(QNAbsoluteTimeFireTest, CallbackFormWithoutModeFiresWhileTrackingEvents) {
  FireLog log;
  const AbsoluteTime date = Clock::now() + kMinute;
  auto timer = QNAbsoluteTimeFire::scheduledTimerWithAbsoluteFireDate(date, log.block(), {});
  EXPECT_TRUE(RunLoop::main().containsTimer(timer, platform::kRunLoopCommonModes));
  RunLoop::main().runInMode(platform::kEventTrackingRunLoopMode, 2 * kMinute, false);
  EXPECT_EQ(log.times, std::vector<AbsoluteTime>{date});
}

}  // namespace
