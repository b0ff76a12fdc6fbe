/*
 * Tests timers that carry a callback, in scheduled and unscheduled forms. A log notes when the
 * callback ran, relative to the log's creation on the simulated clock, and several tests compare
 * those offsets with a worked-out schedule. The callback travels as the timer's user information,
 * and the action that runs it is also called directly, with a valid callback, with other data and
 * with none. The rest covers run loop modes and how long the callback is kept alive.
 */
#include "QNKit/NSCategories/QNBlocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/RunLoopPump.h"

namespace {

using platform::AbsoluteTime;
using platform::Clock;
using platform::RunLoop;
using platform::TimeInterval;
using platform::Timer;
using platform::testing::runMainFor;

// Seconds after the start of the test at which each fire happened, and which
// timer the callback was given.
struct BlockFireLog {
  // Taken when the log is made, so the log has to be created right before the timer for offsets
  // such as 1.5 to come out exactly.
  AbsoluteTime start = Clock::now();
  std::vector<TimeInterval> offsets;
  std::vector<const Timer*> timers;

  QNTimerBlock block() {
    return [this](const std::shared_ptr<Timer>& timer) {
      offsets.push_back(Clock::now() - start);
      timers.push_back(timer.get());
    };
  }
};

struct ScheduleCase {
  std::string name;
  // Takes the log because the fire-date cases compute their date from log.start.
  std::function<std::shared_ptr<Timer>(BlockFireLog&)> make;
  std::vector<TimeInterval> expectedOffsets;  // within the first 9.5 s
  bool repeats;
  TimeInterval interval;
};

TEST(QNBlocksTest, ScheduledTimersFireOnTheirScheduleAndHandThemselvesToTheCallback) {
  const std::string_view kDefault = platform::kRunLoopDefaultMode;
  const std::vector<ScheduleCase> cases = {
      {"repeat interval 0 is one-shot",
       [&](BlockFireLog& log) {
         return QNBlocks::scheduledTimerFiringInTimeInterval(1, 0, log.block(), kDefault);
       },
       {1},
       false,
       0},
      {"repeat interval 2 repeats after the first delay",
       [&](BlockFireLog& log) {
         // Fires at 1 and then at steps of 2 seconds; the fire after 9, at 11, lies beyond the
         // 9.5-second run.
         return QNBlocks::scheduledTimerFiringInTimeInterval(1, 2.0, log.block(), kDefault);
       },
       {1, 3, 5, 7, 9},
       true,
       2},
      {"firing once",
       [&](BlockFireLog& log) {
         return QNBlocks::scheduledTimerFiringOnceInTimeInterval(1.5, log.block(), kDefault);
       },
       {1.5},
       false,
       0},
      {"fire date, repeating",
       [&](BlockFireLog& log) {
         return QNBlocks::scheduledTimerWithFireDate(log.start + 4, 3, log.block(), true, kDefault);
       },
       {4, 7},
       true,
       3},
      {"fire date, not repeating",
       [&](BlockFireLog& log) {
         // The interval of 3 is given but repeating is off, so it is dropped: one fire, and the
         // timer reports an interval of 0.
         return QNBlocks::scheduledTimerWithFireDate(log.start + 4, 3, log.block(), false,
                                                     kDefault);
       },
       {4},
       false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockFireLog log;
    auto timer = c.make(log);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(RunLoop::main().containsTimer(timer, kDefault));
    EXPECT_EQ(timer->repeats(), c.repeats);
    EXPECT_DOUBLE_EQ(timer->timeInterval(), c.interval);
    runMainFor(9.5);
    EXPECT_EQ(log.offsets, c.expectedOffsets);
    for (const Timer* fired : log.timers) EXPECT_EQ(fired, timer.get());
    EXPECT_EQ(timer->isValid(), c.repeats);
    // Without this a repeating timer would go on into the next case and write to a log that no
    // longer exists.
    timer->invalidate();
  }
}

TEST(QNBlocksTest, UnscheduledTimersWaitUntilAddedToARunLoop) {
  BlockFireLog log;
  const std::vector<std::shared_ptr<Timer>> timers = {
      QNBlocks::timerWithFireDate(log.start + 2, 0, log.block(), false),
      QNBlocks::timerFiringInTimeInterval(3, 5, log.block(), true),
      QNBlocks::timerRepeatingInTimeInterval(4, log.block()),
  };
  // One second passes before the timers are added. Their dates count from creation, so the first
  // fire still comes at 2 and not at 3.
  runMainFor(1);
  for (const auto& timer : timers) {
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(RunLoop::main().containsTimer(timer, platform::kRunLoopCommonModes));
    EXPECT_FALSE(RunLoop::main().containsTimer(timer, platform::kRunLoopDefaultMode));
    RunLoop::main().addTimer(timer, platform::kRunLoopDefaultMode);
  }
  EXPECT_TRUE(log.offsets.empty());
  runMainFor(8.5);  // until 9.5 s after the start
  // The one-shot timer gives 2, the interval of 5 gives 3 and 8, the interval of 4 gives 4 and 8.
  // Their next fires, at 13 and 12, lie outside the run.
  EXPECT_EQ(log.offsets, (std::vector<TimeInterval>{2, 3, 4, 8, 8}));
  EXPECT_FALSE(timers[0]->isValid());
  EXPECT_DOUBLE_EQ(timers[1]->timeInterval(), 5);
  EXPECT_DOUBLE_EQ(timers[2]->timeInterval(), 4);
  for (const auto& timer : timers) timer->invalidate();
}

TEST(QNBlocksTest, TimerWithoutCallbackFiresWithoutEffect) {
  auto timer =
      QNBlocks::scheduledTimerFiringOnceInTimeInterval(1, nullptr, platform::kRunLoopDefaultMode);
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->userInfo().isNone());
  runMainFor(2);
  EXPECT_FALSE(timer->isValid());  // it did fire

  auto repeating = QNBlocks::timerRepeatingInTimeInterval(1, QNTimerBlock());
  repeating->fire();
  QNBlocks::_categoryQNExecuteBlock(repeating);
  // Neither a missing callback nor a missing timer is an error for the action; both calls must
  // simply return.
  QNBlocks::_categoryQNExecuteBlock(nullptr);
  EXPECT_TRUE(repeating->isValid());
  repeating->invalidate();
}

TEST(QNBlocksTest, ActionRunsTheCallbackHeldAsUserInformation) {
  BlockFireLog log;
  auto timer = QNBlocks::timerRepeatingInTimeInterval(1, log.block());
  EXPECT_TRUE(timer->userInfo().isObject());
  QNBlocks::_categoryQNExecuteBlock(timer);
  EXPECT_EQ(log.timers, std::vector<const Timer*>{timer.get()});
  // Other user information is not a callback and runs nothing.
  timer->setUserInfo(platform::Value("not a callback"));
  QNBlocks::_categoryQNExecuteBlock(timer);
  EXPECT_EQ(log.timers.size(), 1u);
  timer->invalidate();
}

TEST(QNBlocksTest, NoModeMeansCommonModesSoTheTimerFiresWhileTrackingEvents) {
  BlockFireLog common;
  BlockFireLog plain;
  auto commonTimer = QNBlocks::scheduledTimerFiringOnceInTimeInterval(1, common.block(), {});
  auto plainTimer = QNBlocks::scheduledTimerFiringOnceInTimeInterval(1, plain.block(),
                                                                     platform::kRunLoopDefaultMode);
  EXPECT_TRUE(RunLoop::main().containsTimer(commonTimer, platform::kRunLoopCommonModes));

  RunLoop::main().runInMode(platform::kEventTrackingRunLoopMode, 2, false);
  EXPECT_EQ(common.offsets, std::vector<TimeInterval>{1});
  EXPECT_TRUE(plain.offsets.empty());  // the default mode is not served while tracking

  // The default-mode timer came due at 1 while tracking held the loop, so it fires late here, in
  // the first run that serves its mode.
  runMainFor(0.5);
  EXPECT_EQ(plain.offsets.size(), 1u);
}

TEST(QNBlocksTest, CallbackIsKeptUntilTheTimerIsInvalidatedAndReleased) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int count = 0;
  // The token moves into the callback, leaving the test with a weak reference alone, so the
  // token's expiry tells when the callback itself was destroyed.
  auto timer = QNBlocks::scheduledTimerFiringInTimeInterval(
      1, 1,
      [token = std::move(token), &count](const std::shared_ptr<Timer>& self) {
        if (++count == 3) self->invalidate();  // a callback may end its own timer
      },
      platform::kRunLoopDefaultMode);
  runMainFor(10);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(watch.expired());  // still the timer's user information
  timer.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
