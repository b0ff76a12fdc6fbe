/*
 * Keeps the current notifications and tells the added interfaces of additions and dismissals. One
 * container holds the order and another finds a notification by identifier, so adding and
 * dismissing update both before an interface is told. An answer that arrives as identifiers is
 * first resolved to a notification and, if one is found, an action; it then takes the same path as
 * a direct dismissal, where interfaces hear first and the action's callback runs last. Registered
 * actions are stored apart from the notifications, so a dismissal leaves them in place.
 */
#include "QNKit/system/QNNotificationManager.h"

#include <algorithm>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"
#include "platform/runtime/SequenceChecker.h"

namespace {

using InterfaceOperation = QNNotificationManagerInterfaceOperation;

}  // namespace

std::shared_ptr<QNNotificationManager> QNNotificationManager::sharedNotificationManager() {
  static platform::NoDestructor<platform::SharedInstanceSlot<QNNotificationManager>> slot;
  return slot->get([] { return init(); });
}

// Each call makes a separate manager with its own notifications, interfaces and registered
// actions; the shared one comes from the slot above.
std::shared_ptr<QNNotificationManager> QNNotificationManager::init() {
  return std::make_shared<QNNotificationManager>();
}

void QNNotificationManager::addInterface(
    const std::shared_ptr<QNNotificationManagerInterface>& interface) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!interface) return;
  // The interface is in the list before it is told, so it finds itself there if it asks the
  // manager. Notifications that are already current are not sent to it; it can read them from
  // notifications().
  interfaceHandlers_.push_back(interface);
  if (interface->respondsToNotificationManagerOperation(InterfaceOperation::ReportsToYou))
    interface->notificationManagerReportsToYou(*this, true);
}

void QNNotificationManager::removeInterface(
    const std::shared_ptr<QNNotificationManagerInterface>& interface,
    const std::optional<std::string>& interfaceIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (interface &&
      interface->respondsToNotificationManagerOperation(InterfaceOperation::ReportsToYou))
    interface->notificationManagerReportsToYou(*this, false);
  // Works without an interface too: an identifier alone is enough to drop the objects. This comes
  // after the interface was told, so its objects are still there during that call. Passing nil
  // makes setObject erase the entry.
  if (interfaceIdentifier) {
    for (const auto& notification : notifications_)
      notification->setObject(platform::Value(), interfaceIdentifier);
  }
  if (interface) std::erase(interfaceHandlers_, interface);
}

std::shared_ptr<QNNotification> QNNotificationManager::notificationWithIdentifier(
    const std::string& identifier) const {
  auto it = notificationsByIdentifier_.find(identifier);
  return it == notificationsByIdentifier_.end() ? nullptr : it->second;
}

void QNNotificationManager::addNotification(const std::shared_ptr<QNNotification>& notification) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!notification || !notification->identifier) return;
  std::shared_ptr<QNNotification> replaced = notificationWithIdentifier(*notification->identifier);
  // The same object again stays where it is, once.
  if (replaced != notification) {
    // A replacement goes to the end and does not take over the old place: with a, b, c current, a
    // new object for b gives a, c, b.
    if (replaced) std::erase(notifications_, replaced);
    notifications_.push_back(notification);
  }
  notificationsByIdentifier_[*notification->identifier] = notification;
  // A copy: an interface may add or remove interfaces while it is told.
  const Interfaces interfaces = interfaceHandlers_;
  // An interface removed during the loop is kept alive by the copy and still gets this call; one
  // added during the loop does not. When the same object is added again the interfaces are told
  // all the same, and `replaced` is then the notification itself.
  for (const auto& interface : interfaces) {
    if (interface->respondsToNotificationManagerOperation(InterfaceOperation::ReceivedNotification))
      interface->notificationManagerReceivedNotification(*this, notification, replaced);
  }
}

void QNNotificationManager::dismissNotification(
    const std::shared_ptr<QNNotification>& notification,
    const std::shared_ptr<QNNotificationAction>& action) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!notification || !notification->identifier) return;
  // Both arguments are held by the caller's shared pointers for the whole call.
  std::erase(notifications_, notification);
  notificationsByIdentifier_.erase(*notification->identifier);
  const Interfaces interfaces = interfaceHandlers_;
  for (const auto& interface : interfaces) {
    if (interface->respondsToNotificationManagerOperation(
            InterfaceOperation::DismissedNotification))
      interface->notificationManagerDismissedNotification(*this, notification, action);
  }
  // The notification has left both containers by now, so a callback may add one with the same
  // identifier again without this dismissal taking it away.
  if (action && action->action) {
    // A copy, so that the function being run stays alive even if the callback assigns a new one to
    // the action.
    const QNNotificationActionCallback callback = action->action;
    callback(notification->identifier, notification->userInfo, action->identifier, notification,
             action);
  }
}

void QNNotificationManager::dismissNotificationWithIdentifier(
    const std::optional<std::string>& notificationIdentifier,
    const std::optional<std::string>& actionIdentifier, const platform::Value& userInfo) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!notificationIdentifier) return;
  std::shared_ptr<QNNotification> notification =
      notificationWithIdentifier(*notificationIdentifier);
  std::shared_ptr<QNNotificationAction> action;
  if (notification && actionIdentifier) {
    auto own = std::find_if(notification->actions.begin(), notification->actions.end(),
                            [&](const auto& a) { return a && a->identifier == actionIdentifier; });
    if (own != notification->actions.end()) action = *own;
  }
  // This may still give null, for example without an action identifier. The dismissal then goes on
  // and the interfaces hear of it, but no callback runs.
  if (!action) action = registeredActionWithIdentifier(actionIdentifier, notificationIdentifier);
  if (!notification) {
    notification = std::make_shared<QNNotification>();
    notification->identifier = notificationIdentifier;
    notification->userInfo = userInfo;
  }
  dismissNotification(notification, action);
}

void QNNotificationManager::registerAction(
    const std::shared_ptr<QNNotificationAction>& action,
    const std::optional<std::string>& notificationIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!action || !action->identifier) return;
  registeredActions_[notificationIdentifier.value_or("")][*action->identifier] = action;
}

void QNNotificationManager::unregisterAction(
    const std::shared_ptr<QNNotificationAction>& action,
    const std::optional<std::string>& notificationIdentifier) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!action || !action->identifier) return;
  auto it = registeredActions_.find(notificationIdentifier.value_or(""));
  if (it == registeredActions_.end()) return;
  // The match is by identifier, not by object: a different action with the same identifier removes
  // the registration too.
  it->second.erase(*action->identifier);
  // Empty inner maps are dropped, so identifiers of past notifications do not pile up once their
  // actions are unregistered.
  if (it->second.empty()) registeredActions_.erase(it);
}

std::shared_ptr<QNNotificationAction> QNNotificationManager::registeredActionWithIdentifier(
    const std::optional<std::string>& actionIdentifier,
    const std::optional<std::string>& notificationIdentifier) const {
  if (!actionIdentifier) return nullptr;
  auto lookUp = [&](const std::string& key) -> std::shared_ptr<QNNotificationAction> {
    auto forNotification = registeredActions_.find(key);
    if (forNotification == registeredActions_.end()) return nullptr;
    auto it = forNotification->second.find(*actionIdentifier);
    return it == forNotification->second.end() ? nullptr : it->second;
  };
  // The specific registration wins. With "open" registered for "n1" and also for all, a lookup for
  // "n1" gives the first and a lookup for "n2" finds nothing of its own and gives the second.
  if (notificationIdentifier) {
    if (auto own = lookUp(*notificationIdentifier)) return own;
  }
  return lookUp("");
}
