// The keyboard-layout side of the input synthesis: translation sessions over
// the current input source, the reverse table from characters to keys, and
// posting of characters, strings and described keys.
#include <utility>

#include "app/engine/RXCore.h"
#include "app/engine/RXCoreKey.h"
#include "app/engine/RXCoreSession.h"
#include "app/engine/TarnwellLocalization.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Utf16.h"
#include "platform/host/Event.h"
#include "platform/host/KeyboardLayout.h"

namespace {

// One row of the special-key map: localised names go through the main
// string table.
struct SpecialKey {
  std::uint16_t keyCode;
  // The text shown, or the lookup name in the string table when the row is localised.
  const char* shownAs;
  bool localized;
};
// Unlike the raw-key table, this one also covers modifier keys, caps lock and clear. Each key code
// may appear once: the map is filled with emplace, which would ignore a second row.
constexpr SpecialKey kRXCoreSpecialKeys[] = {
    {49, "space", true},    {36, "\u21B5", false},  {48, "\u21E5", false},  {122, "F1", false},
    {120, "F2", false},     {99, "F3", false},      {118, "F4", false},     {96, "F5", false},
    {97, "F6", false},      {98, "F7", false},      {100, "F8", false},     {101, "F9", false},
    {109, "F10", false},    {103, "F11", false},    {111, "F12", false},    {105, "F13", false},
    {107, "F14", false},    {113, "F15", false},    {106, "F16", false},    {64, "F17", false},
    {79, "F18", false},     {80, "F19", false},     {90, "F20", false},     {114, "Help", true},
    {117, "\u2326", false}, {53, "esc", true},      {115, "\u2196", false}, {119, "\u2198", false},
    {116, "\u21DE", false}, {121, "\u21DF", false}, {126, "\u2191", false}, {125, "\u2193", false},
    {123, "\u2190", false}, {124, "\u2192", false}, {76, "\u2305", false},  {71, "\u2327", false},
    {57, "\u21EA", false},  {51, "\u232B", false},  {56, "\u21E7", false},  {55, "\u2318", false},
    {58, "\u2325", false},  {59, "ctrl", false},
};

// The modifier combinations the reverse table tries, in order.
constexpr std::uint64_t kReverseTableModifiers[] = {
    0,       0x20000,  0x80000,  0x40000, 0x100000, 0x60000,  0xa0000,  0x120000,
    0xc0000, 0x180000, 0x140000, 0xe0000, 0x160000, 0x1a0000, 0x1c0000,
};

// The classic one-byte modifier state a translation takes.
std::uint32_t classicModifierState(std::uint64_t modifiers) {
  // Flags without a counterpart here, such as Fn, are dropped. 0x120000 gives the command and
  // shift bits together.
  std::uint32_t state = 0;
  if (modifiers & platform::kEventFlagMaskCommand) state |= platform::kKeyTranslateCommandKey;
  if (modifiers & platform::kEventFlagMaskShift) state |= platform::kKeyTranslateShiftKey;
  if (modifiers & platform::kEventFlagMaskAlphaShift) state |= platform::kKeyTranslateAlphaLock;
  if (modifiers & platform::kEventFlagMaskAlternate) state |= platform::kKeyTranslateOptionKey;
  if (modifiers & platform::kEventFlagMaskControl) state |= platform::kKeyTranslateControlKey;
  return state;
}

}  // namespace

const std::map<std::uint16_t, std::string>& RXCore::keyCodeSpecialKeyMapping() {
  // Built on the first call and kept for the life of the process, so localised names stay in the
  // language in use at that moment. It is never destroyed, which keeps the returned reference
  // valid during exit.
  static const platform::NoDestructor<std::map<std::uint16_t, std::string>> mapping([] {
    std::map<std::uint16_t, std::string> m;
    for (const SpecialKey& key : kRXCoreSpecialKeys)
      m.emplace(key.keyCode, key.localized ? TarnwellLocalizedString(key.shownAs) : key.shownAs);
    return m;
  }());
  return *mapping;
}

std::unique_ptr<RXCoreKeyTranslationSession> RXCore::beginKeyTranslationSession() {
  auto source = platform::KeyboardInputSource::currentKeyboardInputSource();
  // Some input sources, input methods among them, carry no key layout data. The ASCII-capable
  // layout then stands in, and null is returned only if that has none either.
  if (!source || !source->unicodeKeyLayoutData())
    source = platform::KeyboardInputSource::currentASCIICapableKeyboardLayoutInputSource();
  if (!source || !source->unicodeKeyLayoutData()) return nullptr;
  auto session = std::make_unique<RXCoreKeyTranslationSession>();
  // The layout data must be fetched before the next line moves the source away and leaves the
  // local pointer null.
  session->keyboardLayoutData = source->unicodeKeyLayoutData();
  session->inputSource = std::move(source);
  return session;
}

// Taking the pointer by value is what ends the session: it is destroyed with the parameter. A
// reverse table it shared with the core's cache lives on there.
void RXCore::endKeyTranslationSession(std::unique_ptr<RXCoreKeyTranslationSession>) {}

std::optional<std::string> RXCore::translateWithSession(RXCoreKeyTranslationSession& session,
                                                        std::uint16_t keyCode,
                                                        std::uint64_t modifiers,
                                                        bool mapSpecialKeys, bool resetDeadKeys) {
  // Special keys are answered before the layout is consulted, so they work without layout data and
  // leave the dead-key state untouched, even when a reset was asked for.
  if (mapSpecialKeys) {
    const auto& special = keyCodeSpecialKeyMapping();
    if (auto it = special.find(keyCode); it != special.end()) return it->second;
  }
  if (!session.keyboardLayoutData) return std::nullopt;
  // A reset starts from 0; otherwise the state left by the previous translation in this session
  // continues.
  std::uint32_t deadKeyState = resetDeadKeys ? 0 : session.translationState;
  const auto units = session.keyboardLayoutData->translate(
      keyCode, platform::KeyTranslateAction::Display, classicModifierState(modifiers),
      platform::kKeyTranslateNoDeadKeysMask, deadKeyState);
  // Stored before the result is checked, so the session's state is updated even when the
  // translation yields nothing.
  session.translationState = deadKeyState;
  if (!units) return std::nullopt;
  return platform::fromUtf16(*units);
}

const RXCoreReverseTranslationTable& RXCore::reverseTableOf(RXCoreKeyTranslationSession& session) {
  // A session builds or fetches its table once; later lookups return here without taking the lock.
  if (session.reverseTranslationTable) return *session.reverseTranslationTable;
  std::optional<std::string> sourceID;
  if (session.inputSource) sourceID = session.inputSource->inputSourceID();
  std::shared_ptr<const RXCoreReverseTranslationTable> table;
  {
    platform::RecursiveMutexLock lock(mutex_);
    // The cached table fits only the input source it was built from, so the IDs must match. A
    // source without an ID never matches and always leads to a rebuild.
    if (cachedReverseTranslationTable_ && sourceID &&
        cachedReverseTranslationTISSourceID_ == sourceID) {
      table = cachedReverseTranslationTable_;
    } else {
      // Emptying the cache matters for the store step below, which only fills an empty cache; an
      // old table left here would never be replaced.
      cachedReverseTranslationTable_.reset();
      cachedReverseTranslationTISSourceID_.reset();
    }
  }
  if (!table) {
    auto built = std::make_shared<RXCoreReverseTranslationTable>();
    // Entered first so that newline and space always map to keys 36 and 49, whatever the layout
    // reports in the loop.
    built->emplace("\n", RXCoreKeyPressInfo{36, std::nullopt});
    built->emplace(" ", RXCoreKeyPressInfo{49, std::nullopt});
    // The order decides which key wins, since the first entry for a text is kept. Combinations run
    // from none to three modifiers, so a character typed both plain and with shift is stored as
    // the plain key.
    for (const std::uint64_t modifiers : kReverseTableModifiers) {
      // The counter is 16 bits wide because an 8-bit one would wrap before reaching 256 and never
      // end the loop.
      for (std::uint16_t keyCode = 0; keyCode < 256; ++keyCode) {
        // Special-key mapping is off, otherwise names such as "F1" would enter the table as typed
        // text. The dead-key reset keeps each probe independent of the one before.
        auto typed = translateWithSession(session, keyCode, modifiers, false, true);
        if (!typed || typed->empty() || built->count(*typed)) continue;
        built->emplace(
            std::move(*typed),
            RXCoreKeyPressInfo{keyCode, modifiers ? std::optional(modifiers) : std::nullopt});
      }
    }
    table = std::move(built);
    platform::RecursiveMutexLock lock(mutex_);
    // The lock was released while building, so another thread may have filled the cache meanwhile.
    // Its table is then kept, and this session uses its own.
    if (!cachedReverseTranslationTable_) {
      cachedReverseTranslationTable_ = table;
      cachedReverseTranslationTISSourceID_ = sourceID;
    }
  }
  // The session shares ownership, so the returned reference stays valid after the core's cache is
  // reset, for as long as the session keeps this table.
  session.reverseTranslationTable = std::move(table);
  return *session.reverseTranslationTable;
}

std::optional<RXCoreKeyPressInfo> RXCore::translateWithSession(RXCoreKeyTranslationSession& session,
                                                               std::string_view character) {
  const RXCoreReverseTranslationTable& table = reverseTableOf(session);
  // The whole text must match what one key press types; there is no splitting or case folding.
  if (auto it = table.find(character); it != table.end()) return it->second;
  return std::nullopt;
}

platform::Value RXCore::keyPressInfoRecord(const std::optional<RXCoreKeyPressInfo>& info) {
  if (!info) return platform::Value();
  platform::Dictionary record;
  record[kRXCoreKeyPressInfoKeyCodeKey] = platform::Value(info->keyCode);
  // Left out when the key needs no modifiers, so readers must expect the entry to be absent.
  if (info->modifiers) record[kRXCoreKeyPressInfoModifiersKey] = platform::Value(*info->modifiers);
  return platform::Value(std::move(record));
}

// ---- Posting ----

void RXCore::postCharacter(RXCoreSession& session, std::string_view character,
                           std::uint64_t modifiers, RXCoreEventFlags flags) {
  // Begun at the first character and kept for later ones, so the reverse table is not looked up in
  // the cache each time. After a failure the next character tries again.
  if (!session.translationSession_) session.translationSession_ = beginKeyTranslationSession();
  if (!session.translationSession_) return;
  const auto info = translateWithSession(*session.translationSession_, character);
  // A character that no tried key combination types is dropped silently.
  if (!info) return;
  // The caller's modifiers join those the character needs: command (0x100000) with a character
  // that needs shift (0x20000) posts 0x120000.
  postKey(session, {false, info->keyCode, std::nullopt}, modifiers | info->modifiers.value_or(0),
          flags);
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    const RXCoreCharacter& character, std::uint64_t modifiers,
                                    RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session)) postCharacter(*s, character.character, modifiers, flags);
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    const RXCoreString& string, RXCoreEventFlags flags) {
  // Held for the whole string, so posts from other threads that take this mutex cannot land
  // between its characters.
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return;
  for (const char16_t unit : platform::toUtf16(string.text)) {
    // A lone half of a surrogate pair is no character any key types.
    const std::string character = platform::fromUtf16(std::u16string_view(&unit, 1));
    // Each unit gets its own down and up before the next: "ab" posts a down, a up, b down, b up.
    postCharacter(*s, character, 0, flags | RXCoreEventFlagDown);
    postCharacter(*s, character, 0, flags | RXCoreEventFlagUp);
  }
}

void RXCore::postKeyEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                    const RXCoreKey& key, RXCoreEventFlags flags) {
  // The union means a flag stored in the key always applies; the caller can add flags but not
  // remove them.
  const RXCoreEventFlags all = flags | key.flags();
  // Each case forwards to the overload for that kind, which takes the lock and checks the session
  // itself. Character and string keys without a text post nothing.
  switch (key.type()) {
    case kRXCoreKeyTypeModifiers:
      postKeyEventForSession(session, key.modifiers(), all);
      break;
    case kRXCoreKeyTypeRawKeyCode:
      postKeyEventForSession(session, key.keyCode(), key.character(), key.modifiers(), all);
      break;
    case kRXCoreKeyTypeCharacter:
      if (const auto character = key.character())
        postKeyEventForSession(session, RXCoreCharacter{*character}, key.modifiers(), all);
      break;
    case kRXCoreKeyTypeString:
      if (const auto string = key.string())
        postKeyEventForSession(session, RXCoreString{*string}, all);
      break;
    case kRXCoreKeyTypeAuxKey:
      postKeyEventForSession(session, RXCoreAuxKeyCode{key.auxKeyCode()}, key.modifiers(), all);
      break;
    // Reached by types outside the known five, which setType and archives both let through.
    default:
      break;
  }
}
