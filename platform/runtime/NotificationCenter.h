// Notification centres: the process's default (local) centre and the
// workspace centre. Delivery is synchronous on the posting thread, in
// registration order. The distributed centre (system-wide notifications,
// delivered on the registering thread's run loop) is
// DistributedNotificationCenter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class DistributedNotificationCenter;

struct Notification {
  std::string name;
  std::shared_ptr<Object> object;
  Value userInfo;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  static NotificationCenter& workspaceCenter();
  static DistributedNotificationCenter& distributedCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  using ObserverToken = std::uint64_t;

  // An empty name matches every name; a null object matches every sender.
  // `owner` groups registrations for removeObserversOwnedBy; it is never
  // dereferenced.
  ObserverToken addObserver(std::string name, const Object* object,
                            std::function<void(const Notification&)> callback,
                            const void* owner = nullptr);
  void removeObserver(ObserverToken token);
  void removeObserversOwnedBy(const void* owner);

  // Observers added while a post is delivered do not see that post; observers
  // removed while it is delivered are not called any more (unless their call
  // already started on another thread).
  void post(const Notification& n);
  void post(std::string name, std::shared_ptr<Object> object = nullptr, Value userInfo = Value());

  std::size_t observerCount() const;

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  ObserverToken nextToken_ = 1;
};

}  // namespace platform
