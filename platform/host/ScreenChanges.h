// What a front end of the simulated screen needs to redraw only when the
// picture may differ: a count of changes to anything the screen shows (the
// window server's list, Spaces, the pointer, the front application, the
// program's windows, views and layers), and the time until which running
// layer animations move the picture by themselves. Whoever changes such
// state notes it here; the front end compares with what it last drew.
// Thread-safe, lock-free.
#pragma once

#include <cstdint>

#include "platform/runtime/Clock.h"

namespace platform {

class ScreenChanges {
 public:
  // Something visible changed.
  static void note();
  // The picture moves by itself until the awake time (an animation's end);
  // infinity for one that repeats for ever.
  static void noteAnimatingUntil(TimeInterval awakeTime);

  static std::uint64_t count();
  // Whether the picture drawn when the count was `drawnCount` may be out of
  // date at `awakeTime`.
  static bool changedSince(std::uint64_t drawnCount, TimeInterval awakeTime);

  // Test-only.

  // No animation running. Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
