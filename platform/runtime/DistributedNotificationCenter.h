// The distributed notification centre: system-wide notifications identified
// by name, with a text as sender ("object") and a property-list user info.
//
// Each observer hears a notification on the run loop of the thread that
// registered it (in the common modes), never synchronously inside post().
// Without a transport, delivery stays inside this process. With one (the
// session bus, platform/ipc/DistributedNotificationBus.h) every post also
// goes to the other processes, and what they post arrives through receive(),
// stamped with the sender's pid as the transport learnt it.
//
// While the centre is suspended (the application is in the background) each
// observer's suspension behaviour decides what happens to notifications for
// it; a post marked deliver-immediately reaches every observer at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

enum class NotificationSuspensionBehavior : int {
  Drop = 1,                // dropped while suspended
  Coalesce = 2,            // the latest of each name and sender is kept until resumed
  Hold = 3,                // every one is kept until resumed
  DeliverImmediately = 4,  // delivered while suspended as well
};

struct DistributedNotification {
  std::string name;
  std::optional<std::string> object;
  Value userInfo;
  // The posting process: this process for its own posts, else what the
  // transport vouches for (never what a message says); 0 when unknown.
  std::int32_t senderProcessIdentifier = 0;
};

// Carries this process's posts to the other processes.
class DistributedNotificationTransport {
 public:
  virtual ~DistributedNotificationTransport() = default;
  virtual void send(const DistributedNotification& notification, bool deliverImmediately) = 0;
};

class DistributedNotificationCenter {
 public:
  using ObserverToken = std::uint64_t;
  using Callback = std::function<void(const DistributedNotification&)>;

  // The process's centre (also NotificationCenter::distributedCenter()).
  static DistributedNotificationCenter& defaultCenter();

  DistributedNotificationCenter() = default;
  DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
  DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

  // An empty name matches every name; no object matches every sender. `owner`
  // groups registrations for the removals below; it is never dereferenced.
  ObserverToken addObserver(
      std::string name, std::optional<std::string> object, Callback callback,
      NotificationSuspensionBehavior behavior = NotificationSuspensionBehavior::Coalesce,
      const void* owner = nullptr);
  void removeObserver(ObserverToken token);
  void removeObserversOwnedBy(const void* owner);
  // The owner's registrations for `name`, whatever their sender.
  void removeObserversOwnedBy(const void* owner, std::string_view name);

  // From any thread. Observers removed before their delivery runs are not called.
  void post(std::string name, std::optional<std::string> object = std::nullopt,
            Value userInfo = Value(), bool deliverImmediately = false);

  // A post of another process, from the transport: observers here hear it
  // as they hear a local post.
  void receive(DistributedNotification notification, bool deliverImmediately);
  // Null: in-process only.
  void setTransport(std::shared_ptr<DistributedNotificationTransport> transport);
  bool hasTransport() const;

  // Resuming hands every kept notification to its observer, in posting order.
  void setSuspended(bool suspended);
  bool suspended() const;

  std::size_t observerCount() const;

  // Between tests: resumes and forgets kept notifications (registrations stay).
  void resetForTesting();

 private:
  struct Entry;
  void removeWhere(const std::function<bool(const Entry&)>& matches);
  static void deliver(const std::shared_ptr<Entry>& entry, DistributedNotification n);
  void dispatch(const DistributedNotification& n, bool deliverImmediately);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  ObserverToken nextToken_ = 1;
  bool suspended_ = false;
  std::shared_ptr<DistributedNotificationTransport> transport_;
};

}  // namespace platform
