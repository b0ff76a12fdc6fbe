// The keyboard-layout side of the input synthesis: translation, the reverse
// table, posting characters, strings and described keys, and the key
// descriptions with their coding.
#include "app/engine/RXCoreKey.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine/RXCore.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace {

using platform::HostConfiguration;

constexpr std::uint64_t kKeyShift = platform::kEventFlagMaskShift;
constexpr std::uint64_t kKeyOption = platform::kEventFlagMaskAlternate;
constexpr std::uint64_t kKeyCommand = platform::kEventFlagMaskCommand;
constexpr std::uint64_t kKeyControl = platform::kEventFlagMaskControl;
constexpr std::uint64_t kKeyFunction = platform::kEventFlagMaskSecondaryFn;

// Key events that reached the end of the path since the last call.
std::vector<std::string> takeKeyEvents() {
  std::vector<std::string> lines;
  for (const auto& delivered : platform::EventTap::deliveredEventsForTesting()) {
    const auto& e = delivered.event;
    const char* kind = e.type() == platform::kEventKeyDown        ? "down"
                       : e.type() == platform::kEventKeyUp        ? "up"
                       : e.type() == platform::kEventFlagsChanged ? "flags"
                                                                  : "other";
    // A line holds the kind, the decimal key code and the flags in hex, so "down 0 0x20100" is key
    // 0 going down with the shift bit 0x20000 set beside 0x100.
    lines.push_back(fmt::format("{} {} {:#x}", kind,
                                e.integerValueField(platform::kKeyboardEventKeycode), e.flags()));
  }
  // Emptying the log here keeps one case's events out of the next case's comparison.
  platform::EventTap::clearDeliveredEventsForTesting();
  return lines;
}

class RXCoreKeyTest : public ::testing::Test {
 protected:
  std::unique_ptr<RXCoreKeyTranslationSession> beginIn(const char* layout) {
    // The layout goes in before the session begins, because the session works with the layout
    // current at that moment. It is host-wide and is not put back, so later code in the same test
    // keeps running under it.
    HostConfiguration::setKeyboardLayout(layout);
    return core->beginKeyTranslationSession();
  }

  std::shared_ptr<RXCore> core = RXCore::sharedCore();
};

TEST_F(RXCoreKeyTest, KeyCodesTranslateThroughTheCurrentLayout) {
  struct Case {
    const char* layout;
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    bool mapSpecialKeys;
    // An empty string and nullopt are different results: key 122 on the US layout is expected to
    // translate to "", not to fail.
    std::optional<std::string> expected;
  };
  // The pairs for keys 49 and 36 differ only in mapSpecialKeys: with it off the typed character
  // comes back (" " or "\r"), with it on a display name or symbol does. Key 6 giving "y" shows
  // that codes stand for positions, which the layout turns into characters.
  const Case cases[] = {
      {"us", 0, 0, false, "a"},
      {"us", 0, kKeyShift, false, "A"},
      {"us", 0, platform::kEventFlagMaskAlphaShift, false, "A"},
      {"us", 0, kKeyFunction, false, "a"},  // not a modifier of the byte
      {"us", 49, 0, false, " "},
      {"us", 49, 0, true, "space"},
      {"us", 53, 0, true, "esc"},
      {"us", 36, 0, true, "\u21B5"},
      {"us", 36, 0, false, "\r"},
      {"us", 122, 0, false, ""},
      {"de", 6, 0, false, "y"},
      {"de", 12, kKeyOption, false, "@"},
      {"de", 24, 0, false, "\u00B4"},  // the dead acute types itself
  };
  for (const Case& c : cases) {
    auto session = beginIn(c.layout);
    ASSERT_TRUE(session);
    // The final true drops any pending dead key, which is why the German acute comes back as a
    // character of its own rather than waiting for the next key.
    EXPECT_EQ(core->translateWithSession(*session, c.keyCode, c.modifiers, c.mapSpecialKeys, true),
              c.expected)
        << c.layout << " " << c.keyCode;
  }
}

TEST_F(RXCoreKeyTest, TheDeadKeyStateCarriesOverUnlessReset) {
  auto session = beginIn("de");
  ASSERT_TRUE(session);
  session->translationState = 0xfe51;  // an acute left pending
  EXPECT_EQ(core->translateWithSession(*session, 14, 0, false, true), "e");
  EXPECT_EQ(session->translationState, 0u);
  session->translationState = 0xfe51;
  EXPECT_EQ(core->translateWithSession(*session, 14, 0, false, false), "\u00E9");
  EXPECT_EQ(session->translationState, 0u);
}

// A layout that cannot translate (none set, or one that does not compile)
// falls back to an ASCII-capable one, so keys still type and describe.
TEST_F(RXCoreKeyTest, WithoutAUsableLayoutTheASCIICapableOneTranslates) {
  for (const char* layout : {"", "no-such-layout"}) {
    auto session = beginIn(layout);
    ASSERT_TRUE(session) << layout;
    EXPECT_EQ(session->inputSource->inputSourceID(), "org.xkb.layout.us");
    EXPECT_EQ(core->translateWithSession(*session, 0, 0, false, true), "a") << layout;
  }
  // The layout is still "no-such-layout" from the last pass of the loop, so describing a key and
  // posting a string are exercised through the fallback too.
  const auto key = RXCoreKey::keyWithRawKeyCode(0, std::nullopt, kKeyCommand, 0);
  EXPECT_EQ(key->keyDescription(), "A");
  EXPECT_EQ(key->fullDescription(), "\u2318 A");
  const auto session = core->beginGlobalSessionWithFlags(0);
  core->postKeyEventForSession(session, RXCoreString{"ab"}, 0);
  EXPECT_FALSE(takeKeyEvents().empty());
}

TEST_F(RXCoreKeyTest, TheReverseTableFindsTheFirstKeyThatTypesACharacter) {
  struct Case {
    const char* layout;
    const char* character;
    std::optional<RXCoreKeyPressInfo> expected;
  };
  const Case cases[] = {
      {"us", "\n", RXCoreKeyPressInfo{36, std::nullopt}},
      {"us", " ", RXCoreKeyPressInfo{49, std::nullopt}},
      {"us", "a", RXCoreKeyPressInfo{0, std::nullopt}},
      {"us", "A", RXCoreKeyPressInfo{0, kKeyShift}},
      {"us", "!", RXCoreKeyPressInfo{18, kKeyShift}},
      {"us", "\x01", RXCoreKeyPressInfo{0, kKeyControl}},  // control-A
      {"us", "\u00E9", std::nullopt},
      {"de", "z", RXCoreKeyPressInfo{16, std::nullopt}},
      {"de", "@", RXCoreKeyPressInfo{12, kKeyOption}},
      {"de", "\u20AC", RXCoreKeyPressInfo{14, kKeyOption}},  // €
      {"de", "\u00F6", RXCoreKeyPressInfo{41, std::nullopt}},
      {"de", "\n", RXCoreKeyPressInfo{36, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto session = beginIn(c.layout);
    ASSERT_TRUE(session);
    EXPECT_EQ(core->translateWithSession(*session, c.character), c.expected)
        << c.layout << " " << c.character;
  }
  const platform::Value record = RXCore::keyPressInfoRecord(RXCoreKeyPressInfo{12, kKeyOption});
  EXPECT_EQ(record[kRXCoreKeyPressInfoKeyCodeKey].integerValue(), 12);
  EXPECT_EQ(record[kRXCoreKeyPressInfoModifiersKey].unsignedIntegerValue(), kKeyOption);
  // A press without modifiers leaves the modifiers key out of the record instead of storing 0, and
  // an absent press gives an empty value rather than a record with blank fields.
  EXPECT_FALSE(RXCore::keyPressInfoRecord(
      RXCoreKeyPressInfo{0, std::nullopt})[kRXCoreKeyPressInfoModifiersKey]);
  EXPECT_FALSE(RXCore::keyPressInfoRecord(std::nullopt));
}

TEST_F(RXCoreKeyTest, TheCoreReusesOneTablePerInputSource) {
  auto first = beginIn("us");
  core->translateWithSession(*first, "a");
  auto second = core->beginKeyTranslationSession();
  core->translateWithSession(*second, "a");
  // The table pointers are compared, not their contents, so this holds only if both US sessions
  // share one table.
  EXPECT_EQ(first->reverseTranslationTable, second->reverseTranslationTable);
  auto german = beginIn("de");
  // On the German layout "y" sits at key 6, where the US layout has "z", so an answer taken from
  // the cached US table would be wrong here.
  EXPECT_EQ(core->translateWithSession(*german, "y"), (RXCoreKeyPressInfo{6, std::nullopt}));
  EXPECT_NE(german->reverseTranslationTable, first->reverseTranslationTable);
  // The German table replaced the cache; a US session builds its own again.
  auto third = beginIn("us");
  core->translateWithSession(*third, "a");
  EXPECT_NE(third->reverseTranslationTable, first->reverseTranslationTable);
}

TEST_F(RXCoreKeyTest, CharactersAndStringsArePostedWithTheModifiersTheyNeed) {
  struct Case {
    const char* layout;
    const char* character;
    std::uint64_t modifiers;
    std::vector<std::string> expected;
  };
  // For "A" the shift key (56) goes down first, the letter is posted with 0x20000 added to 0x100,
  // and shift comes up last, returning the flags to 0x100. Modifiers passed by the caller are
  // pressed and released the same way, as command (55) is. A character the layout cannot type
  // posts nothing, not even a modifier.
  const Case cases[] = {
      {"us", "a", 0, {"down 0 0x100", "up 0 0x100"}},
      {"us", "A", 0, {"flags 56 0x20100", "down 0 0x20100", "up 0 0x20100", "flags 56 0x100"}},
      {"us",
       "a",
       kKeyCommand,
       {"flags 55 0x100100", "down 0 0x100100", "up 0 0x100100", "flags 55 0x100"}},
      {"de", "@", 0, {"flags 58 0x80100", "down 12 0x80100", "up 12 0x80100", "flags 58 0x100"}},
      {"us", "\u00E9", 0, {}},
  };
  for (const Case& c : cases) {
    HostConfiguration::setKeyboardLayout(c.layout);
    const auto session = core->beginGlobalSessionWithFlags(0);
    // Press and release are separate calls: the needed modifier goes down with the first and stays
    // down until the second has posted the key's release.
    core->postKeyEventForSession(session, RXCoreCharacter{c.character}, c.modifiers,
                                 RXCoreEventFlagDown);
    core->postKeyEventForSession(session, RXCoreCharacter{c.character}, c.modifiers,
                                 RXCoreEventFlagUp);
    // The log is read before the session ends, so an event posted by ending it would show up in
    // the next case and fail it.
    EXPECT_EQ(takeKeyEvents(), c.expected) << c.layout << " " << c.character;
    core->endSession(session);
  }
  const auto session = core->beginGlobalSessionWithFlags(0);
  core->postKeyEventForSession(session, RXCoreString{"zY"}, 0);
  // The US layout is still set from the last case. Modifiers are worked out per character: "z"
  // goes out bare, and only "Y" is wrapped in a shift press and release.
  EXPECT_EQ(takeKeyEvents(),
            (std::vector<std::string>{"down 6 0x100", "up 6 0x100", "flags 56 0x20100",
                                      "down 16 0x20100", "up 16 0x20100", "flags 56 0x100"}));
  core->postKeyEventForSession(session, RXCoreString{""}, 0);
  EXPECT_TRUE(takeKeyEvents().empty());
}

TEST_F(RXCoreKeyTest, DescribedKeysPostByTheirType) {
  const auto session = core->beginGlobalSessionWithFlags(0);
  struct Case {
    std::shared_ptr<RXCoreKey> key;
    RXCoreEventFlags flags;
    std::vector<std::string> expected;
  };
  // The cases share one session, so their order matters: the second releases the shift that the
  // first pressed, and the later ones expect flags without the shift bit. A key's own flags count
  // when the call passes 0, as in the second case, while the third shows the call's up winning
  // over the key's down. A string key posts both press and release without either flag.
  const Case cases[] = {
      {RXCoreKey::keyWithModifiers(kKeyShift, 0), RXCoreEventFlagDown, {"flags 56 0x20100"}},
      {RXCoreKey::keyWithModifiers(kKeyShift, RXCoreEventFlagUp), 0, {"flags 56 0x100"}},
      {RXCoreKey::keyWithRawKeyCode(123, std::nullopt, 0, RXCoreEventFlagDown),
       RXCoreEventFlagUp,
       {"up 123 0x100"}},
      {RXCoreKey::keyWithCharacter("b", 0, 0), RXCoreEventFlagDown, {"down 11 0x100"}},
      {RXCoreKey::keyWithCharacter("b", 0, 0), RXCoreEventFlagUp, {"up 11 0x100"}},
      {RXCoreKey::keyWithString("x", 0), 0, {"down 7 0x100", "up 7 0x100"}},
      {RXCoreKey::keyWithCharacter(std::nullopt, 0, 0), RXCoreEventFlagDown, {}},
  };
  for (const Case& c : cases) {
    core->postKeyEventForSession(session, *c.key, c.flags);
    EXPECT_EQ(takeKeyEvents(), c.expected) << c.key->type();
  }
  // A type with no posting rule is ignored: no events come out, and the session is left usable.
  auto unknown = std::make_shared<RXCoreKey>();
  unknown->setType(9);
  core->postKeyEventForSession(session, *unknown, RXCoreEventFlagDown);
  EXPECT_TRUE(takeKeyEvents().empty());
}

TEST_F(RXCoreKeyTest, DescriptionsShowModifiersAndTheKey) {
  struct Case {
    const char* layout;
    std::shared_ptr<RXCoreKey> key;
    std::string full;
  };
  const Case cases[] = {
      {"us", RXCoreKey::keyWithRawKeyCode(36, std::nullopt, kKeyCommand | kKeyShift, 0),
       "\u21E7\u2318 \u21B5"},
      {"us", RXCoreKey::keyWithRawKeyCode(53, std::nullopt, 0, 0), " \u238B"},
      {"us", RXCoreKey::keyWithRawKeyCode(49, std::nullopt, kKeyOption, 0), "\u2325 space"},
      {"us", RXCoreKey::keyWithRawKeyCode(0, std::nullopt, kKeyControl, 0), "\u2303 A"},
      {"us", RXCoreKey::keyWithRawKeyCode(27, std::nullopt, 0, 0), " -"},
      {"de", RXCoreKey::keyWithRawKeyCode(41, std::nullopt, 0, 0), " \u00D6"},
      {"de", RXCoreKey::keyWithRawKeyCode(6, std::nullopt, 0, 0), " Y"},
      // The special-key map answers where the fixed table has nothing.
      {"us", RXCoreKey::keyWithRawKeyCode(59, std::nullopt, 0, 0), " ctrl"},
      {"us",
       RXCoreKey::keyWithModifiers(kKeyFunction | kKeyCommand | kKeyShift | kKeyOption |
                                       kKeyControl | platform::kEventFlagMaskAlphaShift,
                                   0),
       "Fn\u2303\u2325\u21E7\u2318 "},
      {"us", RXCoreKey::keyWithCharacter("a", kKeyCommand, 0), "\u2318 "},
  };
  for (const Case& c : cases) {
    // The keys were built before this loop sets a layout, yet key 6 must read "Y" under the German
    // one. The description is therefore worked out when asked for, not stored at creation.
    HostConfiguration::setKeyboardLayout(c.layout);
    EXPECT_EQ(c.key->fullDescription(), c.full) << c.key->keyCode();
  }
  // Only shift, control, option and command survive: 0x20000 + 0x40000 + 0x80000 + 0x100000 =
  // 0x1e0000. Caps lock and Fn are dropped even though their bits are set in the input.
  EXPECT_EQ(RXCoreKey::CGEventFlagsForNSEventModifierFlags(0xFFFFFFFF), 0x1e0000u);
}

TEST_F(RXCoreKeyTest, KeysRoundTripThroughCheckedArchives) {
  const auto string = RXCoreKey::keyWithString("hi", RXCoreEventFlagApplication);
  const auto raw = RXCoreKey::keyWithRawKeyCode(7, "x", kKeyCommand, RXCoreEventFlagDown);
  // The two keys fill different fields, so between them the loop checks values that are set as
  // well as ones that are absent.
  for (const auto& key : {string, raw}) {
    platform::Error error;
    const auto data = platform::KeyedArchiver::archivedData(platform::Value(key), &error);
    ASSERT_TRUE(data);
    const auto back = platform::KeyedUnarchiver::unarchivedObject(*data, {"RXCoreKey"}, &error);
    ASSERT_TRUE(back);
    const auto decoded = back->asObject<RXCoreKey>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type(), key->type());
    EXPECT_EQ(decoded->modifiers(), key->modifiers());
    EXPECT_EQ(decoded->keyCode(), key->keyCode());
    EXPECT_EQ(decoded->character(), key->character());
    EXPECT_EQ(decoded->string(), key->string());
    EXPECT_EQ(decoded->flags(), key->flags());
    // Only listed classes come back.
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(*data, {"NSString"}, &error));
  }
  // This makes the character comparison above meaningful for the string key: a missing character
  // must come back missing, not as an empty string.
  EXPECT_EQ(string->character(), std::nullopt);
}

}  // namespace
