/*
 * Keeps one observable flag telling whether the user's session is on the console. Two sources feed
 * it: a pair of distributed notifications handled by _handleNotifications, and
 * pollIsActiveUserSession, which reads the current session dictionary. Both write through
 * setIsActiveUserSession, so observers are told whichever source saw the change.
 */
#include "QNKit/system/QNUserSessionDetector.h"

#include <unistd.h>

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/host/UserSession.h"

namespace {

constexpr const char* kOffConsole = "com.apple.sessionDidMoveOffConsole";
constexpr const char* kOnConsole = "com.apple.sessionDidMoveOnConsole";

}  // namespace

const std::shared_ptr<platform::Class>& QNUserSessionDetector::runtimeClass() {
  using D = QNUserSessionDetector;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<D>("QNUserSessionDetector", platform::Class::root())
          .property("isActiveUserSession", "TB,N", &D::isActiveUserSession,
                    &D::setIsActiveUserSession, false)
          .commit();
  return cls;
}

std::shared_ptr<QNUserSessionDetector> QNUserSessionDetector::sharedSessionDetector() {
  static const std::shared_ptr<QNUserSessionDetector> shared = init();
  return shared;
}

std::shared_ptr<QNUserSessionDetector> QNUserSessionDetector::init() {
  runtimeClass();
  std::shared_ptr<QNUserSessionDetector> detector(new QNUserSessionDetector);
  // Ownership by a shared_ptr must exist before this call, because start() uses shared_from_this.
  detector->start();
  return detector;
}

void QNUserSessionDetector::start() {
  // Only this user's session moves concern us: the sender is our real user id.
  const std::string userID = std::to_string(static_cast<int>(::getuid()));
  // The callbacks keep only this weak pointer, so a registration does not prolong the detector's
  // life.
  std::weak_ptr<QNUserSessionDetector> weak =
      std::static_pointer_cast<QNUserSessionDetector>(shared_from_this());
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  for (const char* name : {kOffConsole, kOnConsole}) {
    // The user id is passed as the sender to match, in decimal text: user 501 listens for sender
    // "501", and another user's switch is not delivered here.
    center.addObserver(
        name, userID,
        [weak](const platform::DistributedNotification& notification) {
          if (auto self = weak.lock()) self->_handleNotifications(notification);
        },
        platform::NotificationSuspensionBehavior::Coalesce, this);
  }
  // Polling comes after registration, so a switch that happens between the two steps is still
  // announced. Polling first would leave a gap in which it could be missed.
  pollIsActiveUserSession();
}

QNUserSessionDetector::~QNUserSessionDetector() {
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  for (const char* name : {kOffConsole, kOnConsole}) center.removeObserversOwnedBy(this, name);
}

void QNUserSessionDetector::setIsActiveUserSession(bool active) {
  platform::KeyValueChangeScope scope(*this, "isActiveUserSession");
  isActiveUserSession_ = active;
}

bool QNUserSessionDetector::pollIsActiveUserSession() {
  const auto session = platform::UserSession::copyCurrentSessionDictionary();
  // With no session dictionary the answer is false, the same as for a session that is off the
  // console.
  const bool onConsole =
      session && platform::Value(*session)[platform::kSessionOnConsoleKey].boolValue();
  // The setter notifies even for an equal value, so the comparison keeps repeated polls silent.
  // The flag starts false, so a first poll off the console sends no notice.
  if (onConsole != isActiveUserSession_) setIsActiveUserSession(onConsole);
  return onConsole;
}

void QNUserSessionDetector::_handleNotifications(
    const platform::DistributedNotification& notification) {
  if (notification.name == kOffConsole) {
    setIsActiveUserSession(false);
  } else if (notification.name == kOnConsole) {
    setIsActiveUserSession(true);
  }
}
