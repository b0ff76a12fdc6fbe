#include "platform/host/KeyboardLayout.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <map>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Utf16.h"
#include "platform/host/HostConfiguration.h"

namespace platform {
namespace {

// XKB numbers keys as the kernel's input layer does, plus 8.
constexpr std::uint32_t kXkbKeycodeOffset = 8;

// Where each virtual key code sits, as the kernel's input layer numbers key
// positions (0: a key the layouts do not describe, such as the function key).
constexpr std::array<std::uint16_t, 128> kInputKeyOfVirtualKey = [] {
  std::array<std::uint16_t, 128> t{};
  const std::pair<std::uint16_t, std::uint16_t> positions[] = {
      // Letters, digits and punctuation of the main block.
      {0, 30},
      {1, 31},
      {2, 32},
      {3, 33},
      {4, 35},
      {5, 34},
      {6, 44},
      {7, 45},
      {8, 46},
      {9, 47},
      {10, 86},
      {11, 48},
      {12, 16},
      {13, 17},
      {14, 18},
      {15, 19},
      {16, 21},
      {17, 20},
      {18, 2},
      {19, 3},
      {20, 4},
      {21, 5},
      {22, 7},
      {23, 6},
      {24, 13},
      {25, 10},
      {26, 8},
      {27, 12},
      {28, 9},
      {29, 11},
      {30, 27},
      {31, 24},
      {32, 22},
      {33, 26},
      {34, 23},
      {35, 25},
      {36, 28},
      {37, 38},
      {38, 36},
      {39, 40},
      {40, 37},
      {41, 39},
      {42, 43},
      {43, 51},
      {44, 53},
      {45, 49},
      {46, 50},
      {47, 52},
      {48, 15},
      {49, 57},
      {50, 41},
      {51, 14},
      {53, 1},
      // Modifiers.
      {54, 126},
      {55, 125},
      {56, 42},
      {57, 58},
      {58, 56},
      {59, 29},
      {60, 54},
      {61, 100},
      {62, 97},
      // Keypad.
      {65, 83},
      {67, 55},
      {69, 78},
      {71, 69},
      {75, 98},
      {76, 96},
      {78, 74},
      {81, 117},
      {82, 82},
      {83, 79},
      {84, 80},
      {85, 81},
      {86, 75},
      {87, 76},
      {88, 77},
      {89, 71},
      {91, 72},
      {92, 73},
      // Volume.
      {72, 115},
      {73, 114},
      {74, 113},
      // Function keys.
      {122, 59},
      {120, 60},
      {99, 61},
      {118, 62},
      {96, 63},
      {97, 64},
      {98, 65},
      {100, 66},
      {101, 67},
      {109, 68},
      {103, 87},
      {111, 88},
      {105, 183},
      {107, 184},
      {113, 185},
      {106, 186},
      {64, 187},
      {79, 188},
      {80, 189},
      {90, 190},
      // Navigation.
      {114, 110},
      {115, 102},
      {116, 104},
      {117, 111},
      {119, 107},
      {121, 109},
      {123, 105},
      {124, 106},
      {125, 108},
      {126, 103},
  };
  for (const auto& [virtualKey, inputKey] : positions) t[virtualKey] = inputKey;
  return t;
}();

bool isDeadKeysym(xkb_keysym_t sym) { return sym >= 0xfe50 && sym <= 0xfe8f; }

xkb_context* newQuietContext() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  // A layout that does not compile is answered as such, not written to stderr.
  if (context) xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
  return context;
}

struct XkbLibrary {
  xkb_context* context = newQuietContext();
  // Shared by every layout; none when the compose data is not installed.
  xkb_compose_table* compose = context ? xkb_compose_table_new_from_locale(
                                             context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS)
                                       : nullptr;
  // Compiled layouts by name; null for names that do not compile.
  std::map<std::string, std::shared_ptr<const KeyboardLayoutData>> layouts;
};

// Holds the one XKB context, which is not thread-safe.
LockedState<XkbLibrary>& xkbLibrary() {
  static NoDestructor<LockedState<XkbLibrary>> library;
  return *library;
}

class XkbLayoutData final : public KeyboardLayoutData {
 public:
  XkbLayoutData(xkb_keymap* keymap, xkb_compose_table* compose)
      : keymap_(keymap), compose_(compose ? xkb_compose_table_ref(compose) : nullptr) {
    shift_ = modMask(XKB_MOD_NAME_SHIFT);
    lock_ = modMask(XKB_MOD_NAME_CAPS);
    control_ = modMask(XKB_MOD_NAME_CTRL);
    command_ = modMask(XKB_MOD_NAME_LOGO);
    // Option chooses the third level, as AltGr does on these layouts.
    option_ = modMask("Mod5");
    numLock_ = modMask(XKB_MOD_NAME_NUM);
  }
  ~XkbLayoutData() override {
    xkb_compose_table_unref(compose_);
    xkb_keymap_unref(keymap_);
  }

  std::optional<std::u16string> translate(std::uint16_t virtualKeyCode, KeyTranslateAction action,
                                          std::uint32_t modifierKeyState, std::uint32_t options,
                                          std::uint32_t& deadKeyState) const override {
    if (action == KeyTranslateAction::Up) return std::u16string();
    const std::uint16_t inputKey =
        virtualKeyCode < kInputKeyOfVirtualKey.size() ? kInputKeyOfVirtualKey[virtualKeyCode] : 0;
    if (inputKey == 0) return std::u16string();
    const xkb_keycode_t key = inputKey + kXkbKeycodeOffset;

    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_),
                                                                 &xkb_state_unref);
    if (!state) return std::nullopt;
    xkb_mod_mask_t depressed = 0;
    if (modifierKeyState & kKeyTranslateShiftKey) depressed |= shift_;
    if (modifierKeyState & kKeyTranslateControlKey) depressed |= control_;
    if (modifierKeyState & kKeyTranslateOptionKey) depressed |= option_;
    if (modifierKeyState & kKeyTranslateCommandKey) depressed |= command_;
    // The keypad always types digits.
    xkb_mod_mask_t locked = numLock_;
    if (modifierKeyState & kKeyTranslateAlphaLock) locked |= lock_;
    xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, 0);

    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key);
    std::string typed;
    if (isDeadKeysym(sym)) {
      if (deadKeyState != 0) {
        typed = composed(deadKeyState, sym).value_or(spacing(deadKeyState) + spacing(sym));
        deadKeyState = 0;
      } else if (options & kKeyTranslateNoDeadKeysMask) {
        typed = spacing(sym);
      } else {
        deadKeyState = sym;  // waits for the next key
      }
    } else {
      char buffer[64];
      xkb_state_key_get_utf8(state.get(), key, buffer, sizeof buffer);
      typed = buffer;
      // A key that types nothing (a modifier) leaves a pending dead key.
      if (deadKeyState != 0 && !typed.empty()) {
        typed = composed(deadKeyState, sym).value_or(spacing(deadKeyState) + typed);
        deadKeyState = 0;
      }
    }
    std::u16string units = toUtf16(typed);
    if (units.size() > kKeyTranslateMaxLength) return std::nullopt;
    return units;
  }

 private:
  xkb_mod_mask_t modMask(const char* name) const {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
  }

  // What the two keysyms compose to; none when they do not.
  std::optional<std::string> composed(xkb_keysym_t first, xkb_keysym_t second) const {
    if (!compose_) return std::nullopt;
    std::unique_ptr<xkb_compose_state, decltype(&xkb_compose_state_unref)> state(
        xkb_compose_state_new(compose_, XKB_COMPOSE_STATE_NO_FLAGS), &xkb_compose_state_unref);
    if (!state) return std::nullopt;
    xkb_compose_state_feed(state.get(), first);
    xkb_compose_state_feed(state.get(), second);
    if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) return std::nullopt;
    char buffer[64];
    xkb_compose_state_get_utf8(state.get(), buffer, sizeof buffer);
    return std::string(buffer);
  }

  // A dead key's own spacing character: what it composes with itself, else
  // with a space.
  std::string spacing(xkb_keysym_t dead) const {
    if (auto twice = composed(dead, dead)) return *twice;
    return composed(dead, XKB_KEY_space).value_or("");
  }

  xkb_keymap* keymap_;
  xkb_compose_table* compose_;
  xkb_mod_mask_t shift_ = 0, lock_ = 0, control_ = 0, command_ = 0, option_ = 0, numLock_ = 0;
};

std::shared_ptr<const KeyboardLayoutData> layoutNamed(const std::string& layout) {
  auto [library, lock] = xkbLibrary().lock();
  if (auto it = library.layouts.find(layout); it != library.layouts.end()) return it->second;
  std::shared_ptr<const KeyboardLayoutData> data;
  if (library.context) {
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    if (xkb_keymap* keymap =
            xkb_keymap_new_from_names(library.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS))
      data = std::make_shared<XkbLayoutData>(keymap, library.compose);
  }
  library.layouts.emplace(layout, data);
  return data;
}

}  // namespace

std::shared_ptr<KeyboardInputSource> KeyboardInputSource::currentKeyboardInputSource() {
  const std::string layout = HostConfiguration::keyboardLayout();
  if (layout.empty()) return nullptr;
  return std::make_shared<KeyboardInputSource>("org.xkb.layout." + layout, layoutNamed(layout));
}

namespace {

// Whether the layout types an ASCII letter at the A key's place (QWERTY,
// AZERTY, Dvorak and the like do; Cyrillic, Greek or Hebrew layouts do not).
bool typesASCIILetters(const KeyboardLayoutData& layout) {
  constexpr std::uint16_t kKeyCodeA = 0;
  std::uint32_t deadKeyState = 0;
  const auto units = layout.translate(kKeyCodeA, KeyTranslateAction::Display, 0,
                                      kKeyTranslateNoDeadKeysMask, deadKeyState);
  return units && units->size() == 1 && (*units)[0] >= u'a' && (*units)[0] <= u'z';
}

}  // namespace

std::shared_ptr<KeyboardInputSource>
KeyboardInputSource::currentASCIICapableKeyboardLayoutInputSource() {
  auto current = currentKeyboardInputSource();
  if (current && current->unicodeKeyLayoutData() &&
      typesASCIILetters(*current->unicodeKeyLayoutData()))
    return current;
  // The last resort every system has.
  constexpr const char* kFallbackLayout = "us";
  return std::make_shared<KeyboardInputSource>(std::string("org.xkb.layout.") + kFallbackLayout,
                                               layoutNamed(kFallbackLayout));
}

}  // namespace platform
