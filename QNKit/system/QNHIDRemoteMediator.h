// The mediator of the infrared remote receiver (resource "apple.remote"):
// it tracks the receiver's devices by their registry class and
// compatibility properties, the HID clients that processes open on them
// (system agents left out), and learns from the remote-receiver driver's
// status notifications which process it serves and in which mode.
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNIOResourceMediator.h"
#include "platform/runtime/DistributedNotificationCenter.h"

class QN_KIT_EXPORT QNHIDRemoteMediator : public QNIOResourceMediator {
 public:
  static std::shared_ptr<QNHIDRemoteMediator> initMediatorWithDelegate(
      std::weak_ptr<QNIOResourceMediatorDelegate> delegate);

  explicit QNHIDRemoteMediator(Private, std::weak_ptr<QNIOResourceMediatorDelegate> delegate);
  ~QNHIDRemoteMediator() override;

  // On: also listens to the driver and pings it for its status.
  void setActive(bool active) override;
  bool trackDevice(const std::shared_ptr<QNIOResourceTrackedDevice>& device) override;
  bool trackUserClient(const std::shared_ptr<QNIOObject>& client, std::int32_t pid,
                       const std::string& name) override;
  void handleHIDRemoteNotification(const platform::DistributedNotification& notification);

  // The driver's modes as access levels: 0 none, 1 shared, 2 and 3
  // exclusive; anything else unknown.
  static std::uint64_t accessForDriverMode(std::int64_t mode);

 private:
  void stopListeningToDriver();
};
