// A counting semaphore. Waiting inside background work does not count as busy
// for BackgroundActivity (the waiter makes no progress on its own).
#pragma once

#include <chrono>
#include <condition_variable>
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
  std::mutex mutex_;
  std::condition_variable cv_;
  long value_;
};

}  // namespace platform
