// The one clock of the platform: wall time (seconds since 2001-01-01 00:00:00
// UTC), monotonic "awake" time that stands still while the machine sleeps, and
// the system time zone. Tests switch to a virtual clock that moves only when
// told to; every change wakes whatever waits on the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/ReferenceDate.h"

namespace platform {

using TimeInterval = double;  // seconds
using AbsoluteTime = double;  // wall time, seconds since 2001-01-01 00:00:00 UTC

// Larger than any timeout anybody means; waits this long are waits forever.
inline constexpr TimeInterval kDistantFuture = 1.0e9;

class Clock {
 public:
  static AbsoluteTime now();
  static TimeInterval awakeTime();
  static std::string timeZoneName();
  static bool isVirtual();

  // Virtual control. The notifications go out on the calling thread.
  static void useVirtualClock(AbsoluteTime start, TimeInterval awakeStart = 1000.0);
  static void useRealClock();
  // Virtual clock at `start`/`awakeStart` in `timeZone`, posting nothing
  // (per-test reset).
  static void resetVirtualClock(AbsoluteTime start, TimeInterval awakeStart, std::string timeZone);
  // Wall and awake time advance together (negative amounts are ignored).
  static void advance(TimeInterval seconds);
  // Sets awake time to `awake` (when later than now), wall time moving along.
  static void advanceAwakeTo(TimeInterval awake);
  // The wall clock jumps; awake time stays. Posts the clock-change notification.
  static void setWallTime(AbsoluteTime t);
  // Posts will-sleep, moves wall time on, posts did-wake; awake time stays.
  static void simulateSleep(TimeInterval seconds);
  // Sets the zone (virtual or real clock) and posts the time-zone change;
  // an empty name returns to the system's zone.
  static void setTimeZone(std::string ianaName);

  // Pending deadlines in awake time, one per key (a timer, a scheduled block),
  // so test support can step virtual time from one to the next.
  static std::optional<TimeInterval> nextDeadline();
  static std::optional<TimeInterval> nextDeadlineAfter(TimeInterval awake);
  // Sets or (with nullopt) clears the deadline registered under `key`.
  static void setDeadline(const void* key, std::optional<TimeInterval> awake);

  // Listeners run on the changing thread after every change of the clock
  // (advance, jump, switch between real and virtual), without clock locks held.
  using ListenerToken = std::uint64_t;
  static ListenerToken addListener(std::function<void()> onChange);
  static void removeListener(ListenerToken token);
};

}  // namespace platform
