/*
 * Keeps the list of delivered notices, oldest delivery first, and a weak reference to a delegate,
 * both under one mutex. Delivery asks the delegate whether to present the notice and then files
 * it; activation marks a filed notice and tells the delegate. Both call the delegate with the
 * mutex released, so it can call back into the centre.
 */
#include "platform/host/UserNotificationCenter.h"

#include <algorithm>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/core/SharedInstanceSlot.h"

namespace platform {
namespace {

// Notices without an identifier match only themselves, so two separate ones can be listed
// together.
bool sameNotice(const UserNotification& a, const UserNotification& b) {
  return &a == &b || (a.identifier && b.identifier && *a.identifier == *b.identifier);
}

}  // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::defaultUserNotificationCenter() {
  static NoDestructor<SharedInstanceSlot<UserNotificationCenter>> slot;
  return slot->get([] { return std::make_shared<UserNotificationCenter>(Private{}); });
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
  std::lock_guard lock(mutex_);
  // Null once the delegate's owners have let it go, since the centre does not keep it alive.
  return delegate_.lock();
}

void UserNotificationCenter::setDelegate(
    const std::shared_ptr<UserNotificationCenterDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

void UserNotificationCenter::deliverNotification(
    const std::shared_ptr<UserNotification>& notification) {
  if (!notification) return;
  std::shared_ptr<UserNotificationCenterDelegate> listener = delegate();
  const bool presented =
      listener && listener->userNotificationCenterShouldPresentNotification(*this, notification);
  std::lock_guard lock(mutex_);
  // A redelivered notice replaces the old one and moves to the end: A, B followed by a new A
  // becomes B, A.
  std::erase_if(delivered_, [&](const auto& n) { return sameNotice(*n, *notification); });
  notification->presented = presented;
  // Clears what an earlier activation left behind when the same object is delivered again.
  notification->activationType = UserNotificationActivationType::None;
  notification->additionalActivationAction.reset();
  delivered_.push_back(notification);
}

void UserNotificationCenter::removeDeliveredNotification(
    const std::shared_ptr<UserNotification>& notification) {
  if (!notification) return;
  std::lock_guard lock(mutex_);
  std::erase_if(delivered_, [&](const auto& n) { return sameNotice(*n, *notification); });
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
  std::lock_guard lock(mutex_);
  delivered_.clear();
}

std::vector<std::shared_ptr<UserNotification>> UserNotificationCenter::deliveredNotifications()
    const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

bool UserNotificationCenter::activateForTesting(
    const std::string& identifier, UserNotificationActivationType type,
    const std::optional<std::string>& additionalActionIdentifier) {
  std::shared_ptr<UserNotification> notice;
  std::shared_ptr<UserNotificationCenterDelegate> listener;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(delivered_.begin(), delivered_.end(),
                           [&](const auto& n) { return n->identifier == identifier; });
    if (it == delivered_.end()) return false;
    notice = *it;
    std::optional<UserNotificationAction> chosen;
    // The action is checked in full before the notice is written to, so a refused call leaves it
    // as it was.
    if (type == UserNotificationActivationType::AdditionalActionClicked) {
      if (!additionalActionIdentifier) return false;
      auto action =
          std::find_if(notice->additionalActions.begin(), notice->additionalActions.end(),
                       [&](const auto& a) { return a.identifier == *additionalActionIdentifier; });
      if (action == notice->additionalActions.end()) return false;
      chosen = *action;
    }
    // Written before the callback, so the delegate finds the choice on the notice. Activation does
    // not take the notice off the delivered list.
    notice->activationType = type;
    notice->additionalActivationAction = std::move(chosen);
    listener = delegate_.lock();
  }
  if (listener) listener->userNotificationCenterDidActivateNotification(*this, notice);
  return true;
}

}  // namespace platform
