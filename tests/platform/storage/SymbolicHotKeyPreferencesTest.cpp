/*
 * Posts a Control-Right Arrow key press at the session tap and checks its two possible outcomes.
 * Without stored preferences the press is taken as a shortcut and the current space goes from
 * index 0 to 1. With the shortcut's entries stored as disabled, the press travels on to the
 * application instead.
 */
#include "platform/storage/SymbolicHotKeyPreferences.h"

#include <gtest/gtest.h>

#include "platform/host/EventTap.h"
#include "platform/host/Spaces.h"
#include "platform/storage/PreferenceDomains.h"

namespace platform {
namespace {

// Arrow keys carry the secondary-Fn flag on macOS, so a lifelike Control-arrow press needs both
// flags.
constexpr EventFlags kControlFn = kEventFlagMaskControl | kEventFlagMaskSecondaryFn;
constexpr std::int64_t kRightArrow = 124;

void pressRightArrow() {
  Event down(kEventKeyDown, {}, kControlFn);
  down.setIntegerValueField(kKeyboardEventKeycode, kRightArrow);
  EventTap::post(EventTapLocation::Session, down);
}

// Every test starts on the default host, whose handler reads the user's
// preferences file on each key press.
TEST(SymbolicHotKeyPreferencesTest, FactoryShortcutSwitchesWithoutPreferences) {
  pressRightArrow();
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
}

TEST(SymbolicHotKeyPreferencesTest, ShortcutSwitchedOffInThePreferencesPassesOn) {
  const Value off = Value::dictionary({{"enabled", false}});
  ASSERT_TRUE(PreferenceDomains::setValueForKey("AppleSymbolicHotKeys",
                                                Value::dictionary({{"79", off}, {"81", off}}),
                                                "com.apple.symbolichotkeys"));
  pressRightArrow();
  EXPECT_EQ(Spaces::currentSpaceIndex(), 0u);
  // An unchanged space alone could also mean a swallowed press, so the delivery is checked too.
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].receiver, DeliveredEvent::Receiver::Application);
}

}  // namespace
}  // namespace platform
