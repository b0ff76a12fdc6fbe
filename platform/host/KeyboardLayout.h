// Keyboard input sources of the simulated desktop and the translation of the
// platform's virtual key codes into the characters they type.
//
// The user's keyboard layout is an XKB layout name in the host configuration
// ("us" by default, "de", "fr", ...); Debian's xkb data describes it and
// libxkbcommon compiles it. Virtual key codes (the platform's numbering of
// the keys of an ANSI keyboard: 0 A, 36 return, 49 space, 123 left arrow, ...)
// name key positions; the layout decides what a position types. Dead keys
// compose through the system's compose table for UTF-8 (libx11-data).
//
// Compiled layouts are immutable and shared; thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"

namespace platform {

// The classic modifier-key state a translation takes: one byte.
inline constexpr std::uint32_t kKeyTranslateCommandKey = 0x01;
inline constexpr std::uint32_t kKeyTranslateShiftKey = 0x02;
inline constexpr std::uint32_t kKeyTranslateAlphaLock = 0x04;
inline constexpr std::uint32_t kKeyTranslateOptionKey = 0x08;
inline constexpr std::uint32_t kKeyTranslateControlKey = 0x10;

enum class KeyTranslateAction : std::uint16_t { Down = 0, Up = 1, AutoKey = 2, Display = 3 };

// Translation options.
// A dead key types its own spacing character at once instead of waiting for
// the key it would combine with.
inline constexpr std::uint32_t kKeyTranslateNoDeadKeysMask = 1;

// The most UTF-16 units one translation answers.
inline constexpr std::size_t kKeyTranslateMaxLength = 8;

// One compiled layout (the input source's Unicode key layout data).
class KeyboardLayoutData {
 public:
  virtual ~KeyboardLayoutData() = default;
  // What the key types with the modifiers, as UTF-16. The dead-key state
  // carries a pending dead key from one call to the next (0: none); it is
  // read and written. A key the layout does not map types nothing. None on
  // a key up, or when the result would not fit kKeyTranslateMaxLength units.
  virtual std::optional<std::u16string> translate(std::uint16_t virtualKeyCode,
                                                  KeyTranslateAction action,
                                                  std::uint32_t modifierKeyState,
                                                  std::uint32_t options,
                                                  std::uint32_t& deadKeyState) const = 0;
};

class KeyboardInputSource : public Object {
 public:
  // "org.xkb.layout." and the layout name.
  const std::string& inputSourceID() const { return inputSourceID_; }
  // None when the layout could not be compiled.
  const std::shared_ptr<const KeyboardLayoutData>& unicodeKeyLayoutData() const {
    return layoutData_;
  }

  // The source the user types with now (the host configuration's layout);
  // none when the host has no keyboard layout.
  static std::shared_ptr<KeyboardInputSource> currentKeyboardInputSource();
  // An ASCII-capable layout: the current one when it types ASCII letters,
  // else (a Cyrillic layout, one that did not compile, none at all) "us".
  static std::shared_ptr<KeyboardInputSource> currentASCIICapableKeyboardLayoutInputSource();

  KeyboardInputSource(std::string inputSourceID,
                      std::shared_ptr<const KeyboardLayoutData> layoutData)
      : inputSourceID_(std::move(inputSourceID)), layoutData_(std::move(layoutData)) {}

 private:
  std::string inputSourceID_;
  std::shared_ptr<const KeyboardLayoutData> layoutData_;
};

}  // namespace platform
