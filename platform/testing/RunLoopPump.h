// Deterministic stepping of the main run loop and the virtual clock for tests.
// Everything here runs on the main (test) thread and uses the default mode.
#pragma once

#include <chrono>
#include <functional>

#include "platform/runtime/Clock.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform::testing {

// The virtual start date of every test: 2026-03-02 09:00:00 UTC.
inline constexpr AbsoluteTime kTestStartDate = 794134800.0;
inline constexpr TimeInterval kTestStartAwakeTime = 1000.0;

// Runs main-queue blocks, performed blocks, signalled sources and due timers of
// the main run loop until none is left. Time does not move.
void drainMainQueue();

// Drains the main queue, then waits (real time, at most the idle timeout,
// then the test fails) until no background work is queued or running anywhere, and repeats
// until both are quiet. Time does not move.
void runMainUntilIdle();

// Steps virtual time to each pending deadline up to `date` in turn (every
// timer and scheduled block fires at its own time, running until idle at each
// step), then to `date` itself.
void runMainUntil(AbsoluteTime date);

// runMainUntil(Clock::now() + seconds), stepped on awake time so that a
// step of exactly a timer's interval reaches it.
void runMainFor(TimeInterval seconds);

// How long runMainUntilIdle waits for background work before it fails the
// test (outcomeWaitLimit(); resetRuntime() restores it).
void setIdleTimeout(std::chrono::nanoseconds timeout);

// Moves virtual time forward in one jump (Clock::advance), then
// runMainUntilIdle(). Unlike runMainFor, a repeating timer that fell behind
// fires once, as after a busy spell.
void advanceClock(TimeInterval seconds);

// Serves the main run loop without moving time until `condition` holds,
// waiting (real time, at most `realTimeCap`, then the test fails) for work
// from outside the process — a server answering on a socket — in between.
// True when the condition held.
bool runMainUntilCondition(const std::function<bool()>& condition,
                           std::chrono::nanoseconds realTimeCap = outcomeWaitLimit());

// The per-test reset of the runtime: waits briefly for background work of
// the previous test, drops leftover main-queue work, timers and sources of the
// main run loop and every pending `after` and timer-source deadline, resumes
// the distributed centre and forgets what it kept, and puts
// the virtual clock at kTestStartDate (awake kTestStartAwakeTime) in "UTC".
void resetRuntime();

}  // namespace platform::testing
