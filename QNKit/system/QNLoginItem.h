// The switch that makes an application start at login: keeps the
// application's entry in the user's session login items, answers whether it
// is there, adds or removes it, and while observing the list announces
// changes of the answer by key-value observation of `launchAtLogin`.
//
// An observing item keeps itself alive until stopObserving() is called.
// Turning the switch off removes every entry of the application, so that an
// entry added twice (by hand or by another copy) cannot keep it on.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/host/LoginItemsList.h"

class QN_KIT_EXPORT QNLoginItem : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // An item for the main bundle's path that is already observing.
  static std::shared_ptr<QNLoginItem> loginItemWithCurrentApplication();
  static std::shared_ptr<QNLoginItem> initWithCurrentApplication();
  // An item without a path that does not observe.
  static std::shared_ptr<QNLoginItem> init();
  ~QNLoginItem() override;

  std::string applicationPath() const;
  void setApplicationPath(std::string path);

  // While observing, the answer last computed; otherwise looked up afresh.
  bool launchAtLogin();
  // The answer observers see changes when the list's change reaches the item.
  void setLaunchAtLogin(bool launch);

  void startObserving();
  void stopObserving();
  bool isObserving() const { return isObserving_; }

  // Whether an entry of the application is in the list; with `remove`, every
  // such entry is removed.
  bool _launchAtLogin(bool remove);
  void _checkForUpdates();

 private:
  QNLoginItem() = default;

  mutable std::mutex applicationPathMutex_;  // applicationPath is an atomic property
  std::string applicationPath_;
  std::shared_ptr<platform::LoginItemsList> loginItems_;
  bool lastKnownLaunchAtLogin_ = false;
  bool isObserving_ = false;
  platform::LoginItemsList::ObserverToken observerToken_ = 0;
  std::shared_ptr<QNLoginItem> retainedSelf_;  // while observing
};

// The list's change callback; `context` is the login item.
QN_KIT_EXPORT void QNLoginItemsListChangedCallback(platform::LoginItemsList& list, void* context);
