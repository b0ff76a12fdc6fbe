/*
 * Keeps a list of observers and calls the matching ones directly from post(). A post copies the
 * matching entries under the mutex and runs their callbacks after releasing it, so a callback may
 * add or remove observers or post again. Removal takes an entry off the list and also flags it,
 * which stops a delivery that has already copied it.
 */
#include "platform/runtime/NotificationCenter.h"

#include <atomic>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/DistributedNotificationCenter.h"

namespace platform {

struct NotificationCenter::Entry {
  ObserverToken token;
  std::string name;
  const Object* object;
  const void* owner;
  std::function<void(const Notification&)> callback;
  // Atomic because post() reads it without the mutex.
  std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NoDestructor<NotificationCenter> center;  // lives past static destruction
  return *center;
}

NotificationCenter& NotificationCenter::workspaceCenter() {
  static NoDestructor<NotificationCenter> center;
  return *center;
}

DistributedNotificationCenter& NotificationCenter::distributedCenter() {
  return DistributedNotificationCenter::defaultCenter();
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(
    std::string name, const Object* object, std::function<void(const Notification&)> callback,
    const void* owner) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  // Kept as a bare address for comparison with the sender; the registration does not keep the
  // object alive.
  entry->object = object;
  entry->owner = owner;
  entry->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  entry->token = nextToken_++;
  entries_.push_back(entry);
  return entry->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (e->token != token) return false;
    e->removed = true;
    return true;
  });
}

void NotificationCenter::removeObserversOwnedBy(const void* owner) {
  // Null is the default owner in addObserver, so without this check the call would remove every
  // registration made without an owner.
  if (!owner) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (e->owner != owner) return false;
    e->removed = true;
    return true;
  });
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      // Both filters must pass: an observer for name "A" with a null object gets "A" from any
      // sender, but not "B".
      if (!e->name.empty() && e->name != n.name) continue;
      if (e->object && e->object != n.object.get()) continue;
      matching.push_back(e);
    }
  }
  for (auto& e : matching) {
    // Checked just before the call, so an earlier callback in this same delivery can still cancel
    // a later one.
    if (!e->removed.load()) e->callback(n);
  }
}

void NotificationCenter::post(std::string name, std::shared_ptr<Object> object, Value userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace platform
