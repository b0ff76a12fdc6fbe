#include "platform/runtime/DispatchSemaphore.h"

#include "platform/runtime/BackgroundActivity.h"

namespace platform {

DispatchSemaphore::DispatchSemaphore(long value) : value_(value) {}

void DispatchSemaphore::signal() {
  std::lock_guard lock(mutex_);
  ++value_;
  cv_.notify_one();
}

void DispatchSemaphore::wait() {
  std::unique_lock lock(mutex_);
  if (value_ <= 0) {
    lock.unlock();
    BackgroundActivity::BlockingScope blocking;
    lock.lock();
    cv_.wait(lock, [&] { return value_ > 0; });
  }
  --value_;
}

bool DispatchSemaphore::waitFor(std::chrono::nanoseconds realTimeout) {
  std::unique_lock lock(mutex_);
  if (value_ <= 0) {
    lock.unlock();
    BackgroundActivity::BlockingScope blocking;
    lock.lock();
    if (!cv_.wait_for(lock, realTimeout, [&] { return value_ > 0; })) return false;
  }
  --value_;
  return true;
}

}  // namespace platform
