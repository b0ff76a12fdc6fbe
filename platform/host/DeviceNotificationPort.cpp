/*
 * Queues deliveries under a mutex and runs them from a run-loop source: post() appends and
 * signals, the source calls deliver(), and destroy() empties the queue and refuses further posts.
 * Deliveries run without the mutex, so they may post again or destroy the port.
 */
#include "platform/host/DeviceNotificationPort.h"

#include <utility>

#include "platform/host/DeviceRegistry.h"

namespace platform {

std::shared_ptr<DeviceNotificationPort> DeviceNotificationPort::create(DeviceHandle mainPort) {
  if (mainPort != kDefaultMainPort && !DeviceRegistry::isMainPort(mainPort)) return nullptr;
  auto port = std::make_shared<DeviceNotificationPort>(Private{});
  // A strong pointer would form a cycle: the port holds the source, the source its callback, and
  // the callback the port.
  std::weak_ptr<DeviceNotificationPort> weak = port;
  port->source_ = RunLoopSource::create([weak] {
    if (auto self = weak.lock()) self->deliver();
  });
  return port;
}

void DeviceNotificationPort::destroy() {
  // Filled under the mutex but destroyed after it is released, since captured objects may run code
  // of their own.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    destroyed_ = true;
    dropped.swap(pending_);
  }
  source_->invalidate();
}

bool DeviceNotificationPort::isDestroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

void DeviceNotificationPort::post(std::function<void()> delivery) {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    pending_.push_back(std::move(delivery));
  }
  source_->signal();
}

void DeviceNotificationPort::deliver() {
  // Deliveries may post more (a callback that adds or removes entries); they
  // run in this same pass, after what was queued before them.
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (destroyed_ || pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    next();
  }
}

}  // namespace platform
