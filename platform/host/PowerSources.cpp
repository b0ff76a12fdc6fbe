/*
 * Answers power-source descriptions either from a stored array or, while a system root is set, by
 * reading that directory anew for each request. Setters that count as events store their change
 * first and then call signalAll(), so a callback that asks for the descriptions finds the new
 * ones. All state sits behind one lock, which is released before files are read or sources are
 * signalled. Notification sources are held weakly, so their lifetime belongs to whoever created
 * them or runs them.
 */
#include "platform/host/PowerSources.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

struct PowerSourcesState {
  Array descriptions;
  bool informationAvailable = true;
  bool notificationsAvailable = true;
  std::optional<std::filesystem::path> systemRoot;
  std::vector<std::weak_ptr<RunLoopSource>> sources;
};

Array defaultDescriptions() {
  return {Value(PowerSources::internalBatteryDescription(kPowerSourceACPowerValue))};
}

LockedState<PowerSourcesState>& powerSourcesState() {
  static NoDestructor<LockedState<PowerSourcesState>> s([] {
    PowerSourcesState d;
    d.descriptions = defaultDescriptions();
    return d;
  }());
  static const ResetRegistration reset(ResetStage::Host, &PowerSources::resetForTesting);
  return *s;
}

// A missing or unreadable file gives an empty line, so a supply without that file fails the
// comparisons below instead of raising an error.
std::string readLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// One internal battery per "Battery" supply; on mains while any "Mains"
// supply is online.
Array readSystemSupplies(const std::filesystem::path& root) {
  // With the error code, a root that cannot be opened gives no supplies and hence an empty array,
  // not an exception.
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    supplies.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the numbers given to the batteries the same from
  // one request to the next.
  std::sort(supplies.begin(), supplies.end());
  // Mains needs its own pass, because a battery may sort before the mains supply that decides its
  // state.
  bool onMains = false;
  for (const auto& supply : supplies) {
    if (readLine(supply / "type") == "Mains" && readLine(supply / "online") == "1") onMains = true;
  }
  Array descriptions;
  int index = 0;
  for (const auto& supply : supplies) {
    if (readLine(supply / "type") != "Battery") continue;
    const std::string capacityText = readLine(supply / "capacity");
    const std::int64_t capacity = Value(capacityText).integerValue();
    Dictionary description = PowerSources::internalBatteryDescription(
        onMains ? kPowerSourceACPowerValue : kPowerSourceBatteryPowerValue, capacity);
    // The index moves on for batteries alone: supplies of type Mains, Battery, Battery give
    // InternalBattery-0 and InternalBattery-1.
    description[Value(kPowerSourceNameKey)] = "InternalBattery-" + std::to_string(index++);
    // Being on mains does not imply charging: a status such as "Full", or no status at all, gives
    // false.
    description[Value(kPowerSourceIsChargingKey)] = readLine(supply / "status") == "Charging";
    descriptions.emplace_back(std::move(description));
  }
  return descriptions;
}

void signalAll() {
  std::vector<std::shared_ptr<RunLoopSource>> live;
  {
    auto [s, lock] = powerSourcesState().lock();
    // Forgets sources that were destroyed or invalidated, and keeps the others alive until they
    // have been signalled.
    std::erase_if(s.sources, [&](const std::weak_ptr<RunLoopSource>& weak) {
      auto source = weak.lock();
      if (!source || !source->isValid()) return true;
      live.push_back(std::move(source));
      return false;
    });
  }
  for (auto& source : live) source->signal();
}

}  // namespace

Dictionary PowerSources::internalBatteryDescription(const std::string& powerState,
                                                    std::int64_t capacity) {
  return Dictionary{{kPowerSourceNameKey, "InternalBattery-0"},
                    {kPowerSourceTypeKey, kPowerSourceInternalBatteryType},
                    {kPowerSourceTransportTypeKey, kPowerSourceInternalTransport},
                    {kPowerSourceStateKey, powerState},
                    {kPowerSourceIsPresentKey, true},
                    {kPowerSourceIsChargingKey, false},
                    {kPowerSourceCurrentCapacityKey, capacity},
                    {kPowerSourceMaxCapacityKey, std::int64_t{100}}};
}

std::optional<Array> PowerSources::copyPowerSourceDescriptions() {
  std::optional<std::filesystem::path> root;
  {
    auto [s, lock] = powerSourcesState().lock();
    // No value means the information is unavailable, which differs from an empty array, a machine
    // without power sources. This is checked before the system root, so it hides real supplies
    // too.
    if (!s.informationAvailable) return std::nullopt;
    if (!s.systemRoot) return s.descriptions;
    root = s.systemRoot;
  }
  return readSystemSupplies(*root);
}

std::shared_ptr<RunLoopSource> PowerSources::createNotificationRunLoopSource(
    std::function<void()> callback) {
  {
    auto [s, lock] = powerSourcesState().lock();
    if (!s.notificationsAvailable) return nullptr;
  }
  auto source = RunLoopSource::create(std::move(callback));
  auto [s, lock] = powerSourcesState().lock();
  s.sources.push_back(source);
  return source;
}

void PowerSources::setPowerSources(Array descriptions) {
  {
    auto [s, lock] = powerSourcesState().lock();
    // While a system root is set these are stored and signalled but not answered; they show once
    // the root is cleared.
    s.descriptions = std::move(descriptions);
  }
  signalAll();
}

void PowerSources::setInternalBatteryState(std::optional<std::string> powerState) {
  Array descriptions;
  if (powerState) descriptions.emplace_back(internalBatteryDescription(*powerState));
  setPowerSources(std::move(descriptions));
}

void PowerSources::postPowerSourceEvent() { signalAll(); }

void PowerSources::setInformationAvailable(bool available) {
  auto [s, lock] = powerSourcesState().lock();
  s.informationAvailable = available;
}

void PowerSources::setNotificationsAvailable(bool available) {
  auto [s, lock] = powerSourcesState().lock();
  s.notificationsAvailable = available;
}

void PowerSources::setSystemPowerSupplyRoot(std::optional<std::filesystem::path> root) {
  auto [s, lock] = powerSourcesState().lock();
  s.systemRoot = std::move(root);
}

void PowerSources::resetForTesting() {
  // Existing notification sources stay registered, and they are not signalled by the reset.
  auto [s, lock] = powerSourcesState().lock();
  s.descriptions = defaultDescriptions();
  s.informationAvailable = true;
  s.notificationsAvailable = true;
  s.systemRoot.reset();
}

}  // namespace platform
