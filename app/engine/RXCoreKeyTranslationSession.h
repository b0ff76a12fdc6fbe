// A key-translation session: translates key codes through one keyboard input
// source, carries the dead-key state from one translation to the next, and
// keeps the reverse table from characters to the keys that type them once
// a character was looked up. Owned by whoever began it; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/KeyboardLayout.h"

// The key that types a character: its key code and the modifier flags it
// needs (none when it needs none).
struct RXCoreKeyPressInfo {
  std::uint16_t keyCode = 0;
  std::optional<std::uint64_t> modifiers;
  friend bool operator==(const RXCoreKeyPressInfo&, const RXCoreKeyPressInfo&) = default;
};

// What one key press types -> the key.
using RXCoreReverseTranslationTable = std::map<std::string, RXCoreKeyPressInfo, std::less<>>;

struct RXCoreKeyTranslationSession {
  std::shared_ptr<platform::KeyboardInputSource> inputSource;              // "TISInputSourceRef"
  std::shared_ptr<const platform::KeyboardLayoutData> keyboardLayoutData;  // "KeyboardLayoutData"
  std::uint32_t translationState = 0;                                      // "TranslationStateData"
  // "ReverseTranslationTable"; shared with the core's cache.
  std::shared_ptr<const RXCoreReverseTranslationTable> reverseTranslationTable;
};
