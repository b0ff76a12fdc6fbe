// A notice the application posts to its user (QNNotification) and the
// choices it offers (QNNotificationAction): what closing it, clicking its body
// or one of its buttons does. The notification manager (QNNotificationManager.h)
// keeps the current ones; presentation interfaces show them.
//
// Main thread, like the manager.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNNotification;
class QNNotificationAction;

// Gets the notification's identifier, its user info, the action's identifier,
// the notification and the action.
using QNNotificationActionCallback = std::function<void(
    const std::optional<std::string>& notificationIdentifier, const platform::Value& userInfo,
    const std::optional<std::string>& actionIdentifier,
    const std::shared_ptr<QNNotification>& notification,
    const std::shared_ptr<QNNotificationAction>& action)>;

class QN_KIT_EXPORT QNNotificationAction : public platform::Object {
 public:
  static std::shared_ptr<QNNotificationAction> actionWithIdentifier(
      std::optional<std::string> identifier, std::optional<std::string> title,
      QNNotificationActionCallback action);

  std::optional<std::string> identifier;
  std::optional<std::string> title;
  QNNotificationActionCallback action;

  std::string className() const override { return "QNNotificationAction"; }
};

class QN_KIT_EXPORT QNNotification : public platform::Object {
 public:
  using Actions = std::vector<std::shared_ptr<QNNotificationAction>>;

  // The user info is kept as a copy (nil stays nil); no actions: none.
  static std::shared_ptr<QNNotification> notificationOfType(
      std::uint64_t type, std::optional<std::string> identifier, std::optional<std::string> title,
      std::optional<std::string> informativeMessage, platform::Value userInfo,
      std::shared_ptr<QNNotificationAction> dismissAction,
      std::shared_ptr<QNNotificationAction> contentsAction, Actions actions);

  // Free for the application; the framework never reads it.
  std::uint64_t type = 0;
  // Without one a notification is never added or dismissed.
  std::optional<std::string> identifier;
  std::optional<std::string> groupIdentifier;
  std::optional<std::string> title;
  std::optional<std::string> informativeMessage;
  std::shared_ptr<QNNotificationAction> dismissAction;
  std::shared_ptr<QNNotificationAction> contentsAction;
  // The first is the main button, the others further choices.
  Actions actions;
  platform::Value userInfo;  // a dictionary or nil

  // Objects each presentation interface keeps with the notification, by the
  // interface's identifier. Nil removes; nothing is stored under no identifier.
  void setObject(const platform::Value& object,
                 const std::optional<std::string>& interfaceIdentifier);
  platform::Value objectForInterfaceIdentifier(
      const std::optional<std::string>& interfaceIdentifier) const;

  std::string className() const override { return "QNNotification"; }

 private:
  std::map<std::string, platform::Value> interfaceObjects_;
};
