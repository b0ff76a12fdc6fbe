/*
 * Turns notifications reported by the manager into notices in the system's notification centre,
 * and turns the user's answer to a notice back into a dismissal at the manager. On the way out the
 * action identifiers are written into the notice's user info; on the way back the kind of click
 * decides which identifier is used. The manager reports the resulting dismissal to its interfaces,
 * and on hearing it this one removes the notice. The delivered notices are kept by notification
 * identifier for that removal and for the clean-up at termination and destruction.
 */
#include "QNKit/system/QNNotificationManagerInterfaceUserNotification.h"

#include <optional>
#include <utility>

#include "platform/core/Value.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/SequenceChecker.h"

namespace {

using platform::UserNotificationActivationType;
using platform::Value;

// These keys are written in noticeFor and looked up when a notice is activated. Notices already in
// the centre carry the old strings, so after a change to a key their entries would no longer be
// found.
constexpr const char* kNoticeUserInfoKey = "userInfo";
constexpr const char* kNoticeDismissActionIDKey = "dismissActionID";
constexpr const char* kNoticeContentsActionIDKey = "contentsActionID";
constexpr const char* kNoticePrimaryActionIDKey = "primaryActionID";

// An entry of another type counts as missing, so callers get either a string or nothing.
std::optional<std::string> stringEntry(const Value& dictionary, const char* key) {
  const Value entry = dictionary[key];
  if (!entry.isString()) return std::nullopt;
  return entry.asString();
}

std::shared_ptr<platform::UserNotification> noticeFor(const QNNotification& notification) {
  auto notice = std::make_shared<platform::UserNotification>();
  notice->identifier = notification.identifier;
  notice->title = notification.title;
  notice->informativeText = notification.informativeMessage;
  Value userInfo = Value(platform::Dictionary{});
  // The application's user info sits under a key of its own, so its keys cannot clash with the
  // action identifiers stored beside it.
  if (notification.userInfo) userInfo.set(kNoticeUserInfoKey, notification.userInfo);
  // Without an identifier the dismiss action is left out altogether, and its title is not put on
  // the close button either.
  if (const auto& dismiss = notification.dismissAction; dismiss && dismiss->identifier) {
    notice->otherButtonTitle = dismiss->title;
    userInfo.set(kNoticeDismissActionIDKey, *dismiss->identifier);
  }
  if (const auto& contents = notification.contentsAction; contents && contents->identifier)
    userInfo.set(kNoticeContentsActionIDKey, *contents->identifier);
  notice->hasActionButton = !notification.actions.empty();
  if (!notification.actions.empty()) {
    const auto& primary = notification.actions.front();
    if (primary) {
      notice->actionButtonTitle = primary->title;
      // An action without identifier still gives the button its title, but a click then reaches
      // the manager with no action identifier: the notification is dismissed and no callback runs.
      if (primary->identifier) userInfo.set(kNoticePrimaryActionIDKey, *primary->identifier);
    }
    // Starts at 1 because the first action is the main button: of three actions, those at 1 and 2
    // become additional ones, and with a single action the loop does not run.
    for (std::size_t i = 1; i < notification.actions.size(); ++i) {
      const auto& further = notification.actions[i];
      if (!further) continue;
      notice->additionalActions.push_back(
          {further->identifier.value_or(""), further->title.value_or("")});
    }
  }
  notice->userInfo = std::move(userInfo);
  return notice;
}

}  // namespace

std::shared_ptr<QNNotificationManagerInterfaceUserNotification>
QNNotificationManagerInterfaceUserNotification::userNotificationInterfaceWithSelector(
    Selector notificationSelector) {
  // The delegate and the weak pointer below need an existing shared pointer, which a constructor
  // does not have yet, so the set-up is done here.
  auto interface = std::make_shared<QNNotificationManagerInterfaceUserNotification>(Private{});
  interface->notificationSelector_ = std::move(notificationSelector);
  interface->center_ = platform::UserNotificationCenter::defaultUserNotificationCenter();
  interface->center_->setDelegate(interface);
  // The handler holds the interface weakly; a strong pointer in it would keep the interface alive
  // for as long as the observer is registered, and the destructor that removes the observer would
  // not run.
  std::weak_ptr<QNNotificationManagerInterfaceUserNotification> weak = interface;
  interface->willTerminateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillTerminateNotification, nullptr,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->applicationWillTerminate();
      },
      interface.get());
  return interface;
}

QNNotificationManagerInterfaceUserNotification::~QNNotificationManagerInterfaceUserNotification() {
  removeDeliveredNotices();
  platform::NotificationCenter::defaultCenter().removeObserver(willTerminateObserver_);
  // Our weak hold on ourselves is gone by now: a centre whose delegate
  // cannot be had any more still answers a stale one, so clear it.
  if (center_ && center_->delegate() == nullptr) center_->setDelegate(nullptr);
}

std::shared_ptr<platform::UserNotification>
QNNotificationManagerInterfaceUserNotification::deliveredNotificationForIdentifier(
    const std::string& identifier) const {
  auto it = deliveredNotifications_.find(identifier);
  return it == deliveredNotifications_.end() ? nullptr : it->second;
}

void QNNotificationManagerInterfaceUserNotification::notificationManagerReportsToYou(
    QNNotificationManager& manager, bool reports) {
  if (reports) {
    // Kept as a weak pointer, because the manager owns its interfaces and a strong one would form
    // a cycle. The manager must itself be owned by a shared pointer for this to work.
    manager_ = std::static_pointer_cast<QNNotificationManager>(manager.shared_from_this());
  } else {
    // From here on activations are ignored, since there is no manager to report to. Notices
    // already delivered are not removed by this.
    manager_.reset();
  }
}

void QNNotificationManagerInterfaceUserNotification::notificationManagerReceivedNotification(
    QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
    const std::shared_ptr<QNNotification>& replaced) {
  (void)manager, (void)replaced;
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!notification || !notification->identifier) return;
  // A refusal returns before anything is delivered or recorded.
  if (notificationSelector_ && !notificationSelector_(notification)) return;
  auto notice = noticeFor(*notification);
  // The centre replaces a delivered notice with the same identifier.
  center_->deliverNotification(notice);
  // Keeps the very object that was delivered, because removal hands it back to the centre.
  deliveredNotifications_[*notification->identifier] = std::move(notice);
}

void QNNotificationManagerInterfaceUserNotification::notificationManagerDismissedNotification(
    QNNotificationManager& manager, const std::shared_ptr<QNNotification>& notification,
    const std::shared_ptr<QNNotificationAction>& action) {
  (void)manager, (void)action;
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  if (!notification || !notification->identifier) return;
  auto it = deliveredNotifications_.find(*notification->identifier);
  // There is no entry when, for instance, the notice was delivered by an earlier run of the
  // application; nothing is removed then.
  if (it == deliveredNotifications_.end()) return;
  center_->removeDeliveredNotification(it->second);
  deliveredNotifications_.erase(it);
}

bool QNNotificationManagerInterfaceUserNotification::
    userNotificationCenterShouldPresentNotification(
        platform::UserNotificationCenter& center,
        const std::shared_ptr<platform::UserNotification>& notification) {
  (void)center, (void)notification;
  return true;
}

void QNNotificationManagerInterfaceUserNotification::userNotificationCenterDidActivateNotification(
    platform::UserNotificationCenter& center,
    const std::shared_ptr<platform::UserNotification>& notification) {
  (void)center;
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // The locked pointer keeps the manager alive until the dismissal below has returned.
  auto manager = manager_.lock();
  if (!manager || !notification) return;
  const Value& info = notification->userInfo;
  std::optional<std::string> actionIdentifier;
  // For example, a click on the main button of "n1", whose first action is "open", reads "open"
  // from the user info, and the manager is asked to dismiss "n1" with "open".
  switch (notification->activationType) {
    case UserNotificationActivationType::ContentsClicked:
      actionIdentifier = stringEntry(info, kNoticeContentsActionIDKey);
      break;
    case UserNotificationActivationType::AdditionalActionClicked:
      // Without the chosen action nothing is reported, so the notification stays current.
      if (!notification->additionalActivationAction) return;
      actionIdentifier = notification->additionalActivationAction->identifier;
      break;
    case UserNotificationActivationType::ActionButtonClicked:
      actionIdentifier = stringEntry(info, kNoticePrimaryActionIDKey);
      break;
    default:
      return;  // the dismiss action is not read on activation
  }
  // The manager calls back into notificationManagerDismissedNotification before this returns, if
  // this interface is still added, and the entry in deliveredNotifications_ goes there. The user
  // info passed here is used only when no notification with that identifier is current.
  manager->dismissNotificationWithIdentifier(notification->identifier, actionIdentifier,
                                             info[kNoticeUserInfoKey]);
}

void QNNotificationManagerInterfaceUserNotification::applicationWillTerminate() {
  removeDeliveredNotices();
}

// The map is left as it is, so deliveredNotificationForIdentifier still finds the notices after
// termination was announced, and the destructor asks the centre to remove them once more.
void QNNotificationManagerInterfaceUserNotification::removeDeliveredNotices() {
  // The centre is set by the factory, not by the constructor, so an object made without the
  // factory has none.
  if (!center_) return;
  for (const auto& [identifier, notice] : deliveredNotifications_)
    center_->removeDeliveredNotification(notice);
}
