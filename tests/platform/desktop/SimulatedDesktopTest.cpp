/*
 * Checks two setups of the simulated desktop: the bare one that tests start with, and the fuller
 * one that install() builds from programOptions(). Posted key events and scripts are the input;
 * the current space, the running applications and the recording host show the outcome. On the bare
 * desktop a script ends as a recorded request, while on the installed one it acts on simulated
 * applications and no recording host is current.
 */
#include "platform/desktop/SimulatedDesktop.h"

#include <gtest/gtest.h>

#include "platform/core/Value.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/script/RecordingApplicationScriptingHost.h"
#include "platform/script/Script.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

constexpr std::int64_t kDesktopRightArrowKey = 124;

// Posts the key press without a release, and callers expect the space to have changed by the time
// this returns.
void pressControlRightArrow() {
  Event down(kEventKeyDown);
  down.setIntegerValueField(kKeyboardEventKeycode, kDesktopRightArrowKey);
  down.setFlags(kEventFlagMaskControl | kEventFlagMaskSecondaryFn);
  EventTap::post(EventTapLocation::Session, down);
}

bool runDesktopScript(const std::string& source) {
  Value error;
  // The script's result is dropped; success means that the error stayed nil.
  Script::withSource(source)->executeAndReturnError(&error);
  return error.isNone();
}

// What every test starts with: the hot-key handler reads the user's
// preferences; no standard applications; scripts reach the recording host.
TEST(SimulatedDesktop, TheBareTestHostSwitchesSpacesByTheUsersHotKeys) {
  pressControlRightArrow();
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  // The user turns the shortcut off.
  PreferenceDomains::setValueForKey(
      "AppleSymbolicHotKeys", Value::dictionary({{"81", Value::dictionary({{"enabled", false}})}}),
      "com.apple.symbolichotkeys");
  // The index must stay at 1, so the handler has to honour a setting changed after the first
  // press.
  pressControlRightArrow();
  EXPECT_EQ(Spaces::currentSpaceIndex(), 1u);
  EXPECT_TRUE(ProcessWorld::applicationsWithBundleIdentifier("com.apple.dock").empty());
  EXPECT_TRUE(runDesktopScript("tell application \"Finder\" to activate"));
  EXPECT_EQ(RecordingApplicationScriptingHost::current()->requests().size(), 1u);
}

TEST(SimulatedDesktop, TheProgramsDesktopRunsTheStandardApplicationsForScripts) {
  const auto root = testing::currentStateRoot() / "host";
  ASSERT_TRUE(SimulatedDesktop::install(SimulatedDesktop::programOptions(root)));
  EXPECT_EQ(ProcessWorld::applicationsWithBundleIdentifier("com.apple.dock").size(), 1u);
  EXPECT_EQ(Workspace::displayNameAtPath("/System/Library/CoreServices/NotificationCenter.app"),
            "Notification Center");
  EXPECT_TRUE(runDesktopScript("tell application \"System Preferences\" to activate"));
  // Lets work that the activation left on the main queue run before the front process is read.
  testing::drainMainQueue();
  const auto front = ProcessWorld::frontProcess();
  ASSERT_TRUE(front);
  EXPECT_EQ(ProcessWorld::application(*front)->description.bundleIdentifier,
            "com.apple.systempreferences");
  EXPECT_EQ(RecordingApplicationScriptingHost::current(), nullptr);
}

}  // namespace
}  // namespace platform
