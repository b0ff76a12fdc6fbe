// One thing to post through a synthesis session, described: modifiers alone,
// a raw key code, a character, a string or an auxiliary key, with its
// modifiers and per-call flags, and the texts that show it to the user
// ("⌃⇧ F5"). Stored in keyed archives with its class checked on reading.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/engine/RXCore.h"
#include "platform/core/Object.h"
#include "platform/storage/Coding.h"

namespace platform {
class KeyedUnarchiver;
}  // namespace platform

using RXCoreKeyType = std::uint64_t;
inline constexpr RXCoreKeyType kRXCoreKeyTypeModifiers = 0;
inline constexpr RXCoreKeyType kRXCoreKeyTypeRawKeyCode = 1;
inline constexpr RXCoreKeyType kRXCoreKeyTypeCharacter = 2;
inline constexpr RXCoreKeyType kRXCoreKeyTypeString = 3;
inline constexpr RXCoreKeyType kRXCoreKeyTypeAuxKey = 4;

class RXCoreKey : public platform::Object, public platform::Coding {
 public:
  static std::shared_ptr<RXCoreKey> keyWithModifiers(std::uint64_t modifiers,
                                                     RXCoreEventFlags flags);
  static std::shared_ptr<RXCoreKey> keyWithRawKeyCode(std::uint16_t keyCode,
                                                      std::optional<std::string> character,
                                                      std::uint64_t modifiers,
                                                      RXCoreEventFlags flags);
  static std::shared_ptr<RXCoreKey> keyWithCharacter(std::optional<std::string> character,
                                                     std::uint64_t modifiers,
                                                     RXCoreEventFlags flags);
  static std::shared_ptr<RXCoreKey> keyWithString(std::optional<std::string> string,
                                                  RXCoreEventFlags flags);
  static std::shared_ptr<RXCoreKey> keyWithAuxKey(std::uint16_t auxKeyCode, std::uint64_t modifiers,
                                                  RXCoreEventFlags flags);

  // Shift, control, option and command of the windowing layer's modifier
  // flags (0x1e0000); caps lock, function, help and device bits dropped.
  static std::uint64_t CGEventFlagsForNSEventModifierFlags(std::uint64_t modifierFlags);

  RXCoreKeyType type() const { return type_; }
  void setType(RXCoreKeyType type) { type_ = type; }
  std::uint64_t modifiers() const { return modifiers_; }
  void setModifiers(std::uint64_t modifiers) { modifiers_ = modifiers; }
  std::uint16_t keyCode() const { return keyCode_; }
  void setKeyCode(std::uint16_t keyCode) { keyCode_ = keyCode; }
  std::optional<std::string> character() const;
  void setCharacter(std::optional<std::string> character);
  std::optional<std::string> string() const;
  void setString(std::optional<std::string> string);
  std::uint16_t auxKeyCode() const { return auxKeyCode_; }
  void setAuxKeyCode(std::uint16_t auxKeyCode) { auxKeyCode_ = auxKeyCode; }
  RXCoreEventFlags flags() const { return flags_; }
  void setFlags(RXCoreEventFlags flags) { flags_ = flags; }

  // Fn ⌃ ⌥ ⇧ ⌘, those held, in this order.
  std::string modifierDescription() const;
  // The raw key's symbol or name, or what it types in the current layout,
  // upper-cased; empty for other types, none when the layout cannot say.
  std::optional<std::string> keyDescription() const;
  // The modifiers, then a blank and the key when it has a description.
  std::string fullDescription() const;

  // Secure coding.
  static bool supportsSecureCoding() { return true; }
  std::string archiveClassName() const override { return "RXCoreKey"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  static std::shared_ptr<RXCoreKey> initWithCoder(platform::KeyedUnarchiver& coder);
  // Makes the class known to archives; every new key does it as well.
  static void registerArchiveClass();

  std::string className() const override { return "RXCoreKey"; }

  RXCoreKey();

 private:
  RXCoreKeyType type_ = 0;
  std::uint64_t modifiers_ = 0;
  std::uint16_t keyCode_ = 0;
  std::uint16_t auxKeyCode_ = 0;
  RXCoreEventFlags flags_ = 0;
  // The two texts are read and replaced whole, from any thread.
  mutable std::mutex textMutex_;
  std::optional<std::string> character_;
  std::optional<std::string> string_;
};
