// Whether the screen is locked, the screen saver runs, the lock screen's
// interface is shown and its shield window is raised, as the system announces
// them on the distributed centre. Each flag is key-value observable; every
// announcement tells observers, even when the flag keeps its value.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/runtime/DistributedNotificationCenter.h"

class QN_KIT_EXPORT QNScreenSaverDetector : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Made once; lives as long as the process.
  static std::shared_ptr<QNScreenSaverDetector> sharedScreenSaverDetector();
  // A detector of its own: the screen saver counts as running when its engine
  // is the front application; the other flags start NO.
  static std::shared_ptr<QNScreenSaverDetector> init();
  ~QNScreenSaverDetector() override;

  bool screenShieldWindowRaised() const { return screenShieldWindowRaised_; }
  void setScreenShieldWindowRaised(bool raised);
  bool screenLocked() const { return screenLocked_; }
  void setScreenLocked(bool locked);
  bool screenLockUIIsShown() const { return screenLockUIIsShown_; }
  void setScreenLockUIIsShown(bool shown);
  bool screenSaverActive() const { return screenSaverActive_; }
  void setScreenSaverActive(bool active);

  void _handleNotifications(const platform::DistributedNotification& notification);

 private:
  QNScreenSaverDetector() = default;
  void start();

  bool screenShieldWindowRaised_ = false;
  bool screenLocked_ = false;
  bool screenLockUIIsShown_ = false;
  bool screenSaverActive_ = false;
};
