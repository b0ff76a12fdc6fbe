// Screen power: whether the displays sleep, callbacks that hear each change
// (registered as the screen identities' callbacks are, under the same lock,
// but called over a copy outside it, so they may register or unregister),
// and requests to put the displays to sleep or wake them through the
// display wrangler. The sleep and wake announcements of the workspace are
// observed from the framework's load (or the first use, whichever is first).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/system/QNScreenCallbackRegistry.h"

namespace QNScreenPower {

enum PowerState : std::uint32_t {
  kPowerStateUnknown = 0,
  kPowerStateAwake = 1,
  kPowerStateAsleep = 2
};

using PowerToken = std::shared_ptr<QNScreenCallbacks::Token<std::uint32_t>>;
using PowerCallback =
    std::function<void(const std::shared_ptr<platform::Object>& owner, std::uint32_t state)>;

QN_KIT_EXPORT PowerToken registerDisplayPowerChangeNotificationBlock(
    PowerCallback callback, const std::shared_ptr<platform::Object>& owner);
QN_KIT_EXPORT void unregisterDisplayPowerChangeNotificationBlock(const PowerToken& token);

QN_KIT_EXPORT std::uint32_t currentPowerState();
// The framework's load (QNKitRunLoadHooks): the sleep and wake announcements
// are observed from here on, so the state is known before anyone asks.
QN_KIT_EXPORT void load();
// From an unknown state the state changes at once; from a known one the
// announcement that follows changes it. Nothing when already there.
QN_KIT_EXPORT void sleepDisplays();
QN_KIT_EXPORT void wakeUpDisplays();

// Sets the display wrangler's "IORequestIdle"; nothing without a wrangler.
QN_KIT_EXPORT void _setQNScreenPowerIdle(bool idle);
// The workspace's screens-did-sleep / did-wake announcement (by name).
QN_KIT_EXPORT void _QNDisplayPowerChanged(std::string_view notificationName);

}  // namespace QNScreenPower
