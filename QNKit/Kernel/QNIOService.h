// A service of the device registry in a reference-counted object: its
// properties, its place in the "IOService" plane and its interest
// notifications, forwarded to listeners.
//
// The wrapper holds one reference on the service handle until invalidate()
// (or its teardown); afterwards it answers nil, NO or kDeviceStatusUnsupported.
// Notifications arrive on the run loop of the thread that added the first
// listener (in the common modes), from both the general and the busy-state
// interest of the service.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/DeviceNotificationPort.h"
#include "platform/host/DeviceStatus.h"

class QNIOObject;
class QNIOService;

// Hears a service's interest notifications. Listeners are held weakly:
// whoever adds one removes it before it goes away.
class QNIOServiceNotificationListener {
 public:
  virtual ~QNIOServiceNotificationListener() = default;
  virtual void serviceReceivedNotificationWithMessageType(QNIOService& service,
                                                          std::uint32_t messageType,
                                                          void* messageArgument) = 0;
};

class QN_KIT_EXPORT QNIOService : public platform::Object {
 public:
  using Services = std::vector<std::shared_ptr<QNIOService>>;

  // A plain QNIOService with its own reference on the handle; null when the
  // registry refuses the reference (the handle 0, a handle that is gone).
  static std::shared_ptr<QNIOService> serviceWithIOService(platform::DeviceHandle service);
  static std::shared_ptr<QNIOService> serviceWithQNIOObject(const QNIOObject& object);
  static std::shared_ptr<QNIOService> initWithService(platform::DeviceHandle service);

  // The services of a class (or subclass); nil only when no matching
  // dictionary can be made (an empty name).
  static std::optional<Services> servicesForMatchingClass(std::string_view className);
  // Every service that matches now, in the registry's order; empty when none
  // matches or the look-up fails. `status`, when given, receives the look-up's.
  static Services servicesForMatchingDict(const platform::Value& matching,
                                          platform::DeviceStatus* status = nullptr);

  struct Private {};
  QNIOService(Private, platform::DeviceHandle service);
  ~QNIOService() override;

  // Ends the notifications and releases the service handle.
  void invalidate();
  platform::DeviceHandle service() const { return service_; }

  platform::Value valueForProperty(std::string_view key) const;  // nil when absent
  platform::Value properties() const;                            // a dictionary, or nil
  platform::DeviceStatus setValue(platform::Value value, std::string property);
  platform::DeviceStatus setProperties(const platform::Value& properties);

  std::optional<std::string> serviceClass() const;
  // NO for nil, for a name longer than 127 characters and for a name that is
  // not ASCII, without asking the registry.
  bool conformsToIOClass(std::optional<std::string_view> className) const;
  // The path in the "IOService" plane; nil on error.
  std::optional<std::string> path() const;
  // Read once and cached (from any thread); 0 while it cannot be read.
  std::uint64_t uniqueID() const;

  std::shared_ptr<QNIOService> parentService() const;
  // Nil without a service, on error and when there are no children; never
  // an empty list.
  std::optional<Services> childServices() const;
  // Depth-first, pre-order search of the subtree (the receiver only when
  // `includingThisObject`); the first service `test` accepts, or null.
  std::shared_ptr<QNIOService> childServiceMatching(
      const std::function<bool(const std::shared_ptr<QNIOService>&)>& test,
      bool includingThisObject);

  // Equal to a QNIOService with the same non-zero identifier, or whose handle
  // reaches the same service.
  bool isEqual(const platform::Object& other) const;
  std::size_t hash() const { return static_cast<std::size_t>(uniqueID()); }

  // A listener may be added more than once and then hears each notification
  // once per entry; removing it removes every entry. The first listener sets
  // the notifications up on the calling thread's run loop, the removal of the
  // last one ends them.
  void addNotificationListener(const std::shared_ptr<QNIOServiceNotificationListener>& listener);
  void removeNotificationListener(const std::shared_ptr<QNIOServiceNotificationListener>& listener);

  std::string description() const override;

 private:
  struct ListenerBox {
    std::weak_ptr<QNIOServiceNotificationListener> listener;
    const QNIOServiceNotificationListener* identity = nullptr;
  };

  void setUpNotifications();
  void tearDownNotifications();
  void deliverNotification(std::uint32_t messageType, void* messageArgument);

  platform::DeviceHandle service_ = platform::kDeviceHandleNone;
  std::shared_ptr<platform::DeviceNotificationPort> notifyPort_;
  platform::DeviceHandle serviceNotificationGeneral_ = platform::kDeviceHandleNone;
  platform::DeviceHandle serviceNotificationBusy_ = platform::kDeviceHandleNone;
  std::optional<std::vector<ListenerBox>> notificationListeners_;
  mutable std::atomic<bool> serviceUniqueIDValid_{false};
  mutable std::uint64_t serviceUniqueID_ = 0;
};
