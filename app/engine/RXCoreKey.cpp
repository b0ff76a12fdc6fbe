/*
 * Builds, describes and archives single key actions. The factory functions go through one helper
 * for type, modifiers and flags, then fill in the payload that type needs. A key's description
 * comes from a fixed table first, and only then from a short-lived translation session of the
 * shared core, so describing an unlisted key depends on the current keyboard layout. Encoding and
 * decoding use the same entry names, and constructing a key registers the class with the archive
 * registry. The two texts are guarded by a mutex.
 */
#include "app/engine/RXCoreKey.h"

#include <utility>

#include "platform/core/StringCase.h"
#include "platform/core/Utf16.h"
#include "platform/host/Event.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace {

// These names are the stored format: encodeWithCoder writes under them and initWithCoder reads
// under them, so renaming one makes that value unfindable in archives already saved.
constexpr char kCodingTypeKey[] = "type";
constexpr char kCodingModifiersKey[] = "modifiers";
constexpr char kCodingKeyCodeKey[] = "keyCode";
constexpr char kCodingCharacterKey[] = "character";
constexpr char kCodingStringKey[] = "string";
constexpr char kCodingAuxKeyCodeKey[] = "auxKeyCode";
constexpr char kCodingFlagsKey[] = "flags";

// How a raw key is shown before the layout is asked; unlike the special-key
// map, escape shows its symbol and nothing is localised.
struct RawKeyName {
  std::uint16_t keyCode;
  const char* shownAs;
};
// Searched from the front by keyDescription. Keys listed only in the core's special-key map, such
// as 59 ("ctrl"), are missing here and get their text from the translation call instead.
constexpr RawKeyName kRawKeyNames[] = {
    {36, "\u21B5"},  {48, "\u21E5"},  {49, "space"},   {51, "\u232B"},  {53, "\u238B"},
    {76, "\u2305"},  {114, "Help"},   {115, "\u2196"}, {116, "\u21DE"}, {117, "\u2326"},
    {119, "\u2198"}, {121, "\u21DF"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"},
    {126, "\u2191"}, {122, "F1"},     {120, "F2"},     {99, "F3"},      {118, "F4"},
    {96, "F5"},      {97, "F6"},      {98, "F7"},      {100, "F8"},     {101, "F9"},
    {109, "F10"},    {103, "F11"},    {111, "F12"},    {105, "F13"},    {107, "F14"},
    {113, "F15"},    {106, "F16"},    {64, "F17"},     {79, "F18"},     {80, "F19"},
    {90, "F20"},
};

struct ModifierSymbol {
  std::uint64_t mask;
  const char* symbol;
};
// The row order is the display order, because modifierDescription appends symbols while walking
// the table. Caps lock has no row and so never shows.
constexpr ModifierSymbol kModifierSymbols[] = {
    {platform::kEventFlagMaskSecondaryFn, "Fn"},   {platform::kEventFlagMaskControl, "\u2303"},
    {platform::kEventFlagMaskAlternate, "\u2325"}, {platform::kEventFlagMaskShift, "\u21E7"},
    {platform::kEventFlagMaskCommand, "\u2318"},
};

// Shift, control, option and command.
constexpr std::uint64_t kDeviceIndependentKeyModifiers = 0x1e0000;

// Payload fields are left at their defaults (codes 0, texts none), so each factory sets only what
// its type uses.
std::shared_ptr<RXCoreKey> newRXCoreKey(RXCoreKeyType type, std::uint64_t modifiers,
                                        RXCoreEventFlags flags) {
  auto key = std::make_shared<RXCoreKey>();
  key->setType(type);
  key->setModifiers(modifiers);
  key->setFlags(flags);
  return key;
}

}  // namespace

RXCoreKey::RXCoreKey() { registerArchiveClass(); }

std::shared_ptr<RXCoreKey> RXCoreKey::keyWithModifiers(std::uint64_t modifiers,
                                                       RXCoreEventFlags flags) {
  return newRXCoreKey(kRXCoreKeyTypeModifiers, modifiers, flags);
}

std::shared_ptr<RXCoreKey> RXCoreKey::keyWithRawKeyCode(std::uint16_t keyCode,
                                                        std::optional<std::string> character,
                                                        std::uint64_t modifiers,
                                                        RXCoreEventFlags flags) {
  auto key = newRXCoreKey(kRXCoreKeyTypeRawKeyCode, modifiers, flags);
  key->setKeyCode(keyCode);
  key->setCharacter(std::move(character));
  return key;
}

std::shared_ptr<RXCoreKey> RXCoreKey::keyWithCharacter(std::optional<std::string> character,
                                                       std::uint64_t modifiers,
                                                       RXCoreEventFlags flags) {
  auto key = newRXCoreKey(kRXCoreKeyTypeCharacter, modifiers, flags);
  key->setCharacter(std::move(character));
  return key;
}

std::shared_ptr<RXCoreKey> RXCoreKey::keyWithString(std::optional<std::string> string,
                                                    RXCoreEventFlags flags) {
  // Modifiers are 0 because posting a string takes none from the key; each character gets its own
  // from the reverse table.
  auto key = newRXCoreKey(kRXCoreKeyTypeString, 0, flags);
  key->setString(std::move(string));
  return key;
}

std::shared_ptr<RXCoreKey> RXCoreKey::keyWithAuxKey(std::uint16_t auxKeyCode,
                                                    std::uint64_t modifiers,
                                                    RXCoreEventFlags flags) {
  auto key = newRXCoreKey(kRXCoreKeyTypeAuxKey, modifiers, flags);
  key->setAuxKeyCode(auxKeyCode);
  return key;
}

std::uint64_t RXCoreKey::CGEventFlagsForNSEventModifierFlags(std::uint64_t modifierFlags) {
  // For example 0x130000 (command, shift, caps lock) becomes 0x120000.
  return modifierFlags & kDeviceIndependentKeyModifiers;
}

std::optional<std::string> RXCoreKey::character() const {
  // The copy is made while the lock is held, so the caller's text stays intact if another thread
  // replaces the member afterwards.
  std::lock_guard lock(textMutex_);
  return character_;
}

void RXCoreKey::setCharacter(std::optional<std::string> character) {
  std::lock_guard lock(textMutex_);
  character_ = std::move(character);
}

std::optional<std::string> RXCoreKey::string() const {
  std::lock_guard lock(textMutex_);
  return string_;
}

void RXCoreKey::setString(std::optional<std::string> string) {
  std::lock_guard lock(textMutex_);
  string_ = std::move(string);
}

// ---- Descriptions ----

std::string RXCoreKey::modifierDescription() const {
  std::string description;
  for (const ModifierSymbol& m : kModifierSymbols)
    if (modifiers_ & m.mask) description += m.symbol;
  return description;
}

std::optional<std::string> RXCoreKey::keyDescription() const {
  if (type_ != kRXCoreKeyTypeRawKeyCode) return std::string();
  for (const RawKeyName& name : kRawKeyNames)
    if (name.keyCode == keyCode_) return std::string(name.shownAs);
  // Keys outside the table need a layout, so a session is begun just for this call. Without any
  // usable layout the result is none, which fullDescription treats as modifiers only.
  const auto core = RXCore::sharedCore();
  auto session = core->beginKeyTranslationSession();
  if (!session) return std::nullopt;
  // Modifiers are passed as 0 so that the text names the key itself; the held ones are shown by
  // modifierDescription. Dead-key state is reset so nothing earlier can affect the result.
  std::optional<std::string> typed = core->translateWithSession(*session, keyCode_, 0, true, true);
  // Only a single UTF-16 unit is upper-cased: "a" becomes "A", while a name such as "ctrl" stays
  // as it is.
  if (typed && platform::utf16Length(*typed) == 1) typed = platform::uppercaseString(*typed);
  core->endKeyTranslationSession(std::move(session));
  return typed;
}

std::string RXCoreKey::fullDescription() const {
  const auto key = keyDescription();
  // With control and shift held and key code 96 this gives "⌃⇧ F5".
  return key ? modifierDescription() + " " + *key : modifierDescription();
}

// ---- Coding ----

void RXCoreKey::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeObject(platform::Value(type_), kCodingTypeKey);
  coder.encodeObject(platform::Value(modifiers_), kCodingModifiersKey);
  coder.encodeObject(platform::Value(keyCode_), kCodingKeyCodeKey);
  // A missing text writes no entry at all. Each accessor takes the non-recursive text mutex
  // itself, so this method must not hold it around these calls.
  if (const auto c = character()) coder.encodeObject(platform::Value(*c), kCodingCharacterKey);
  if (const auto s = string()) coder.encodeObject(platform::Value(*s), kCodingStringKey);
  coder.encodeObject(platform::Value(auxKeyCode_), kCodingAuxKeyCodeKey);
  coder.encodeObject(platform::Value(flags_), kCodingFlagsKey);
}

std::shared_ptr<RXCoreKey> RXCoreKey::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto key = std::make_shared<RXCoreKey>();
  // Asks for a number class on every read; failures are not checked here but collected in the
  // coder's error, tested once at the end.
  const auto number = [&coder](const char* name) {
    return coder.decodeObjectOfClass(name, "NSNumber").unsignedIntegerValue();
  };
  // The type is taken without a range check. A value outside the known ones survives loading, and
  // posting such a key does nothing.
  key->type_ = number(kCodingTypeKey);
  key->modifiers_ = number(kCodingModifiersKey);
  // The cast keeps the low 16 bits, so a stored 65572 would load as 36.
  key->keyCode_ = static_cast<std::uint16_t>(number(kCodingKeyCodeKey));
  key->auxKeyCode_ = static_cast<std::uint16_t>(number(kCodingAuxKeyCodeKey));
  key->flags_ = static_cast<RXCoreEventFlags>(number(kCodingFlagsKey));
  // Writes the members directly without the mutex, which is fine because no other thread can have
  // this new key yet.
  for (const auto& [name, text] : {std::pair{kCodingCharacterKey, &key->character_},
                                   std::pair{kCodingStringKey, &key->string_}}) {
    *text = coder.decodeObjectOfClass(name, "NSString").stringIfString();
  }
  // One failed read discards the whole key, so callers get either a fully read key or null.
  if (coder.error()) return nullptr;
  return key;
}

void RXCoreKey::registerArchiveClass() {
  static std::once_flag once;
  // Every constructor comes through here, possibly on several threads at once; call_once lets one
  // register while the others wait for it to finish.
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(
        "RXCoreKey", "", [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          return initWithCoder(coder);
        });
  });
}
