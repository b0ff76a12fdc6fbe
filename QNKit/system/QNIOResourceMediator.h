// A resource mediator that also sees the processes that use its devices
// without speaking the mediation protocol: it matches the devices of a class
// in the device registry, watches the clients processes open on each (the
// registry children of the device, whose "IOUserClientCreator" names the
// process), and files every client under a user record of that process.
// Such users are reported to the listener but never block arbitration, since
// they never send a status.
//
// Threads: registry notifications arrive on the run loop of the thread that
// activated the mediator, the re-read of a device's clients after an open or
// close message on the main queue. A device record compares its clients
// under its own lock and reports them to the mediator, which files them
// under its lock; a device match holds the mediator's lock while the record
// reads its clients. The two orders are safe only because all of it runs on
// the main thread: activate these mediators there.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNIOObject.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNResourceMediator.h"
#include "platform/host/DeviceNotificationPort.h"
#include "platform/host/DeviceStatus.h"

class QNIOResourceMediator;

// One device the mediator tracks, with the clients it had at the last look.
class QN_KIT_EXPORT QNIOResourceTrackedDevice : public QNIOObject {
 public:
  explicit QNIOResourceTrackedDevice(platform::DeviceHandle service);
  ~QNIOResourceTrackedDevice() override;

  std::shared_ptr<QNIOResourceMediator> resourceMediator() const;
  void setResourceMediator(std::weak_ptr<QNIOResourceMediator> mediator);
  // 0 when none is installed.
  platform::DeviceHandle busyInterestNotification() const;
  std::vector<std::shared_ptr<QNIOObject>> childObjects() const;

  // Once: the device's general interest on `port`; then reads the clients.
  void installInterestNotificationWithNotificationPort(
      const std::shared_ptr<platform::DeviceNotificationPort>& port);
  // Compares the device's children with the last look and reports the new
  // and the gone ones to the mediator.
  void updateChildObjects();
  void _handleService(platform::DeviceHandle service, std::uint32_t messageType,
                      void* messageArgument);

 private:
  mutable std::recursive_mutex mutex_;
  platform::DeviceHandle interestNotification_ = 0;
  std::optional<std::vector<std::shared_ptr<QNIOObject>>> children_;
  std::weak_ptr<QNIOResourceMediator> mediator_;
};

class QNIOResourceMediatorDelegate : public QNResourceMediatorDelegate {
 public:
  // Both optional (QNResourceMediatorDelegateOperation::TrackDevice,
  // TrackUserClient); by default everything is tracked.
  virtual bool resourceMediatorTrackDevice(QNIOResourceMediator&,
                                           const std::shared_ptr<QNIOResourceTrackedDevice>&) {
    return true;
  }
  virtual bool resourceMediatorTrackUserClient(QNIOResourceMediator&,
                                               const std::shared_ptr<QNIOObject>& client,
                                               std::int32_t pid, const std::string& name) {
    (void)client, (void)pid, (void)name;
    return true;
  }
};

class QN_KIT_EXPORT QNIOResourceMediator : public QNResourceMediator {
 public:
  // Devices matching `matching`.
  static std::shared_ptr<QNIOResourceMediator> initMediatorForResourceWithIdentifier(
      std::string resourceIdentifier, platform::Value matching, std::string userClientClassName,
      std::weak_ptr<QNIOResourceMediatorDelegate> delegate);
  // Devices of the class (and its subclasses).
  static std::shared_ptr<QNIOResourceMediator> initMediatorForResourceWithDeviceClassName(
      std::string resourceIdentifier, std::string deviceClassName, std::string userClientClassName,
      std::weak_ptr<QNIOResourceMediatorDelegate> delegate);

  QNIOResourceMediator(Private, std::string resourceIdentifier, platform::Value matching,
                       std::optional<std::string> deviceClassName, std::string userClientClassName,
                       std::weak_ptr<QNIOResourceMediatorDelegate> delegate);
  ~QNIOResourceMediator() override;

  std::shared_ptr<QNIOResourceMediatorDelegate> ioDelegate() const { return ioDelegate_.lock(); }
  // Also the mediator's listener.
  void setIoDelegate(std::weak_ptr<QNIOResourceMediatorDelegate> delegate);

  const std::optional<std::string>& deviceClassName() const { return deviceClassName_; }
  const std::string& userClientClassName() const { return userClientClassName_; }
  platform::Value deviceMatchingDictionary() const;
  // Read when observing starts.
  void setDeviceMatchingDictionary(platform::Value matching);
  std::vector<std::shared_ptr<QNIOResourceTrackedDevice>> trackedDevices() const;

  // The protocol first, then the registry observation.
  void setActive(bool active) override;

  // Filters; the listener's answer unless a subclass decides.
  virtual bool trackDevice(const std::shared_ptr<QNIOResourceTrackedDevice>& device);
  virtual bool trackUserClient(const std::shared_ptr<QNIOObject>& client, std::int32_t pid,
                               const std::string& name);

  void startObserving();
  void stopObserving();
  void _handleDeviceMatched(platform::DeviceHandle iterator);
  void _handleUserClientMatched(const std::shared_ptr<QNIOObject>& client);
  void _handleUserClientTerminated(const std::shared_ptr<QNIOObject>& client);
  void _handleDeviceTerminated(const std::shared_ptr<QNIOResourceTrackedDevice>& device);

  // "pid <number>, <name>": the pid (never 0) and the name, or nothing.
  static std::optional<std::pair<std::int32_t, std::string>> parseUserClientCreator(
      std::string_view creator);

 private:
  std::weak_ptr<QNIOResourceMediator> weakIOSelf();

  std::weak_ptr<QNIOResourceMediatorDelegate> ioDelegate_;
  const std::optional<std::string> deviceClassName_;
  const std::string userClientClassName_;
  // Guarded by the mediator's lock.
  platform::Value matching_;
  std::shared_ptr<platform::DeviceNotificationPort> port_;
  platform::DeviceHandle matchingIterator_ = 0;
  std::vector<std::shared_ptr<QNIOResourceTrackedDevice>> trackedDevices_;
};
