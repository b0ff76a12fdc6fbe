/*
 * Tests for the pump with which a test drives the main loop on a virtual clock. runMainUntil and
 * runMainFor move time to an exact date and fire what falls due on the way, while runMainUntilIdle
 * follows work from thread to thread until none is outstanding. The last two tests cover
 * background work that never ends and the reset that puts the clock, the time zone and the main
 * loop back.
 */
#include "platform/testing/RunLoopPump.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"
#include "platform/runtime/Timer.h"

namespace platform::testing {
namespace {

TEST(RunLoopPumpTest, RunMainUntilStepsThroughEveryDeadlineInTimeOrder) {
  std::vector<std::string> events;
  // Labels an event with the whole seconds since the start date, so a timer fired at start + 3
  // reads "timer@3".
  auto stamp = [&](const std::string& what) {
    events.push_back(what + "@" + std::to_string(static_cast<int>(Clock::now() - kTestStartDate)));
  };
  auto worker = DispatchQueue::createSerial("pump");
  Timer::scheduled(3, false, [&](const auto&) { stamp("timer"); });
  DispatchQueue::main()->after(1, [&] { stamp("main after"); });
  // Runs at 2 on the worker and sets a main deadline 2 later, so "chained" is due at 4, after the
  // timer at 3.
  worker->after(2, [&] {
    // Background work schedules more: the pump must see the new deadline.
    DispatchQueue::main()->after(2, [&] { stamp("chained"); });
  });
  runMainUntil(kTestStartDate + 10);
  EXPECT_EQ(events, (std::vector<std::string>{"main after@1", "timer@3", "chained@4"}));
  // The clock ends on the date asked for, not on the last event at 4.
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 10);
}

TEST(RunLoopPumpTest, RunMainForEndsExactlyAtItsDateAndLeavesLaterWork) {
  int fired = 0;
  Timer::scheduled(5, false, [&](const auto&) { ++fired; });
  runMainFor(4.999);
  EXPECT_EQ(fired, 0);
  // 4.999 + 0.001 reaches the timer's 5 exactly; the two steps must not lose it to rounding.
  runMainFor(0.001);
  EXPECT_EQ(fired, 1);
}

// Steps that add up to a timer's interval reach it, and one nanosecond short
// does not, wherever the timer was set and however the steps are cut.
TEST(RunLoopPumpTest, RunMainForStepsReachATimerExactlyAtItsInterval) {
  struct Case {
    TimeInterval lead;  // time run before the timer is set
    TimeInterval interval;
    std::vector<TimeInterval> steps;  // they add up to `interval`
  };
  // Decimal steps are not exact in binary: 0.1 added three times as doubles is slightly more than
  // 0.3, so plain sums could land on either side of the timer's date.
  const Case cases[] = {
      {0, 0.3, {0.1, 0.1, 0.1}},
      {0.1, 0.3, {0.1, 0.1, 0.1}},
      {0.7, 0.2, {0.05, 0.05, 0.05, 0.05}},
      {12345.678, 0.15, {0.15}},
      {3.3, 1.1, {0.3, 0.3, 0.5}},
      {0.000001, 0.01, {0.001, 0.002, 0.003, 0.004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lead " << c.lead << ", interval " << c.interval);
    // Time is not reset between cases, so each lead is added to what the earlier cases ran.
    runMainFor(c.lead);
    int fired = 0;
    auto timer = Timer::scheduled(c.interval, false, [&](const auto&) { ++fired; });
    // Runs every step but the last, which is split below into all but a nanosecond and that
    // nanosecond. With one step, as for 0.15, this loop does nothing.
    for (size_t i = 0; i + 1 < c.steps.size(); ++i) runMainFor(c.steps[i]);
    runMainFor(c.steps.back() - 1e-9);
    EXPECT_EQ(fired, 0) << "fired a nanosecond early";
    runMainFor(1e-9);
    EXPECT_EQ(fired, 1);
    // Keeps a timer that failed to fire from going off during the next case.
    timer->invalidate();
  }
}

TEST(RunLoopPumpTest, RunMainUntilIdleFollowsWorkBetweenThreads) {
  std::vector<std::string> events;
  auto a = DispatchQueue::createSerial("a");
  auto b = DispatchQueue::global(kQosClassUtility);
  // The work hops from a to the global queue, to main, back to a and to main again. At each hop
  // the next piece is queued before the current one ends, so there is no moment at which nothing
  // is outstanding.
  a->async([&] {
    b->async([&] {
      DispatchQueue::main()->async([&] {
        events.push_back("main");
        a->async([&] { DispatchQueue::main()->async([&] { events.push_back("again"); }); });
      });
    });
  });
  runMainUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"main", "again"}));
  EXPECT_TRUE(BackgroundActivity::isIdle());
}

TEST(RunLoopPumpTest, StuckBackgroundWorkFailsTheTestInsteadOfHanging) {
  // Counted work that never ends: the pump reports it after its timeout.
  setIdleTimeout(std::chrono::milliseconds(50));
  // Raises the count of outstanding work with nothing behind it. The matching end below must
  // follow, or later waits for idle would run into their timeout too.
  BackgroundActivity::begin();
  auto started = std::chrono::steady_clock::now();
  // Catches the failure the pump reports, so this test passes only if that failure occurs with
  // this text.
  EXPECT_NONFATAL_FAILURE(runMainUntilIdle(), "background work still outstanding");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  BackgroundActivity::end();
}

TEST(RunLoopPumpTest, ResetDropsLeftoverMainWorkAndRestoresTheMorning) {
  bool ran = false;
  DispatchQueue::main()->async([&] { ran = true; });
  auto timer = Timer::scheduled(1, true, [&](const auto&) { ran = true; });
  DispatchQueue::main()->after(1, [&] { ran = true; });
  // Makes the timer and the delayed block overdue without running them, since nothing pumps the
  // loop here.
  Clock::advance(100);
  Clock::setTimeZone("Asia/Tokyo");
  RunLoop::main().stop();
  resetRuntime();
  // Goes past the 1 second deadlines set above, so leftover work would have its chance to run.
  runMainFor(10);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(timer->isValid());
  // Start + 10 shows that the reset undid the advance of 100; otherwise this would be start + 110.
  EXPECT_DOUBLE_EQ(Clock::now(), kTestStartDate + 10);
  EXPECT_EQ(Clock::timeZoneName(), "UTC");
  // The pending stop went too.
  EXPECT_EQ(RunLoop::main().runInMode(kRunLoopDefaultMode, 0, false), RunLoop::RunResult::TimedOut);
}

}  // namespace
}  // namespace platform::testing
