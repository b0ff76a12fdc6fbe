/*
 * Hands out units under mutex_, with a stack-allocated Waiter for each blocked thread. signal()
 * raises value_ only when nobody waits, and a wait queues only when value_ is not positive, so
 * spare units and waiters never exist together.
 */
#include "platform/runtime/DispatchSemaphore.h"

#include <algorithm>

#include "platform/runtime/BackgroundActivity.h"

namespace platform {

struct DispatchSemaphore::Waiter {
  std::condition_variable cv;
  bool granted = false;
  BackgroundActivity::BlockedWaiter blocked;
};

DispatchSemaphore::DispatchSemaphore(long value) : value_(value) {}

void DispatchSemaphore::signal() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    ++value_;
    return;
  }
  Waiter* waiter = waiters_.front();
  waiters_.pop_front();
  waiter->granted = true;
  waiter->blocked.credit();
  waiter->cv.notify_one();
}

void DispatchSemaphore::wait() { waitImpl(nullptr); }

bool DispatchSemaphore::waitFor(std::chrono::nanoseconds realTimeout) {
  return waitImpl(&realTimeout);
}

bool DispatchSemaphore::waitImpl(const std::chrono::nanoseconds* realTimeout) {
  std::unique_lock lock(mutex_);
  if (value_ > 0) {
    --value_;
    return true;
  }
  Waiter waiter;
  waiters_.push_back(&waiter);
  waiter.blocked.block();
  auto granted = [&] { return waiter.granted; };
  if (!realTimeout) {
    waiter.cv.wait(lock, granted);
    return true;
  }
  if (waiter.cv.wait_for(lock, *realTimeout, granted)) return true;
  // The timeout was decided under the lock with granted still false, so signal() has not removed
  // this waiter. It must leave the deque before its stack frame ends.
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  return false;
}

}  // namespace platform
