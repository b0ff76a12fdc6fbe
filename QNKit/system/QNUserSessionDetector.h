// Whether this user's login session owns the console (it loses it under fast
// user switching): key-value observable `isActiveUserSession`, set by the
// system's console notifications for this user and by polling the window
// server's session.
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/runtime/DistributedNotificationCenter.h"

class QN_KIT_EXPORT QNUserSessionDetector : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Made once; lives as long as the process.
  static std::shared_ptr<QNUserSessionDetector> sharedSessionDetector();
  // A detector of its own, polled once at creation.
  static std::shared_ptr<QNUserSessionDetector> init();
  ~QNUserSessionDetector() override;

  bool isActiveUserSession() const { return isActiveUserSession_; }
  // Observers hear every call.
  void setIsActiveUserSession(bool active);

  // Reads the session's console ownership from the window server, sets the
  // property when it differs, and answers it.
  bool pollIsActiveUserSession();

  void _handleNotifications(const platform::DistributedNotification& notification);

 private:
  QNUserSessionDetector() = default;
  void start();

  bool isActiveUserSession_ = false;
};
