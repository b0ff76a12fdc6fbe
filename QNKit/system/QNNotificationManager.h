// The application's current notices to its user, each under a unique
// identifier, and the presentation interfaces that show them. Every addition
// and dismissal is handed to each interface; when the user answers a notice,
// an interface reports it back by identifiers
// (dismissNotificationWithIdentifier) and the manager runs the chosen
// action's callback. Actions can also be registered by identifier, for one
// notification or for all, so that an answer still finds its action after
// the notification itself is gone (a later launch).
//
// Main thread only, no lock. Interfaces and callbacks run on it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNNotification.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNNotificationManager;

enum class QNNotificationManagerInterfaceOperation {
  ReportsToYou,
  ReceivedNotification,
  DismissedNotification,
};

// A presentation interface. Every operation is optional: the manager sends
// one only when the interface answers it (all of them by default).
class QNNotificationManagerInterface {
 public:
  virtual ~QNNotificationManagerInterface() = default;

  virtual bool respondsToNotificationManagerOperation(
      QNNotificationManagerInterfaceOperation operation) const {
    (void)operation;
    return true;
  }
  // True when the interface is added, false when it is removed.
  virtual void notificationManagerReportsToYou(QNNotificationManager& manager, bool reports) {
    (void)manager, (void)reports;
  }
  // After every addition; `replaced` is the notification it replaces, if any.
  virtual void notificationManagerReceivedNotification(
      QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
      const std::shared_ptr<QNNotification>& replaced) {
    (void)manager, (void)notification, (void)replaced;
  }
  // At every dismissal, before the action's callback.
  virtual void notificationManagerDismissedNotification(
      QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
      const std::shared_ptr<QNNotificationAction>& action) {
    (void)manager, (void)notification, (void)action;
  }
};

class QN_KIT_EXPORT QNNotificationManager : public platform::Object {
 public:
  // The process-wide manager, made on first use.
  static std::shared_ptr<QNNotificationManager> sharedNotificationManager();
  static std::shared_ptr<QNNotificationManager> init();

  // Interfaces are kept until removed. Null is ignored.
  void addInterface(const std::shared_ptr<QNNotificationManagerInterface>& interface);
  // The interface (when given) hears it no longer reports; with an identifier
  // every current notification's object for that interface is dropped; then
  // the interface leaves the list.
  void removeInterface(const std::shared_ptr<QNNotificationManagerInterface>& interface,
                       const std::optional<std::string>& interfaceIdentifier);
  const std::vector<std::shared_ptr<QNNotificationManagerInterface>>& interfaceHandlers() const {
    return interfaceHandlers_;
  }

  // Current notifications in order of addition.
  const std::vector<std::shared_ptr<QNNotification>>& notifications() const {
    return notifications_;
  }
  std::shared_ptr<QNNotification> notificationWithIdentifier(const std::string& identifier) const;

  // Ignored without notification or identifier. An earlier notification with
  // the same identifier is replaced (it leaves the list; the others keep
  // their order).
  void addNotification(const std::shared_ptr<QNNotification>& notification);
  // Ignored without notification or identifier. The interfaces hear of it,
  // then the action's callback runs.
  void dismissNotification(const std::shared_ptr<QNNotification>& notification,
                           const std::shared_ptr<QNNotificationAction>& action);
  // An answer reported by identifiers. The action is the notification's own
  // with that identifier (a button's, else its contents or dismiss action),
  // else a registered one. When no notification with
  // that identifier is current, one is made for the dismissal with the given
  // user info.
  void dismissNotificationWithIdentifier(const std::optional<std::string>& notificationIdentifier,
                                         const std::optional<std::string>& actionIdentifier,
                                         const platform::Value& userInfo);

  // For one notification identifier, or for all with none. Ignored without
  // action or action identifier; a later registration replaces an earlier.
  void registerAction(const std::shared_ptr<QNNotificationAction>& action,
                      const std::optional<std::string>& notificationIdentifier);
  void unregisterAction(const std::shared_ptr<QNNotificationAction>& action,
                        const std::optional<std::string>& notificationIdentifier);
  // The notification's own registration, else the one for all notifications.
  std::shared_ptr<QNNotificationAction> registeredActionWithIdentifier(
      const std::optional<std::string>& actionIdentifier,
      const std::optional<std::string>& notificationIdentifier) const;

  std::string className() const override { return "QNNotificationManager"; }

 private:
  using Interfaces = std::vector<std::shared_ptr<QNNotificationManagerInterface>>;

  std::vector<std::shared_ptr<QNNotification>> notifications_;
  std::map<std::string, std::shared_ptr<QNNotification>> notificationsByIdentifier_;
  Interfaces interfaceHandlers_;
  // Notification identifier ("" for all) → action identifier → action.
  std::map<std::string, std::map<std::string, std::shared_ptr<QNNotificationAction>>>
      registeredActions_;
};
