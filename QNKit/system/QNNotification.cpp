/*
 * Builds notifications and their actions from values the caller hands over, and stores with each
 * notification the objects that presentation interfaces attach to it. The two factories move their
 * arguments into the fields without checking them. Attached objects live in a map keyed by
 * interface identifier, which setObject writes and objectForInterfaceIdentifier reads.
 */
#include "QNKit/system/QNNotification.h"

#include <utility>

std::shared_ptr<QNNotificationAction> QNNotificationAction::actionWithIdentifier(
    std::optional<std::string> identifier, std::optional<std::string> title,
    QNNotificationActionCallback action) {
  auto made = std::make_shared<QNNotificationAction>();
  made->identifier = std::move(identifier);
  made->title = std::move(title);
  made->action = std::move(action);
  return made;
}

// The group identifier is not a parameter, so it stays empty until the caller sets it on the
// result.
std::shared_ptr<QNNotification> QNNotification::notificationOfType(
    std::uint64_t type, std::optional<std::string> identifier, std::optional<std::string> title,
    std::optional<std::string> informativeMessage, platform::Value userInfo,
    std::shared_ptr<QNNotificationAction> dismissAction,
    std::shared_ptr<QNNotificationAction> contentsAction, Actions actions) {
  auto made = std::make_shared<QNNotification>();
  made->type = type;
  made->identifier = std::move(identifier);
  made->title = std::move(title);
  made->informativeMessage = std::move(informativeMessage);
  made->userInfo = std::move(userInfo);  // values copy on write: the caller's stays as it was
  made->dismissAction = std::move(dismissAction);
  made->contentsAction = std::move(contentsAction);
  made->actions = std::move(actions);
  return made;
}

void QNNotification::setObject(const platform::Value& object,
                               const std::optional<std::string>& interfaceIdentifier) {
  if (!interfaceIdentifier) return;
  // Nil is never stored, so a nil answer from objectForInterfaceIdentifier means that there is no
  // object. Erasing an identifier that has no entry does nothing.
  if (object.isNone()) {
    interfaceObjects_.erase(*interfaceIdentifier);
  } else {
    interfaceObjects_[*interfaceIdentifier] = object;
  }
}

platform::Value QNNotification::objectForInterfaceIdentifier(
    const std::optional<std::string>& interfaceIdentifier) const {
  if (!interfaceIdentifier) return {};
  auto it = interfaceObjects_.find(*interfaceIdentifier);
  return it == interfaceObjects_.end() ? platform::Value() : it->second;
}
