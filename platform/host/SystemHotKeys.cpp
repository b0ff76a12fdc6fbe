/*
 * Compares each key press with a fixed table of shortcuts overlaid by the user's preferences, and
 * acts on the first match. Key events are logged with their match, then either performed and
 * consumed or handed on to the Mission Control modes; left clicks go straight to those modes and
 * are not logged. The shared state holds just the preferences reader and the log, and its lock is
 * released before the reader, the Spaces or the modes are called.
 */
#include "platform/host/SystemHotKeys.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/EventSource.h"
#include "platform/host/EventTap.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/Spaces.h"

namespace platform {
namespace {

// Bits outside these five, such as caps lock, are stripped from both sides before comparing, so
// they cannot prevent a match.
constexpr EventFlags kModifierMask = kEventFlagMaskShift | kEventFlagMaskControl |
                                     kEventFlagMaskAlternate | kEventFlagMaskCommand |
                                     kEventFlagMaskSecondaryFn;

enum class HotKeyAction { PreviousSpace, NextSpace, Mode };

struct FactoryHotKey {
  const char* symbolicID;
  std::int64_t keycode;
  bool usesM;  // the Mission Control modifiers; none otherwise
  bool enabled;
  HotKeyAction action;
  // Read only when `action` is Mode; the two Space entries carry a filler value.
  MissionControlMode mode;
};

constexpr std::array<FactoryHotKey, 8> kFactoryHotKeys = {{
    {"79", 123, true, true, HotKeyAction::PreviousSpace, MissionControlMode::MissionControl},
    {"81", 124, true, true, HotKeyAction::NextSpace, MissionControlMode::MissionControl},
    {"32", 126, true, true, HotKeyAction::Mode, MissionControlMode::MissionControl},
    {"33", 125, true, true, HotKeyAction::Mode, MissionControlMode::ApplicationWindows},
    {"36", 103, false, true, HotKeyAction::Mode, MissionControlMode::ShowDesktop},
    {"62", 111, false, true, HotKeyAction::Mode, MissionControlMode::Dashboard},
    {"160", 0, true, false, HotKeyAction::Mode, MissionControlMode::Launchpad},
    {"163", 0, true, false, HotKeyAction::Mode, MissionControlMode::NotificationCenter},
}};

// Control; the function key joined it in 10.12.
EventFlags missionControlModifiers() {
  const OSVersion v = HostConfiguration::osVersion();
  // The major version counts first, so 11.0 passes although its minor version is below 12.
  const bool withFunctionKey =
      v.majorVersion > 10 || (v.majorVersion == 10 && v.minorVersion >= 12);
  return kEventFlagMaskControl | (withFunctionKey ? kEventFlagMaskSecondaryFn : 0);
}

struct Shortcut {
  std::int64_t keycode = 0;
  EventFlags modifiers = 0;
  bool enabled = false;
};

// Starts from the factory shortcut and lets the preferences override it. An entry for "36" with
// "enabled" true and parameters [65535, 96, 0] moves it to key 96 without modifiers; the same
// entry without "enabled" changes nothing, as its parameters are then not looked at.
Shortcut shortcutFor(const FactoryHotKey& factory, const Value& preferences) {
  Shortcut shortcut{factory.keycode, factory.usesM ? missionControlModifiers() : 0,
                    factory.enabled};
  const Value entry = preferences[Value(factory.symbolicID)];
  const Value enabled = entry["enabled"];
  if (enabled.isNone()) return shortcut;
  shortcut.enabled = enabled.boolValue();
  const Value parameters = entry["value"]["parameters"];
  if (shortcut.enabled && parameters.isArray() && parameters.count() == 3) {
    // The character at index 0 takes no part. The key code is cut to 16 bits, so 65659 would read
    // as 123.
    shortcut.keycode = std::int64_t(std::uint16_t(parameters.at(1).unsignedIntegerValue()));
    shortcut.modifiers = EventFlags(parameters.at(2).unsignedIntegerValue());
  }
  return shortcut;
}

struct SystemHotKeysState {
  std::function<Value()> reader;
  RecordLog<HotKeyRecord> records;
};

LockedState<SystemHotKeysState>& systemHotKeysState() {
  static NoDestructor<LockedState<SystemHotKeysState>> s;
  static const ResetRegistration reset(ResetStage::Host, &SystemHotKeys::resetForTesting);
  return *s;
}

void perform(const FactoryHotKey& hotKey) {
  switch (hotKey.action) {
    case HotKeyAction::PreviousSpace:
      Spaces::switchToPreviousSpace();
      break;
    case HotKeyAction::NextSpace:
      Spaces::switchToNextSpace();
      break;
    case HotKeyAction::Mode:
      MissionControlModes::toggle(hotKey.mode);
      break;
  }
}

}  // namespace

void SystemHotKeys::install() {
  systemHotKeysState();  // registers the reset hook
  EventTap::setSystemEventHandler(
      [](const Event& event) { return SystemHotKeys::handleEvent(event); });
}

bool SystemHotKeys::handleEvent(const Event& event) {
  const EventType type = event.type();
  if (type == kEventLeftMouseDown) return MissionControlModes::handleEventWhileShown(event);
  if (type != kEventKeyDown && type != kEventKeyUp && type != kEventFlagsChanged) return false;
  std::function<Value()> reader;
  {
    auto [s, lock] = systemHotKeysState().lock();
    // Copied so that the reader can run with the lock released, even if another thread replaces it
    // meanwhile.
    reader = s.reader;
  }
  const FactoryHotKey* matched = nullptr;
  // Key-ups and modifier changes cannot match, but they are still recorded below and passed to the
  // modes.
  if (type == kEventKeyDown) {
    // Read outside the lock: the reader may take other locks.
    const Value preferences = reader ? reader() : Value();
    const std::int64_t keycode = event.integerValueField(kKeyboardEventKeycode);
    // An event may carry no flags while control is held down; adding the live state lets it match.
    const EventFlags modifiers =
        (event.flags() | EventSource::flagsState(EventSourceStateID::HIDSystemState)) &
        kModifierMask;
    // Table order settles clashes: if preferences put "81" on the keys "79" still has, "79" wins.
    for (const FactoryHotKey& hotKey : kFactoryHotKeys) {
      const Shortcut shortcut =
          shortcutFor(hotKey, preferences.isDictionary() ? preferences : Value());
      // Equality, not inclusion: shift held together with the factory modifiers and left arrow
      // does not match "79".
      if (shortcut.enabled && shortcut.keycode == keycode &&
          (shortcut.modifiers & kModifierMask) == modifiers) {
        matched = &hotKey;
        break;
      }
    }
  }
  {
    auto [s, lock] = systemHotKeysState().lock();
    s.records.add(HotKeyRecord{
        event, matched ? std::optional<std::string>(matched->symbolicID) : std::nullopt});
  }
  if (!matched) return MissionControlModes::handleEventWhileShown(event);
  // The outcome is not looked at: on the first Space the press for "79" switches nothing and is
  // still consumed.
  perform(*matched);
  return true;
}

void SystemHotKeys::setPreferencesReader(std::function<Value()> reader) {
  auto [s, lock] = systemHotKeysState().lock();
  s.reader = std::move(reader);
}

std::vector<HotKeyRecord> SystemHotKeys::recordsForTesting() {
  auto [s, lock] = systemHotKeysState().lock();
  return s.records.entries();
}

void SystemHotKeys::clearRecordsForTesting() {
  auto [s, lock] = systemHotKeysState().lock();
  s.records.clear();
}

void SystemHotKeys::resetForTesting() {
  auto [s, lock] = systemHotKeysState().lock();
  s.reader = nullptr;
  s.records.clear();
}

}  // namespace platform
