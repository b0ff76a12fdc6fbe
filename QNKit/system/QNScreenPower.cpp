/*
 * Tracks whether the displays are asleep or awake and asks the system to change that. Workspace
 * sleep and wake notifications arrive in _QNDisplayPowerChanged, which records the state under the
 * screen class lock and calls the callbacks after its own hold on the lock ends. The request
 * functions set a property on the display wrangler's registry entry. The state is unknown until
 * the first notification or request.
 */
#include "QNKit/system/QNScreenPower.h"

#include <string>

#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/DeviceRegistry.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace QNScreenPower {

namespace {

using PowerRegistry = QNScreenCallbacks::Registry<std::uint32_t>;

// Guarded by the screen class lock.
struct PowerRecord {
  std::uint32_t state = kPowerStateUnknown;
  std::shared_ptr<PowerRegistry> registry;
};

// Made on first use (the framework's load), made again for each fresh test
// host; the announcements are observed once per process.
PowerRecord& powerState() {
  static platform::NoDestructor<PowerRecord> s;
  static const platform::ResetRegistration reset(platform::ResetStage::SharedInstances, [] {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    *s = PowerRecord();
  });
  // Callers such as currentPowerState already hold this lock, which works because it is recursive.
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  // Also makes a new registry after a reset has dropped the old one, so callers can use it without
  // a null check.
  if (!s->registry) s->registry = std::make_shared<PowerRegistry>();
  static std::once_flag observing;
  std::call_once(observing, [] {
    auto& center = platform::NotificationCenter::workspaceCenter();
    for (const char* name : {platform::kWorkspaceScreensDidSleepNotification,
                             platform::kWorkspaceScreensDidWakeNotification}) {
      center.addObserver(name, nullptr,
                         [](const platform::Notification& n) { _QNDisplayPowerChanged(n.name); });
    }
  });
  return *s;
}

}  // namespace

PowerToken registerDisplayPowerChangeNotificationBlock(
    PowerCallback callback, const std::shared_ptr<platform::Object>& owner) {
  if (!callback) return nullptr;
  return powerState().registry->add(std::move(callback), owner);
}

void unregisterDisplayPowerChangeNotificationBlock(const PowerToken& token) {
  powerState().registry->remove(token);
}

void load() { powerState(); }

std::uint32_t currentPowerState() {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  return powerState().state;
}

void sleepDisplays() {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  PowerRecord& s = powerState();
  if (s.state == kPowerStateAsleep) return;
  // Only an unknown state is overwritten here, which makes a repeated request return early. A
  // known awake state stays until the sleep notification arrives, so that still counts as a change
  // and reaches the callbacks.
  if (s.state == kPowerStateUnknown) s.state = kPowerStateAsleep;
  _setQNScreenPowerIdle(true);
}

void wakeUpDisplays() {
  std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
  PowerRecord& s = powerState();
  if (s.state == kPowerStateAwake) return;
  // Mirrors sleepDisplays: a known asleep state is left for the wake notification to change.
  if (s.state == kPowerStateUnknown) s.state = kPowerStateAwake;
  _setQNScreenPowerIdle(false);
}

void _setQNScreenPowerIdle(bool idle) {
  const platform::DeviceHandle wrangler =
      platform::DeviceRegistry::entryFromPath("IOService:/IOResources/IODisplayWrangler");
  // Without a wrangler entry the request is dropped, and there is no handle to release.
  if (wrangler == platform::kDeviceHandleNone) return;
  platform::DeviceRegistry::setProperty(wrangler, "IORequestIdle", platform::Value(idle));
  platform::DeviceRegistry::release(wrangler);
}

void _QNDisplayPowerChanged(std::string_view name) {
  std::shared_ptr<PowerRegistry> registry;
  std::uint32_t newState = kPowerStateUnknown;
  {
    std::lock_guard<std::recursive_mutex> lock(QNScreenCallbacks::screenClassLock());
    PowerRecord& s = powerState();
    if (name == platform::kWorkspaceScreensDidWakeNotification) newState = kPowerStateAwake;
    if (name == platform::kWorkspaceScreensDidSleepNotification) newState = kPowerStateAsleep;
    // A repeated announcement of the recorded state calls nobody.
    if (newState == s.state) return;
    s.state = newState;
    // Copied so that the registry outlives the lock hold even if a reset replaces the record.
    registry = s.registry;
  }
  registry->fireCopy(newState);
}

}  // namespace QNScreenPower
