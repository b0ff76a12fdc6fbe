// The machine's power sources on the simulated host, in place of the power
// management's power-source information: one description (a dictionary) per
// source, and run-loop sources that are signalled when anything changes.
//
// The default machine is a portable on mains power: one internal battery
// whose state is "AC Power". Tests replace the sources freely. A program that
// runs for real can read the machine's own supplies from
// /sys/class/power_supply instead (read at each request; changes there are not
// announced).
//
// Thread-safe; the notification sources are signalled outside the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace platform {

class RunLoopSource;

// Keys and values of a power source's description.
inline constexpr const char* kPowerSourceNameKey = "Name";
inline constexpr const char* kPowerSourceTypeKey = "Type";
inline constexpr const char* kPowerSourceTransportTypeKey = "Transport Type";
inline constexpr const char* kPowerSourceStateKey = "Power Source State";
inline constexpr const char* kPowerSourceIsPresentKey = "Is Present";
inline constexpr const char* kPowerSourceIsChargingKey = "Is Charging";
inline constexpr const char* kPowerSourceCurrentCapacityKey = "Current Capacity";
inline constexpr const char* kPowerSourceMaxCapacityKey = "Max Capacity";
inline constexpr const char* kPowerSourceInternalBatteryType = "InternalBattery";
inline constexpr const char* kPowerSourceInternalTransport = "Internal";
inline constexpr const char* kPowerSourceACPowerValue = "AC Power";
inline constexpr const char* kPowerSourceBatteryPowerValue = "Battery Power";

class PowerSources {
 public:
  // The descriptions of all sources in order; none when the information
  // cannot be had (see setInformationAvailable).
  static std::optional<Array> copyPowerSourceDescriptions();

  // A source (not yet added to any run loop) that is signalled at each change;
  // `callback` runs on the run loop it is added to. Null when the host refuses
  // (see setNotificationsAvailable).
  static std::shared_ptr<RunLoopSource> createNotificationRunLoopSource(
      std::function<void()> callback);

  // The host side. Each call counts as a power-source event (all notification
  // sources are signalled), even when nothing changed.
  static void setPowerSources(Array descriptions);
  // The internal battery with the given state text ("AC Power", "Battery
  // Power"), or no battery at all (a desktop machine).
  static void setInternalBatteryState(std::optional<std::string> state);
  static void postPowerSourceEvent();
  static void setInformationAvailable(bool available);
  static void setNotificationsAvailable(bool available);
  // Read the sources from `root` (normally /sys/class/power_supply) instead
  // of the simulated ones; none goes back to the simulated sources.
  static void setSystemPowerSupplyRoot(std::optional<std::filesystem::path> root);

  // A description of an internal battery in the given state.
  static Dictionary internalBatteryDescription(const std::string& state,
                                               std::int64_t capacity = 100);

  // Test-only.

  // Back to the default machine. Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
