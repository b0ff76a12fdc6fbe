/*
 * Checks the simulated Mission Control modes by what they put into the window list and by the
 * changes they record. Showing a mode adds windows owned by the Dock or by Notification Center,
 * and leaving it takes them away, at once or after a set latency. Time comes from a clock that the
 * tests advance themselves, so delays are checked without waiting. Where window owners matter, the
 * standard processes must be started first, because the tests look up their process identifiers.
 */
#include "platform/host/MissionControlModes.h"

#include <gtest/gtest.h>

#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/host/WindowList.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

using Kind = MissionControlModeChange::Kind;

std::vector<WindowInfo> onScreen() {
  return WindowList::copyWindowInfo(WindowListOption::OnScreenOnly);
}

TEST(MissionControlModesTest, ShownModesAreDockWindowsInTheList) {
  ProcessWorld::startStandardProcesses("/host");
  const std::int32_t dockPid =
      ProcessWorld::applicationsWithBundleIdentifier("com.apple.dock").front().processIdentifier;
  const Rect screen{{0, 0}, {1440, 900}};
  struct Case {
    MissionControlMode mode;
    std::vector<WindowInfo> windows;  // window numbers left out
  };
  // Windows are compared as an ordered list, so the order within a case matters. Dashboard is the
  // one case with two windows, on different layers.
  const std::vector<Case> cases = {
      {MissionControlMode::MissionControl, {{0, dockPid, "Dock", std::nullopt, 17, screen, true}}},
      {MissionControlMode::ApplicationWindows,
       {{0, dockPid, "Dock", std::nullopt, 21, screen, true}}},
      {MissionControlMode::ShowDesktop, {{0, dockPid, "Dock", std::nullopt, 18, screen, true}}},
      {MissionControlMode::Launchpad, {{0, dockPid, "Dock", "Launchpad", 27, screen, true}}},
      {MissionControlMode::Dashboard,
       {{0, dockPid, "Dock", "Calculator.wdgt/", 19, screen, true},
        {0, dockPid, "Dock", "dbgrid.png", -2147483624, screen, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    MissionControlModes::show(c.mode);
    EXPECT_TRUE(MissionControlModes::isShown(c.mode));
    auto windows = onScreen();
    // The cases carry 0 as window number, so the real numbers are blanked before whole windows are
    // compared.
    for (WindowInfo& window : windows) window.windowNumber = 0;
    EXPECT_EQ(windows, c.windows);
    MissionControlModes::leave(c.mode);
    EXPECT_FALSE(MissionControlModes::isShown(c.mode));
    // Asking for all windows, not just those on screen, shows that leaving removes the windows and
    // doesn't merely hide them.
    EXPECT_TRUE(WindowList::copyWindowInfo(WindowListOption::All).empty());
  }
}

TEST(MissionControlModesTest, NotificationCenterIsOwnedByItsApplication) {
  ProcessWorld::startStandardProcesses("/host");
  const auto center =
      ProcessWorld::applicationsWithBundleIdentifier("com.apple.notificationcenterui").front();
  MissionControlModes::show(MissionControlMode::NotificationCenter);
  const auto windows = onScreen();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].ownerName, "Notification Center");
  // Unlike the modes above, this window belongs to a process of its own and not to the Dock.
  EXPECT_EQ(windows[0].ownerProcessIdentifier, center.processIdentifier);
  EXPECT_EQ(windows[0].layer, -2147483626);
}

TEST(MissionControlModesTest, ModeWindowsAreOnEverySpace) {
  MissionControlModes::show(MissionControlMode::MissionControl);
  MissionControlModes::show(MissionControlMode::ApplicationWindows);
  ASSERT_TRUE(Spaces::switchToNextSpace());
  // One window from each of the two modes is still on screen after the switch, so neither is tied
  // to the space it was shown on.
  EXPECT_EQ(onScreen().size(), 2u);
  EXPECT_EQ(
      MissionControlModes::shownModes(),
      (std::vector{MissionControlMode::MissionControl, MissionControlMode::ApplicationWindows}));
}

TEST(MissionControlModesTest, TogglingShowsAndLeaves) {
  MissionControlModes::toggle(MissionControlMode::Launchpad);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::Launchpad));
  MissionControlModes::toggle(MissionControlMode::Launchpad);
  EXPECT_FALSE(MissionControlModes::isShown(MissionControlMode::Launchpad));
  // The clock stands still unless advanced, so a time read after both toggles equals the time of
  // all three changes.
  const AbsoluteTime now = Clock::now();
  // Leaving is recorded in two steps, the request and the actual leave. With no latency set, both
  // carry the same time.
  EXPECT_EQ(MissionControlModes::recordedChangesForTesting(),
            (std::vector<MissionControlModeChange>{
                {MissionControlMode::Launchpad, Kind::Shown, now},
                {MissionControlMode::Launchpad, Kind::LeaveRequested, now},
                {MissionControlMode::Launchpad, Kind::Left, now}}));
  // Leaving a mode that is not shown does nothing.
  MissionControlModes::clearRecordedChangesForTesting();
  // Not even a LeaveRequested change may be recorded here.
  MissionControlModes::leave(MissionControlMode::Launchpad);
  EXPECT_TRUE(MissionControlModes::recordedChangesForTesting().empty());
}

TEST(MissionControlModesTest, AModeThatTakesAWhileToLeave) {
  // The wait is 0.15 seconds. After the first advance of 0.1 the window is still there; after the
  // second, at 0.2, it is gone. Had the second leave call restarted the wait, the mode would last
  // until 0.25 and the check at 0.2 would fail.
  MissionControlModes::setLeavingLatency(MissionControlMode::Launchpad, 0.15);
  MissionControlModes::show(MissionControlMode::Launchpad);
  const AbsoluteTime start = Clock::now();
  MissionControlModes::leave(MissionControlMode::Launchpad);
  Clock::advance(0.1);
  EXPECT_EQ(onScreen().size(), 1u);
  // Asking again while it leaves does not restart the wait.
  MissionControlModes::leave(MissionControlMode::Launchpad);
  Clock::advance(0.1);
  EXPECT_TRUE(onScreen().empty());
  // The change is stamped with the moment the leave was due, start + 0.15, and not with start +
  // 0.2, where the clock stood after the advance.
  EXPECT_EQ(MissionControlModes::recordedChangesForTesting().back(),
            (MissionControlModeChange{MissionControlMode::Launchpad, Kind::Left, start + 0.15}));

  // A toggle while it leaves calls the leave off.
  MissionControlModes::show(MissionControlMode::Launchpad);
  MissionControlModes::leave(MissionControlMode::Launchpad);
  MissionControlModes::toggle(MissionControlMode::Launchpad);
  // The latency of 0.15 still applies, so one second is ample for a leave that was not called off
  // to take effect.
  Clock::advance(1);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::Launchpad));
}

TEST(MissionControlModesTest, AModeThatNeverLeaves) {
  MissionControlModes::setNeverLeaves(MissionControlMode::Dashboard, true);
  MissionControlModes::show(MissionControlMode::Dashboard);
  MissionControlModes::leave(MissionControlMode::Dashboard);
  Clock::advance(10);
  EXPECT_TRUE(MissionControlModes::isShown(MissionControlMode::Dashboard));
  EXPECT_EQ(onScreen().size(), 2u);
  // Lifting the knob completes the leave requested earlier: the mode is gone without another leave
  // call or any advance of the clock.
  MissionControlModes::setNeverLeaves(MissionControlMode::Dashboard, false);
  EXPECT_FALSE(MissionControlModes::isShown(MissionControlMode::Dashboard));
}

TEST(MissionControlModesTest, ResetForgetsModesAndKnobs) {
  MissionControlModes::setNeverLeaves(MissionControlMode::MissionControl, true);
  MissionControlModes::show(MissionControlMode::MissionControl);
  testing::resetSimulatedHost();
  EXPECT_TRUE(MissionControlModes::shownModes().empty());
  EXPECT_TRUE(MissionControlModes::recordedChangesForTesting().empty());
  // A mode that leaves at once after the reset proves that the never-leaves setting was cleared
  // too, and not just the list of shown modes.
  MissionControlModes::show(MissionControlMode::MissionControl);
  MissionControlModes::leave(MissionControlMode::MissionControl);
  EXPECT_TRUE(WindowList::copyWindowInfo(WindowListOption::All).empty());
}

}  // namespace
}  // namespace platform
