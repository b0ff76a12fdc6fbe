// What a run loop's thread waits in, instead of its condition variable, while
// the loop has nothing to do: a waiter watches outside events of its own (the
// sockets of the HTTP transport, say) and handles them on that thread, so an
// answer the loop is waiting for does not first wake another thread that then
// wakes this one. Whatever the waiter handled reaches the loop as usual, by
// signalling its sources.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

class RunLoopWaiter {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  virtual ~RunLoopWaiter() = default;
  // On the loop's thread, without the loop's lock: blocks until the waiter
  // handled something, interrupt() was called (also before the wait began),
  // or the deadline (none: no limit) passed. May return early.
  virtual void wait(Deadline deadline) = 0;
  // From any thread, under the loop's lock: the current or next wait()
  // returns at once.
  virtual void interrupt() = 0;
};

}  // namespace platform
