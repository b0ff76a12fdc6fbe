// The system's own keyboard shortcuts on the simulated desktop: the handler at
// the end of the event path that switches Spaces and shows or leaves the
// Mission Control modes when a key press matches the user's symbolic hot-key
// preferences.
//
// The preferences are the "AppleSymbolicHotKeys" value of the
// "com.apple.symbolichotkeys" domain, a dictionary from the symbolic id (a
// string) to {"enabled": bool, "value": {"parameters": [character, key code,
// modifiers]}}. An entry without "enabled", or no entry at all, keeps the
// factory shortcut; "enabled" false switches it off; parameters that are not
// an array of three keep the factory key. Factory shortcuts (M is control, and
// from 10.12 on also the function key):
//   "79" previous Space       left arrow   M
//   "81" next Space           right arrow  M
//   "32" Mission Control      up arrow     M
//   "33" application windows  down arrow   M
//   "36" show desktop         F11
//   "62" Dashboard            F12
//   "160" Launchpad           off
//   "163" Notification Center off
// A key-down matches when its key code and its modifiers (the event's flags
// together with the live HID modifier state; shift, control, option, command
// and function only) equal the entry's. Matching presses are consumed. Other
// key presses and left clicks go to the Dock's modes while one covers the
// screen (Escape or a click leaves it: MissionControlModes).
// While tests record, every key event that reaches the handler is recorded
// with the symbolic id it matched, if any. Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/host/Event.h"

namespace platform {

struct HotKeyRecord {
  Event event;
  // The symbolic id of the shortcut it matched; none for other keys.
  std::optional<std::string> symbolicHotKey;
};

class SystemHotKeys {
 public:
  // Plugs the handler into the event path (EventTap::setSystemEventHandler).
  static void install();
  // The handler itself: answers true when it consumed the event.
  static bool handleEvent(const Event& event);

  // Where the handler reads the "AppleSymbolicHotKeys" value from, read
  // afresh on every key press. Without a reader (or when it answers nil) the
  // factory shortcuts apply.
  static void setPreferencesReader(std::function<Value()> reader);

  // Test-only.

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<HotKeyRecord> recordsForTesting();
  static void clearRecordsForTesting();

  // No reader, nothing recorded. Runs before every test; the
  // event path forgets the handler in its own reset, so install() again.
  static void resetForTesting();
};

}  // namespace platform
