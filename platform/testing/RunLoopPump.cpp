#include "platform/testing/RunLoopPump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/core/Log.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchScheduler.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/runtime/RunLoop.h"

namespace platform::testing {
namespace {

std::chrono::nanoseconds gIdleTimeout = outcomeWaitLimit();

}  // namespace

void drainMainQueue() {
  auto& loop = RunLoop::main();
  while (loop.runPendingWork(kRunLoopDefaultMode)) {
  }
}

void runMainUntilIdle() {
  auto& loop = RunLoop::main();
  auto deadline = std::chrono::steady_clock::now() + gIdleTimeout;
  for (;;) {
    drainMainQueue();
    if (BackgroundActivity::isIdle()) {
      // Work finished in the meantime may have queued more on main.
      if (!loop.runPendingWork(kRunLoopDefaultMode)) return;
      continue;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero() || !loop.waitForWork(kRunLoopDefaultMode, left)) {
      ADD_FAILURE() << "runMainUntilIdle: background work still outstanding after "
                    << std::chrono::duration<double>(gIdleTimeout).count() << " s ("
                    << BackgroundActivity::outstanding() << " units)";
      return;
    }
  }
}

namespace {

// Durations are whole nanoseconds: a deadline within half of one of the end
// is reached, so steps that add up to a timer's interval reach it whatever
// the last bit of their sum.
constexpr TimeInterval kHalfNanosecond = 0.5e-9;

// Steps awake time to `target` through every deadline before it.
void runMainUntilAwake(TimeInterval target) {
  for (;;) {
    runMainUntilIdle();
    const TimeInterval awake = Clock::awakeTime();
    if (target <= awake) return;
    auto next = Clock::nextDeadlineAfter(awake);
    if (next && *next <= target + kHalfNanosecond) {
      Clock::advanceAwakeTo(*next);
    } else {
      Clock::advanceAwakeTo(target);
      runMainUntilIdle();
      return;
    }
  }
}

}  // namespace

void runMainUntil(AbsoluteTime date) { runMainFor(date - Clock::now()); }

void runMainFor(TimeInterval seconds) {
  if (!Clock::isVirtual()) {
    RunLoop::main().runUntilDate(Clock::now() + seconds);
    return;
  }
  // On awake time, never through wall-clock differences: at today's dates a
  // wall double resolves only ~0.12 us, which put boundary steps off by that
  // much. Awake time in tests sits near 1000 s, resolved to ~0.1 ps.
  runMainUntilAwake(Clock::awakeTime() + seconds);
}

void setIdleTimeout(std::chrono::nanoseconds timeout) { gIdleTimeout = timeout; }

void advanceClock(TimeInterval seconds) {
  Clock::advance(seconds);
  runMainUntilIdle();
}

bool runMainUntilCondition(const std::function<bool()>& condition,
                           std::chrono::nanoseconds realTimeCap) {
  auto& loop = RunLoop::main();
  const auto deadline = std::chrono::steady_clock::now() + realTimeCap;
  // What is awaited comes from outside, so the main loop must not take the
  // quiet for idleness and wake at once: it counts as work while waiting.
  BackgroundActivity::begin();
  for (;;) {
    drainMainQueue();
    if (condition()) break;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) {
      BackgroundActivity::end();
      ADD_FAILURE() << "runMainUntilCondition: still false after "
                    << std::chrono::duration<double>(realTimeCap).count() << " s";
      return false;
    }
    loop.waitForWork(kRunLoopDefaultMode,
                     std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(100)));
  }
  BackgroundActivity::end();
  return true;
}

void resetRuntime() {
  gIdleTimeout = outcomeWaitLimit();
  if (!BackgroundActivity::waitUntilIdle(std::chrono::seconds(2))) {
    log("resetRuntime: background work of the previous test is still outstanding");
  }
  RunLoop::main().discardAll();
  DispatchScheduler::shared().clear();
  DistributedNotificationCenter::defaultCenter().resetForTesting();
  Clock::resetVirtualClock(kTestStartDate, kTestStartAwakeTime, "UTC");
}

}  // namespace platform::testing
