// A notification port: where the device registry queues the matching and
// interest notifications of the registrations made on it. Its run-loop source
// delivers them, in the order they happened, on the thread of the run loop the
// source was added to; nothing is delivered before the source is added.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/Object.h"
#include "platform/host/DeviceStatus.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {

class DeviceNotificationPort : public Object {
 public:
  // A port on the given main port (kDefaultMainPort or one answered by
  // DeviceRegistry::mainPort); null when that is no main port.
  static std::shared_ptr<DeviceNotificationPort> create(DeviceHandle mainPort);

  // The same source for the port's whole life.
  std::shared_ptr<RunLoopSource> runLoopSource() const { return source_; }
  // Drops what is queued, invalidates the source; later notifications for the
  // port are lost. Registrations made on it stay until they are released.
  void destroy();
  bool isDestroyed() const;

  // Used by the registry: queues one delivery and signals the source.
  void post(std::function<void()> delivery);

  struct Private {};
  explicit DeviceNotificationPort(Private) {}

 private:
  void deliver();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  std::shared_ptr<RunLoopSource> source_;
  bool destroyed_ = false;
};

}  // namespace platform
