// Connects the simulated system's hot-key handler to the user's symbolic
// hot-key preferences ("com.apple.symbolichotkeys", key
// "AppleSymbolicHotKeys"): the handler lives in the host layer, the
// preference domains here.
#pragma once

namespace platform::SymbolicHotKeyPreferences {

// Installs the system hot-key handler in the event path, reading the
// preferences afresh on every key press (factory shortcuts when absent).
void install();

}  // namespace platform::SymbolicHotKeyPreferences
