/*
 * Turns eight announcements from the distributed notification centre into four observable flags.
 * start() first sets the screen saver flag from the front application, then registers one observer
 * for each row of kAnnouncements. A delivery goes to _handleNotifications, which finds the row by
 * name and calls its setter, and the setter writes its flag through setFlag. The destructor walks
 * the same table, so a new row is registered, handled and removed with no other change.
 */
#include "QNKit/system/QNScreenSaverDetector.h"

#include <array>
#include <string_view>

#include "QNKit/system/QNApplicationCore.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"

namespace {

using Setter = void (QNScreenSaverDetector::*)(bool);

// One row ties a notification name to the setter to call and the value to pass. The setter is a
// member function pointer, so the table can be shared by several detectors.
struct Announcement {
  std::string_view name;
  Setter setter;
  bool value;
};

// In the order they are registered and compared.
const std::array<Announcement, 8> kAnnouncements = {{
    {"com.apple.screenIsLocked", &QNScreenSaverDetector::setScreenLocked, true},
    {"com.apple.screenIsUnlocked", &QNScreenSaverDetector::setScreenLocked, false},
    {"com.apple.screensaver.didstart", &QNScreenSaverDetector::setScreenSaverActive, true},
    {"com.apple.screensaver.didstop", &QNScreenSaverDetector::setScreenSaverActive, false},
    {"com.apple.screenLockUIIsShown", &QNScreenSaverDetector::setScreenLockUIIsShown, true},
    {"com.apple.screenLockUIIsHidden", &QNScreenSaverDetector::setScreenLockUIIsShown, false},
    {"com.apple.shieldWindowRaised", &QNScreenSaverDetector::setScreenShieldWindowRaised, true},
    {"com.apple.shieldWindowLowered", &QNScreenSaverDetector::setScreenShieldWindowRaised, false},
}};

constexpr std::string_view kScreenSaverEngineBundleIdentifier = "com.apple.ScreenSaver.Engine";

// Sets a flag between the change notices, so observers hear every set.
void setFlag(QNScreenSaverDetector& detector, bool& flag, std::string_view key, bool value) {
  // The scope has to be a named local: its end sends the second notice, and that must come after
  // the assignment below.
  platform::KeyValueChangeScope scope(detector, key);
  flag = value;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNScreenSaverDetector::runtimeClass() {
  using D = QNScreenSaverDetector;
  // The property names must be the same strings the setters pass to setFlag, or observers would
  // wait on one key while changes are told under another.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<D>("QNScreenSaverDetector", platform::Class::root())
          .property("screenShieldWindowRaised", "TB,N", &D::screenShieldWindowRaised,
                    &D::setScreenShieldWindowRaised, false)
          .property("screenLocked", "TB,N", &D::screenLocked, &D::setScreenLocked, false)
          .property("screenLockUIIsShown", "TB,N", &D::screenLockUIIsShown,
                    &D::setScreenLockUIIsShown, false)
          .property("screenSaverActive", "TB,N", &D::screenSaverActive, &D::setScreenSaverActive,
                    false)
          .commit();
  return cls;
}

std::shared_ptr<QNScreenSaverDetector> QNScreenSaverDetector::sharedScreenSaverDetector() {
  static const std::shared_ptr<QNScreenSaverDetector> shared = init();
  return shared;
}

std::shared_ptr<QNScreenSaverDetector> QNScreenSaverDetector::init() {
  runtimeClass();
  std::shared_ptr<QNScreenSaverDetector> detector(new QNScreenSaverDetector);
  // start() calls shared_from_this, which works only once a shared_ptr owns the object, so this
  // cannot move into the constructor.
  detector->start();
  return detector;
}

void QNScreenSaverDetector::start() {
  const platform::Value front = QNApplicationCore::sharedCore()->frontApplicationBundleIdentifier();
  // The identifier may not be a string, so its type is tested before it is read. A saver that was
  // already running has made its announcement earlier, and this test is what catches it.
  setScreenSaverActive(front.isString() && front.asString() == kScreenSaverEngineBundleIdentifier);
  std::weak_ptr<QNScreenSaverDetector> weak =
      std::static_pointer_cast<QNScreenSaverDetector>(shared_from_this());
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  for (const auto& announcement : kAnnouncements) {
    // The callback holds a weak pointer because a strong one would keep the detector alive and its
    // destructor would never run. The raw this is only the owner tag used for removal.
    center.addObserver(
        std::string(announcement.name), std::nullopt,
        [weak](const platform::DistributedNotification& notification) {
          if (auto self = weak.lock()) self->_handleNotifications(notification);
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
  }
}

QNScreenSaverDetector::~QNScreenSaverDetector() {
  // The weak pointers have expired by now, so a delivery that arrives during removal finds no
  // detector and does nothing.
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  for (const auto& announcement : kAnnouncements)
    center.removeObserversOwnedBy(this, announcement.name);
}

void QNScreenSaverDetector::_handleNotifications(
    const platform::DistributedNotification& notification) {
  for (const auto& announcement : kAnnouncements) {
    // Names are unique in the table, so the first match ends the search, and an unknown name
    // changes nothing. For example, com.apple.screensaver.didstop calls
    // setScreenSaverActive(false) and leaves the other three flags alone.
    if (notification.name == announcement.name) {
      (this->*announcement.setter)(announcement.value);
      return;
    }
  }
}

void QNScreenSaverDetector::setScreenShieldWindowRaised(bool raised) {
  setFlag(*this, screenShieldWindowRaised_, "screenShieldWindowRaised", raised);
}

void QNScreenSaverDetector::setScreenLocked(bool locked) {
  setFlag(*this, screenLocked_, "screenLocked", locked);
}

void QNScreenSaverDetector::setScreenLockUIIsShown(bool shown) {
  setFlag(*this, screenLockUIIsShown_, "screenLockUIIsShown", shown);
}

void QNScreenSaverDetector::setScreenSaverActive(bool active) {
  setFlag(*this, screenSaverActive_, "screenSaverActive", active);
}
