/*
 * Sends key and mouse events through EventTap and checks that system shortcuts act on Spaces and
 * on the Mission Control modes. The fixture installs the hot key handler and a reader for the
 * test's own preferences, so a test first sets preferences or the system version and then presses
 * keys. A recognised press is delivered to the system and changes the current Space or toggles a
 * mode; others go on to the application. The later tests cover leaving a mode by escape or click,
 * and recognising a mode from its window.
 */
#include "platform/host/SystemHotKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/host/EventTap.h"
#include "platform/host/HostConfiguration.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/Spaces.h"
#include "platform/host/WindowList.h"

namespace platform {
namespace {

// Modifiers of the factory arrow shortcuts under the default system version. Control without the
// function key flag is not enough there.
constexpr EventFlags kM = kEventFlagMaskControl | kEventFlagMaskSecondaryFn;

Event keyEvent(EventType type, std::int64_t keycode, EventFlags flags) {
  Event event(type, {}, flags);
  event.setIntegerValueField(kKeyboardEventKeycode, keycode);
  return event;
}

// Posts a key press and release at the session level.
void press(std::int64_t keycode, EventFlags flags) {
  EventTap::post(EventTapLocation::Session, keyEvent(kEventKeyDown, keycode, flags));
  EventTap::post(EventTapLocation::Session, keyEvent(kEventKeyUp, keycode, flags));
}

// Builds one preferences entry in the nested shape the handler reads. The parameters must be
// exactly three numbers, with the key code second and the modifiers third; with another count the
// factory key applies.
Value entry(bool enabled, std::int64_t keycode, std::int64_t modifiers) {
  return Value::dictionary(
      {{"enabled", enabled},
       {"value", Value::dictionary({{"parameters", Value::array({65535, keycode, modifiers})},
                                    {"type", "standard"}})}});
}

class SystemHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemHotKeys::install();
    // The reader captures the fixture and returns preferences_ as it stands at the time of the
    // call, so a test may assign it after SetUp.
    SystemHotKeys::setPreferencesReader([this] { return preferences_; });
  }
  // The handler is static state of EventTap and would otherwise still act on events posted after
  // this test.
  void TearDown() override { EventTap::setSystemEventHandler(nullptr); }

  Value preferences_;
};

TEST_F(SystemHotKeysTest, FactoryShortcutsSwitchSpacesAndToggleModes) {
  press(124, kM);
  press(124, kM);
  press(124, kM);  // no wrap-around past the last desktop
  EXPECT_EQ(Spaces::currentSpaceIndex(), 2u);
  press(123, kM);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  // Four presses were made, but the one past the last desktop switched nothing, so three records
  // remain.
  EXPECT_EQ(Spaces::recordedSwitchesForTesting().size(), 3u);

  struct Case {
    std::int64_t keycode;
    EventFlags flags;
    MissionControlMode mode;
  };
  for (const Case& c : std::vector<Case>{{126, kM, MissionControlMode::MissionControl},
                                         {125, kM, MissionControlMode::ApplicationWindows},
                                         {103, 0, MissionControlMode::ShowDesktop},
                                         {111, 0, MissionControlMode::Dashboard}}) {
    SCOPED_TRACE(c.keycode);
    press(c.keycode, c.flags);
    EXPECT_TRUE(MissionControlModes::isShown(c.mode));
    // The same shortcut pressed again hides the mode it showed, which also leaves the screen clear
    // for the next case.
    press(c.keycode, c.flags);
    EXPECT_FALSE(MissionControlModes::isShown(c.mode));
  }
}

TEST_F(SystemHotKeysTest, RecognisedPressesReachTheSystemAndOtherKeysPassOn) {
  press(124, kM);
  press(124, kEventFlagMaskControl);  // the function key is part of it since 10.12
  const auto delivered = EventTap::deliveredEventsForTesting();
  // Each press posts a key down and a key up, so entries 0 and 1 belong to the first press and 2
  // and 3 to the second.
  ASSERT_EQ(delivered.size(), 4u);
  EXPECT_EQ(delivered[0].receiver, DeliveredEvent::Receiver::System);
  EXPECT_EQ(delivered[2].receiver, DeliveredEvent::Receiver::Application);
  const auto records = SystemHotKeys::recordsForTesting();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].symbolicHotKey, "81");
  // The key up has a record too, but only the key down is matched to a shortcut.
  EXPECT_EQ(records[1].symbolicHotKey, std::nullopt);
  EXPECT_EQ(records[2].symbolicHotKey, std::nullopt);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

TEST_F(SystemHotKeysTest, OnOlderSystemsControlAloneIsTheModifier) {
  // The same key is tried with both modifier sets, because before 10.12 the function key flag
  // makes the match fail instead of completing it.
  HostConfiguration::setOsVersion({10, 11, 6});
  press(124, kM);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
  press(124, kEventFlagMaskControl);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

TEST_F(SystemHotKeysTest, TheUsersPreferencesRule) {
  // A custom key, a shortcut switched off, and Launchpad switched on.
  preferences_ = Value::dictionary(
      {{"81", entry(true, 2, kEventFlagMaskCommand)},
       {"79", entry(false, 123, kM)},
       {"160", entry(true, 4, kEventFlagMaskAlternate)},
       {"32", Value::dictionary({{"value", "malformed"}})},
       {"33", Value::dictionary({{"enabled", true}, {"value", Value::array({1, 2})}})}});
  // Shortcut 81 now sits on key 2 with Command, so its factory key no longer switches.
  press(124, kM);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
  // The extra non-coalesced flag is not one of the modifiers compared, so the press still matches.
  press(2, kEventFlagMaskCommand | kEventFlagMaskNonCoalesced);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  // Entry 79 is switched off, so the press to the left is ignored and the position stays at 1.
  press(123, kM);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  press(4, kEventFlagMaskAlternate);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::Launchpad));
  // No "enabled", or parameters that are not three: the factory key.
  press(126, kM);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::MissionControl));
  press(125, kM);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::ApplicationWindows));
}

TEST_F(SystemHotKeysTest, MalformedPreferencesFallBackToTheFactoryShortcuts) {
  preferences_ = Value("not a dictionary");
  press(124, kM);
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

TEST_F(SystemHotKeysTest, HeldModifiersOfTheHardwareCount) {
  Event control = keyEvent(kEventFlagsChanged, 59, kM);
  EventTap::injectHardwareEvent(control);
  // This event carries no flags of its own. The switch succeeds only because the modifiers from
  // the flags-changed event before it still count as held. No key up is needed, as the shortcut
  // acts on the key down.
  EventTap::injectHardwareEvent(keyEvent(kEventKeyDown, 124, 0));
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Escape and a click on its background leave a mode that covers the screen,
// as on the desktop it stands for; other modes and other presses are left
// alone, and with no mode shown both reach the application.
TEST_F(SystemHotKeysTest, EscapeOrAClickLeavesTheModesThatCoverTheScreen) {
  constexpr std::int64_t kEscape = 53;
  const auto click = [] {
    EventTap::post(EventTapLocation::Session, Event(kEventLeftMouseDown, {300, 300}));
    EventTap::post(EventTapLocation::Session, Event(kEventLeftMouseUp, {300, 300}));
  };
  struct Case {
    const char* name;
    MissionControlMode mode;
    // Shares its name with the free function press(). The lambdas in the table are written outside
    // this struct, so they still call the free function.
    std::function<void()> press;
    bool leaves;
  };
  const std::vector<Case> cases = {
      {"escape, Mission Control", MissionControlMode::MissionControl, [&] { press(kEscape, 0); },
       true},
      {"click, Mission Control", MissionControlMode::MissionControl, click, true},
      {"escape, application windows", MissionControlMode::ApplicationWindows,
       [&] { press(kEscape, 0); }, true},
      {"click, Launchpad", MissionControlMode::Launchpad, click, true},
      {"escape, Dashboard", MissionControlMode::Dashboard, [&] { press(kEscape, 0); }, true},
      {"shift-escape, Mission Control", MissionControlMode::MissionControl,
       [&] { press(kEscape, kEventFlagMaskShift); }, false},
      {"another key, Mission Control", MissionControlMode::MissionControl, [&] { press(0, 0); },
       false},
      {"escape, show desktop", MissionControlMode::ShowDesktop, [&] { press(kEscape, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissionControlModes::show(c.mode);
    c.press();
    // Shown and leaves must be opposites: a case marked true expects the mode to be gone after the
    // input, one marked false expects it to remain.
    EXPECT_EQ(MissionControlModes::isShown(c.mode), !c.leaves);
    // Cases that expect the mode to stay would otherwise carry it into the next case.
    MissionControlModes::leave(c.mode);
  }
}

TEST_F(SystemHotKeysTest, ModesAreLabelledAsAPersonKnowsThem) {
  MissionControlModes::show(MissionControlMode::MissionControl);
  // Showing a mode puts a window of its own at the front of the on-screen list, and that window is
  // what identifies the mode.
  const auto windows = WindowList::copyWindowInfo(WindowListOption::OnScreenOnly);
  ASSERT_FALSE(windows.empty());
  const auto mode = MissionControlModes::modeOfWindow(windows.front());
  ASSERT_TRUE(mode);
  EXPECT_EQ(MissionControlModes::displayName(*mode), "Mission Control");
  WindowInfo other = windows.front();
  // Only the layer differs from the window recognised above, so an ordinary window in layer 0 is
  // not taken for a mode, even with the same owner and name.
  other.layer = 0;
  EXPECT_FALSE(MissionControlModes::modeOfWindow(other));
}

}  // namespace
}  // namespace platform
