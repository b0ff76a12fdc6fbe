/*
 * Matches each notification against the registered observers and queues the callback on the run
 * loop of the thread that registered it. Local posts go through post(), which also feeds the
 * transport, and foreign ones through receive(); both meet in dispatch(), which under mutex_
 * either picks an observer for delivery or applies its suspension behaviour. setSuspended(false)
 * later delivers what was kept. Transport sends and deliveries happen after mutex_ is released.
 */
#include "platform/runtime/DistributedNotificationCenter.h"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

// Shared between the observer list and the blocks queued by deliver(), so it outlives its removal
// until the last of those is gone. removed is atomic because those blocks read it without the
// mutex.
struct DistributedNotificationCenter::Entry {
  ObserverToken token = 0;
  std::string name;
  std::optional<std::string> object;
  const void* owner = nullptr;
  NotificationSuspensionBehavior behavior = NotificationSuspensionBehavior::Coalesce;
  Callback callback;
  std::weak_ptr<RunLoop> loop;
  std::atomic<bool> removed{false};
  std::deque<DistributedNotification> kept;  // guarded by the centre's mutex
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  static NoDestructor<DistributedNotificationCenter> center;  // lives past static destruction
  return *center;
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(
    std::string name, std::optional<std::string> object, Callback callback,
    NotificationSuspensionBehavior behavior, const void* owner) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->object = std::move(object);
  entry->owner = owner;
  entry->behavior = behavior;
  entry->callback = std::move(callback);
  // Ties the observer to the calling thread: call addObserver() on the thread where the callback
  // should run. The reference is weak, so a registration does not keep the run loop alive.
  entry->loop = RunLoop::currentShared();
  std::lock_guard lock(mutex_);
  entry->token = nextToken_++;
  entries_.push_back(std::move(entry));
  return entries_.back()->token;
}

void DistributedNotificationCenter::removeWhere(const std::function<bool(const Entry&)>& matches) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (!matches(*e)) return false;
    e->removed = true;  // a delivery already queued finds it gone
    return true;
  });
}

void DistributedNotificationCenter::removeObserver(ObserverToken token) {
  removeWhere([&](const Entry& e) { return e.token == token; });
}

void DistributedNotificationCenter::removeObserversOwnedBy(const void* owner) {
  // Null is the owner of registrations made without one, so without this check a null argument
  // would remove all of those.
  if (owner) removeWhere([&](const Entry& e) { return e.owner == owner; });
}

void DistributedNotificationCenter::removeObserversOwnedBy(const void* owner,
                                                           std::string_view name) {
  if (owner) removeWhere([&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void DistributedNotificationCenter::deliver(const std::shared_ptr<Entry>& entry,
                                            DistributedNotification n) {
  auto loop = entry->loop.lock();
  if (!loop) return;  // the registering thread is gone
  loop->performBlock([entry, n = std::move(n)] {
    if (!entry->removed.load()) entry->callback(n);
  });
}

void DistributedNotificationCenter::post(std::string name, std::optional<std::string> object,
                                         Value userInfo, bool deliverImmediately) {
  DistributedNotification n{std::move(name), std::move(object), std::move(userInfo),
                            static_cast<std::int32_t>(::getpid())};
  std::shared_ptr<DistributedNotificationTransport> transport;
  {
    std::lock_guard lock(mutex_);
    // The local copy keeps the transport alive through send() even if setTransport() replaces it
    // meanwhile.
    transport = transport_;
  }
  if (transport) transport->send(n, deliverImmediately);
  dispatch(n, deliverImmediately);
}

void DistributedNotificationCenter::receive(DistributedNotification notification,
                                            bool deliverImmediately) {
  // Goes to local observers only; passing it to the transport as well would send another process's
  // post out again.
  dispatch(notification, deliverImmediately);
}

void DistributedNotificationCenter::setTransport(
    std::shared_ptr<DistributedNotificationTransport> transport) {
  std::lock_guard lock(mutex_);
  transport_ = std::move(transport);
}

bool DistributedNotificationCenter::hasTransport() const {
  std::lock_guard lock(mutex_);
  return transport_ != nullptr;
}

void DistributedNotificationCenter::dispatch(const DistributedNotification& n,
                                             bool deliverImmediately) {
  std::vector<std::shared_ptr<Entry>> now;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (!e->name.empty() && e->name != n.name) continue;
      // An observer with a sender set does not hear a notification that has none, since an empty
      // optional differs from any text.
      if (e->object && e->object != n.object) continue;
      if (!suspended_ || deliverImmediately ||
          e->behavior == NotificationSuspensionBehavior::DeliverImmediately) {
        now.push_back(e);
        continue;
      }
      switch (e->behavior) {
        case NotificationSuspensionBehavior::Drop:
          break;
        case NotificationSuspensionBehavior::Coalesce:
          // Removing the old one and appending the new moves it to the end: with A and B kept,
          // another A leaves B, A. Names must be compared too, because an observer with an empty
          // name collects many.
          std::erase_if(e->kept, [&](const DistributedNotification& k) {
            return k.name == n.name && k.object == n.object;
          });
          e->kept.push_back(n);
          break;
        // Only Hold is expected here, as DeliverImmediately was picked for delivery above.
        default:
          e->kept.push_back(n);
          break;
      }
    }
  }
  for (auto& e : now) deliver(e, n);
}

void DistributedNotificationCenter::setSuspended(bool suspended) {
  std::vector<std::pair<std::shared_ptr<Entry>, std::deque<DistributedNotification>>> resumed;
  {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
    if (suspended) return;
    for (auto& e : entries_) {
      // exchange() empties the list under the lock, so a second resume cannot deliver the same
      // notifications again.
      if (!e->kept.empty()) resumed.emplace_back(e, std::exchange(e->kept, {}));
    }
  }
  for (auto& [entry, kept] : resumed) {
    for (auto& n : kept) deliver(entry, std::move(n));
  }
}

bool DistributedNotificationCenter::suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

std::size_t DistributedNotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void DistributedNotificationCenter::resetForTesting() {
  std::lock_guard lock(mutex_);
  suspended_ = false;
  for (auto& e : entries_) e->kept.clear();
}

}  // namespace platform
