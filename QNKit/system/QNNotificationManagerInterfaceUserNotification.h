// The presentation interface that shows the manager's notifications through
// the system's user notification centre: each becomes a delivered notice
// (title, text, a button for the first action, further actions, the close
// button for the dismiss action), and the user's answer to a notice goes back
// to the manager by identifiers. The actions' identifiers travel in the
// notice's user info ("primaryActionID", "contentsActionID",
// "dismissActionID", the notification's own under "userInfo"), so an answer
// is understood also when the notification object is gone.
//
// The interface becomes the centre's delegate when made and stops being it
// when it goes away. When the application is about to terminate, its
// delivered notices are removed from the centre (the interface still knows
// them). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNNotificationManager.h"
#include "platform/host/UserNotificationCenter.h"
#include "platform/runtime/NotificationCenter.h"

class QN_KIT_EXPORT QNNotificationManagerInterfaceUserNotification
    : public QNNotificationManagerInterface,
      public platform::UserNotificationCenterDelegate,
      public std::enable_shared_from_this<QNNotificationManagerInterfaceUserNotification> {
 public:
  // Answers whether this interface shows a notification; none: all.
  using Selector = std::function<bool(const std::shared_ptr<QNNotification>&)>;

  static std::shared_ptr<QNNotificationManagerInterfaceUserNotification>
  userNotificationInterfaceWithSelector(Selector notificationSelector);

  struct Private {};
  explicit QNNotificationManagerInterfaceUserNotification(Private) {}
  ~QNNotificationManagerInterfaceUserNotification() override;

  const Selector& notificationSelector() const { return notificationSelector_; }
  // The notice delivered for a notification identifier, if any.
  std::shared_ptr<platform::UserNotification> deliveredNotificationForIdentifier(
      const std::string& identifier) const;

  // QNNotificationManagerInterface
  void notificationManagerReportsToYou(QNNotificationManager& manager, bool reports) override;
  void notificationManagerReceivedNotification(
      QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
      const std::shared_ptr<QNNotification>& replaced) override;
  void notificationManagerDismissedNotification(
      QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
      const std::shared_ptr<QNNotificationAction>& action) override;

  // platform::UserNotificationCenterDelegate
  // Always: notices show also while the application is in front.
  bool userNotificationCenterShouldPresentNotification(
      platform::UserNotificationCenter& center,
      const std::shared_ptr<platform::UserNotification>& notification) override;
  void userNotificationCenterDidActivateNotification(
      platform::UserNotificationCenter& center,
      const std::shared_ptr<platform::UserNotification>& notification) override;

  void applicationWillTerminate();

 private:
  void removeDeliveredNotices();

  Selector notificationSelector_;
  std::map<std::string, std::shared_ptr<platform::UserNotification>> deliveredNotifications_;
  std::weak_ptr<QNNotificationManager> manager_;
  std::shared_ptr<platform::UserNotificationCenter> center_;
  platform::NotificationCenter::ObserverToken willTerminateObserver_ = 0;
};
