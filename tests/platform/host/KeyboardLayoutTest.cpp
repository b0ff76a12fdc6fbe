/*
 * Checks how key codes become text under the keyboard layout named in the host configuration. A
 * test sets the layout name, asks for the input source that follows from it, and has the source's
 * layout data translate a key code with its modifiers. The state of a pending dead key lives with
 * the caller and is passed into each translation. The layout setting is shared by the process, and
 * one test expects "us" before it sets anything, so the setting must be at its default when that
 * test starts.
 */
#include "platform/host/KeyboardLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Utf16.h"
#include "platform/host/HostConfiguration.h"

namespace platform {
namespace {

// Leaves dead keys switched on, unlike the default options of typedBy.
constexpr std::uint32_t kNoOptions = 0;

// What the key types in the current layout, as UTF-8; "error" for none.
std::string typedBy(std::uint16_t keyCode, std::uint32_t modifiers,
                    std::uint32_t options = kKeyTranslateNoDeadKeysMask) {
  // A missing source, or one without layout data, is told apart from a key that fails to
  // translate.
  const auto source = KeyboardInputSource::currentKeyboardInputSource();
  if (!source || !source->unicodeKeyLayoutData()) return "no layout";
  // Starts from zero on each call, so no accent carries over from one table row to the next.
  std::uint32_t deadKeyState = 0;
  const auto units = source->unicodeKeyLayoutData()->translate(keyCode, KeyTranslateAction::Display,
                                                               modifiers, options, deadKeyState);
  return units ? fromUtf16(*units) : "error";
}

TEST(KeyboardLayoutTest, KeysTypeWhatTheLayoutPutsAtTheirPlace) {
  struct Case {
    const char* layout;
    std::uint16_t keyCode;
    std::uint32_t modifiers;
    std::string expected;
  };
  // A key code names a place on the keyboard, not a letter: code 6 types z under "us" and y under
  // "de". Dead keys are off here, so code 24 under "de" gives its accent at once instead of
  // waiting.
  const Case cases[] = {
      {"us", 0, 0, "a"},
      {"us", 0, kKeyTranslateShiftKey, "A"},
      {"us", 0, kKeyTranslateAlphaLock, "A"},
      {"us", 0, kKeyTranslateCommandKey, "a"},
      {"us", 0, kKeyTranslateControlKey, "\x01"},
      {"us", 18, kKeyTranslateShiftKey, "!"},
      {"us", 6, 0, "z"},
      {"us", 12, kKeyTranslateOptionKey, "q"},  // nothing on the third level
      {"us", 49, 0, " "},
      {"us", 36, 0, "\r"},
      {"us", 83, 0, "1"},  // the keypad types digits
      {"us", 123, 0, ""},  // arrows and function keys type nothing
      {"us", 122, 0, ""},
      {"us", 63, 0, ""},   // the function key has no place
      {"us", 200, 0, ""},  // nor do codes past the keyboard
      {"de", 6, 0, "y"},
      {"de", 16, 0, "z"},
      {"de", 12, kKeyTranslateOptionKey, "@"},
      {"de", 41, 0, "\xC3\xB6"},                      // ö
      {"de", 24, 0, "\xC2\xB4"},                      // dead acute, spaced: ´
      {"de", 50, 0, "^"},                             // dead circumflex
      {"de", 1, kKeyTranslateOptionKey, "\xC5\xBF"},  // ſ on the third level
      {"de", 27, kKeyTranslateShiftKey, "?"},
  };
  for (const Case& c : cases) {
    // Set again for each row, so a row does not depend on the one before it.
    HostConfiguration::setKeyboardLayout(c.layout);
    EXPECT_EQ(typedBy(c.keyCode, c.modifiers), c.expected)
        << c.layout << " " << c.keyCode << " " << c.modifiers;
  }
}

TEST(KeyboardLayoutTest, ADeadKeyWaitsForTheNextKeyUnlessDeadKeysAreOff) {
  HostConfiguration::setKeyboardLayout("de");
  const auto layout = KeyboardInputSource::currentKeyboardInputSource()->unicodeKeyLayoutData();
  ASSERT_TRUE(layout);
  // Holds one typed string for each key, with an empty string where the key types nothing yet.
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;
    std::vector<std::string> typed;
  };
  // After code 24 the acute is pending, and code 14 then gives é in one piece. With q there is
  // nothing to combine, so the second key types both the accent and the letter. Shift alone (56)
  // types nothing and leaves the accent pending.
  const Case cases[] = {
      {"acute then e", {24, 14}, {"", "\xC3\xA9"}},   // é
      {"acute twice", {24, 24}, {"", "\xC2\xB4"}},    // ´
      {"acute then q", {24, 12}, {"", "\xC2\xB4q"}},  // ´q
      {"acute, shift alone, e", {24, 56, 14}, {"", "", "\xC3\xA9"}},
      {"circumflex then a", {50, 0}, {"", "\xC3\xA2"}},  // â
  };
  for (const Case& c : cases) {
    // Lives outside the key loop, because it carries the dead key from one translation to the
    // next.
    std::uint32_t state = 0;
    std::vector<std::string> typed;
    for (const std::uint16_t key : c.keys) {
      const auto units = layout->translate(key, KeyTranslateAction::Display, 0, kNoOptions, state);
      typed.push_back(units ? fromUtf16(*units) : "error");
    }
    EXPECT_EQ(typed, c.typed) << c.name;
    // A finished sequence leaves nothing pending.
    EXPECT_EQ(state, 0u) << c.name;
  }
  // A pending state from elsewhere still combines with dead keys off.
  std::uint32_t state = 0;
  // Leaves the acute pending on purpose for the next translation, which has dead keys switched
  // off.
  layout->translate(24, KeyTranslateAction::Display, 0, kNoOptions, state);
  EXPECT_NE(state, 0u);
  const auto units =
      layout->translate(14, KeyTranslateAction::Display, 0, kKeyTranslateNoDeadKeysMask, state);
  EXPECT_EQ(units ? fromUtf16(*units) : "error", "\xC3\xA9");
}

TEST(KeyboardLayoutTest, TheCurrentSourceFollowsTheHostConfiguration) {
  EXPECT_EQ(HostConfiguration::keyboardLayout(), "us");
  EXPECT_EQ(KeyboardInputSource::currentKeyboardInputSource()->inputSourceID(),
            "org.xkb.layout.us");
  HostConfiguration::setKeyboardLayout("de");
  EXPECT_EQ(KeyboardInputSource::currentASCIICapableKeyboardLayoutInputSource()->inputSourceID(),
            "org.xkb.layout.de");
  // An unknown name still gives a source, but one without layout data; an empty name gives no
  // source at all. Callers have to check for both.
  HostConfiguration::setKeyboardLayout("no-such-layout");
  const auto unknown = KeyboardInputSource::currentKeyboardInputSource();
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->unicodeKeyLayoutData());
  HostConfiguration::setKeyboardLayout("");
  EXPECT_FALSE(KeyboardInputSource::currentKeyboardInputSource());
}

TEST(KeyboardLayoutTest, TheASCIICapableSourceFallsBackToUSWhereTheCurrentOneCannot) {
  // Russian and Greek layouts fall back to "us", and so do an unknown name and an empty one.
  // French and German stay as they are.
  struct Case {
    const char* layout;
    const char* asciiCapable;
  } cases[] = {
      {"de", "org.xkb.layout.de"},
      {"fr", "org.xkb.layout.fr"},
      {"ru", "org.xkb.layout.us"},
      {"gr", "org.xkb.layout.us"},
      {"no-such-layout", "org.xkb.layout.us"},
      {"", "org.xkb.layout.us"},
  };
  for (const Case& c : cases) {
    HostConfiguration::setKeyboardLayout(c.layout);
    const auto source = KeyboardInputSource::currentASCIICapableKeyboardLayoutInputSource();
    ASSERT_TRUE(source) << c.layout;
    EXPECT_EQ(source->inputSourceID(), c.asciiCapable) << c.layout;
    // Even for the unknown and the empty name there is usable layout data, which the plain current
    // source does not offer.
    ASSERT_TRUE(source->unicodeKeyLayoutData()) << c.layout;
  }
  HostConfiguration::setKeyboardLayout("ru");
  // The fallback does not change the current source: key 0 still types ф.
  EXPECT_EQ(typedBy(0, 0), "\xD1\x84") << "the current layout itself types Cyrillic";
}

}  // namespace
}  // namespace platform
