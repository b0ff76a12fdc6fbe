// Follows the machine's internal power source (battery or mains). A change of
// its state text is announced by key-value observation of
// `currentPowerSource` and by kQNPowerSourceObserverChangeNotification on the
// default centre, with {"new": state, "old": previous state} ("old" is absent
// at the first report, made while the observer is made).
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {
class RunLoopSource;
}

QN_KIT_EXPORT extern const char kQNPowerSourceObserverChangeNotification[];

class QN_KIT_EXPORT QNPowerSourceObserver : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Made once; lives as long as the process.
  static std::shared_ptr<QNPowerSourceObserver> sharedPowerSource();
  // Reports at once and follows changes from the next turn of the main run loop.
  static std::shared_ptr<QNPowerSourceObserver> init();
  ~QNPowerSourceObserver() override;

  // The internal source's state text, "AC Power" without one or without a state.
  std::string currentPowerSource() const { return currentPowerSource_.value_or("AC Power"); }
  // The internal source's description, nil without one.
  platform::Value currentPowerSourceInfo() const { return currentPowerSourceInfo_; }

  platform::Value _currentPowerSourceInfo() const;
  void _updateProperties();

 private:
  QNPowerSourceObserver() = default;
  void start();

  std::shared_ptr<platform::RunLoopSource> powerRLSource_;
  platform::Value currentPowerSourceInfo_;
  std::optional<std::string> currentPowerSource_;
};

// The power-source notification's callback; `context` is the observer.
QN_KIT_EXPORT void QNPowerSourceObserverCallback(void* context);
