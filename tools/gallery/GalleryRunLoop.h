// The galleries' pump: runs the main run loop on the virtual clock, firing
// the timers that fall due on the way, as animations need.
#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"

inline void galleryRunMainFor(platform::TimeInterval seconds) {
  using platform::Clock;
  auto& loop = platform::RunLoop::main();
  if (!Clock::isVirtual()) Clock::useVirtualClock(Clock::now());
  const platform::TimeInterval target = Clock::awakeTime() + seconds;
  for (;;) {
    while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
    }
    auto next = Clock::nextDeadlineAfter(Clock::awakeTime());
    if (!next || *next > target) break;
    Clock::advanceAwakeTo(*next);
  }
  Clock::advanceAwakeTo(target);
  while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
  }
}
