// A counting semaphore. Waiters are served in order; a signal hands the unit
// straight to the first waiter. Waiting inside background work does not count
// as busy for BackgroundActivity (the waiter makes no progress on its own).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value);
  DispatchSemaphore(const DispatchSemaphore&) = delete;
  DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

  void signal();
  void wait();
  // False when the real-time timeout passed first.
  bool waitFor(std::chrono::nanoseconds realTimeout);

 private:
  struct Waiter;
  bool waitImpl(const std::chrono::nanoseconds* realTimeout);

  std::mutex mutex_;
  std::deque<Waiter*> waiters_;
  long value_;
};

}  // namespace platform
