/*
 * Decides which infrared receiver services and which of their clients count toward one shared
 * resource, and keeps the record of its users current from a driver's notifications. Activation
 * subscribes to the driver's notification names and then posts a ping; status messages that follow
 * create, update or end users by process ID and inform the delegate of updates. Deactivation and
 * destruction both drop the subscriptions. Device and client selection work apart from this, from
 * registry properties and process names.
 */
#include "QNKit/system/QNHIDRemoteMediator.h"

#include <array>
#include <optional>
#include <string_view>

#include "platform/host/DeviceMatching.h"
#include "platform/host/DeviceRegistry.h"

namespace {

constexpr const char* kRemoteResource = "apple.remote";
constexpr const char* kDriverPing = "com.vornhelm.ping";
constexpr const char* kDriverStatus = "com.vornhelm.status";
constexpr std::array<const char*, 3> kDriverNotifications = {kDriverPing, "com.vornhelm.retry",
                                                             kDriverStatus};
// System agents that keep HID clients open on every device.
constexpr std::array<std::string_view, 4> kIgnoredClientProcesses = {
    "loginwindow", "UserEventAgent", "rcd", "hidd"};

}  // namespace

std::shared_ptr<QNHIDRemoteMediator> QNHIDRemoteMediator::initMediatorWithDelegate(
    std::weak_ptr<QNIOResourceMediatorDelegate> delegate) {
  return std::make_shared<QNHIDRemoteMediator>(Private{}, std::move(delegate));
}

QNHIDRemoteMediator::QNHIDRemoteMediator(Private,
                                         std::weak_ptr<QNIOResourceMediatorDelegate> delegate)
    : QNIOResourceMediator(Private{}, kRemoteResource,
                           platform::DeviceMatching::serviceMatching("IOHIDDevice"),
                           std::string("IOHIDDevice"), "IOUserClient", std::move(delegate)) {}

// The observers are registered with this object's address as owner, so they must be gone before
// the address can be reused.
QNHIDRemoteMediator::~QNHIDRemoteMediator() { stopListeningToDriver(); }

void QNHIDRemoteMediator::setActive(bool active) {
  // A repeated activation must end here, or it would register the observers a second time.
  if (isActive() == active) return;
  QNIOResourceMediator::setActive(active);
  if (!active) {
    stopListeningToDriver();
    return;
  }
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  // The center holds only a weak reference, so a subscription does not keep the mediator alive.
  // shared_from_this needs an instance owned by a shared_ptr, which initMediatorWithDelegate
  // provides.
  std::weak_ptr<QNHIDRemoteMediator> weak =
      std::static_pointer_cast<QNHIDRemoteMediator>(shared_from_this());
  for (const char* name : kDriverNotifications)
    center.addObserver(
        name, std::nullopt,
        [weak](const platform::DistributedNotification& n) {
          if (auto self = weak.lock()) self->handleHIDRemoteNotification(n);
        },
        platform::NotificationSuspensionBehavior::DeliverImmediately, this);
  // Posted after the observers are in place, so that a status sent in reply is not missed. The
  // ping is itself an observed name; the handler drops it by name.
  center.post(kDriverPing, std::nullopt, platform::Value(), true);
}

void QNHIDRemoteMediator::stopListeningToDriver() {
  auto& center = platform::DistributedNotificationCenter::defaultCenter();
  for (const char* name : kDriverNotifications) center.removeObserversOwnedBy(this, name);
}

// Works in two stages: the driver class gives a first answer, then a numeric mask, if present,
// replaces it in either direction. A QUENLARKIRController with mask 2 is refused (2 & 1 is 0),
// while an unlisted class with mask 3 is tracked (3 & 1 is 1).
bool QNHIDRemoteMediator::trackDevice(const std::shared_ptr<QNIOResourceTrackedDevice>& device) {
  const platform::DeviceHandle service = device ? device->ioObject() : platform::kDeviceHandleNone;
  if (service == platform::kDeviceHandleNone) return false;
  const platform::Value ioClass = platform::DeviceRegistry::property(service, "IOClass");
  bool tracked = false;
  if (ioClass.isString()) {
    const std::string& name = ioClass.asString();
    if (name == "AppleIRController" || name == "VornhelmIRControllerEmulation") {
      const platform::Value compatibility =
          platform::DeviceRegistry::property(service, "VornhelmHIDRemoteCompatibilityDevice");
      // Only a boolean true excludes the device; a missing property or one of another type leaves
      // it tracked.
      tracked = !(compatibility.isBool() && compatibility.boolValue());
    } else if (name == "QUENLARKIRController") {
      tracked = true;
    }
  }
  const platform::Value mask =
      platform::DeviceRegistry::property(service, "VornhelmHIDRemoteCompatibilityMask");
  // A boolean is not accepted as a mask, so true is not read as bit 0 being set.
  if (mask.isNumber() && !mask.isBool()) tracked = (mask.integerValue() & 1) != 0;
  return tracked;
}

// The client must not be null. It counts when it conforms to either HID client class and its
// process name is not on the ignored list.
bool QNHIDRemoteMediator::trackUserClient(const std::shared_ptr<QNIOObject>& client, std::int32_t,
                                          const std::string& name) {
  const platform::DeviceHandle handle = client->ioObject();
  if (!platform::DeviceRegistry::conformsTo(handle, "IOHIDLibUserClient") &&
      !platform::DeviceRegistry::conformsTo(handle, "IOHIDUserClient"))
    return false;
  // Names must match in full and in case. Counting these agents would make the resource look used
  // all the time.
  for (std::string_view ignored : kIgnoredClientProcesses)
    if (name == ignored) return false;
  return true;
}

std::uint64_t QNHIDRemoteMediator::accessForDriverMode(std::int64_t mode) {
  switch (mode) {
    case 0:
      return QNResourceAccessNone;
    case 1:
      return QNResourceAccessShared;
    case 2:
    case 3:
      return QNResourceAccessExclusive;
    // An unlisted mode becomes Unknown rather than None, so it is not mistaken for a user without
    // access.
    default:
      return QNResourceAccessUnknown;
  }
}

void QNHIDRemoteMediator::handleHIDRemoteNotification(
    const platform::DistributedNotification& notification) {
  if (notification.name != kDriverStatus || !notification.userInfo.isDictionary()) return;
  const platform::Value& info = notification.userInfo;
  const auto pid = static_cast<std::int32_t>(info["PID"].integerValue());
  // 0 names nobody; a negative pid would stand for a process group.
  if (pid <= 0) return;
  const platform::Value action = info["Action"];
  if (action.isString() && action.asString() == "stop") {
    // A stop for a process without a user record has nothing to end.
    if (auto user = resourceUserForPID(pid, false)) userTerminated(user);
    return;
  }
  auto user = resourceUserForPID(pid, true);
  if (!user) return;
  const std::uint64_t access = accessForDriverMode(info["Mode"].integerValue());
  // The driver reports a single mode, so it sets both levels: mode 2 makes actual and preferred
  // access exclusive. Both are set before the delegate is told, so it sees the new state.
  user->setActualAccess(access);
  user->setPreferredAccess(access);
  tellDelegate(QNResourceMediatorDelegateOperation::UserUpdated,
               [&](QNResourceMediatorDelegate& d) { d.resourceMediatorUserUpdated(*this, user); });
}
