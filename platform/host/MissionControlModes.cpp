/*
 * Simulates the full-screen modes and side panel of the desktop by putting their windows into the
 * window list and taking them out again. A mode counts as shown while its state holds window
 * numbers, and a requested leave only sets a time at which it ends. No timer runs: settle()
 * completes the leaves that are due, and the methods that show, leave or query modes call it
 * first. All state sits behind one lock, which is released before windows are built, added or
 * removed.
 */
#include "platform/host/MissionControlModes.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/KeyCodes.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/WindowList.h"

namespace platform {
namespace {

// Must cover every value of MissionControlMode, since modeState() uses the value as an index
// without a bounds check.
constexpr std::size_t kModeCount = 6;

// Three conditions follow from the fields: no windows means not shown, windows without leavesAt
// means shown, and windows with leavesAt means shown but leaving.
struct ModeState {
  std::vector<std::uint32_t> windows;  // empty while not shown
  // When a requested leave completes: on awake time (the latency is a
  // duration) and as the wall date it is recorded with.
  std::optional<TimeInterval> leavesAt;
  // Meaningful only while leavesAt is set.
  AbsoluteTime leavesAtDate = 0;
  TimeInterval leavingLatency = 0;
  // Holds a due leave back without dropping it; once this is cleared, the next settle() completes
  // it.
  bool neverLeaves = false;
};

struct MissionControlModesState {
  std::array<ModeState, kModeCount> modes;
  RecordLog<MissionControlModeChange> changes;
};

// The reset is registered at first use, so a process that never touches the modes registers
// nothing.
LockedState<MissionControlModesState>& missionControlModesState() {
  static NoDestructor<LockedState<MissionControlModesState>> s;
  static const ResetRegistration reset(ResetStage::Host, &MissionControlModes::resetForTesting);
  return *s;
}

ModeState& modeState(MissionControlModesState& s, MissionControlMode mode) {
  return s.modes[std::size_t(mode)];
}

// The running application with the bundle identifier, if any.
std::optional<RunningApplication> runningApplication(std::string_view bundleIdentifier) {
  const auto applications = ProcessWorld::applicationsWithBundleIdentifier(bundleIdentifier);
  if (applications.empty()) return std::nullopt;
  return applications.front();
}

// Reads the displays and the running applications, so it is called without the modes' lock. A
// process that is not running gives its windows the process identifier 0.
std::vector<WindowDescription> windowsFor(MissionControlMode mode) {
  const Rect screen = Displays::mainDisplay().frame;
  const auto dock = runningApplication("com.apple.dock");
  const std::int32_t dockPid = dock ? dock->processIdentifier : 0;
  auto dockWindow = [&](std::int64_t layer, std::optional<std::string> name) {
    return WindowDescription{dockPid, "Dock", std::move(name), layer, screen, std::nullopt, true};
  };
  switch (mode) {
    case MissionControlMode::MissionControl:
      return {dockWindow(kMissionControlLayer, std::nullopt)};
    case MissionControlMode::ApplicationWindows:
      return {dockWindow(kApplicationWindowsLayer, std::nullopt)};
    case MissionControlMode::ShowDesktop:
      return {dockWindow(kShowDesktopLayer, std::nullopt)};
    case MissionControlMode::Launchpad:
      return {dockWindow(kLaunchpadLayer, "Launchpad")};
    case MissionControlMode::Dashboard:
      // The one mode with two windows, on separate layers; modeOfWindow() maps both layers back to
      // it.
      return {dockWindow(kDashboardBackgroundLayer, "dbgrid.png"),
              dockWindow(kDashboardWidgetLayer, "Calculator.wdgt/")};
    case MissionControlMode::NotificationCenter: {
      const auto center = runningApplication("com.apple.notificationcenterui");
      // A strip 350 wide along the right edge at full height: on a screen 1440 wide with origin 0
      // it starts at x = 1090.
      const Rect panel{{screen.origin.x + screen.size.width - 350, screen.origin.y},
                       {350, screen.size.height}};
      return {WindowDescription{center ? center->processIdentifier : 0,
                                center ? center->description.visibleName() : "Notification Center",
                                std::nullopt, kNotificationCenterLayer, panel, std::nullopt, true}};
    }
  }
  return {};
}

// Takes the mode's windows out of the list; call without the lock held.
void removeWindows(const std::vector<std::uint32_t>& windows) {
  for (std::uint32_t number : windows) WindowList::removeWindow(number);
}

// The modes that cover the screen and go at Escape or a click on them.
constexpr MissionControlMode kModesLeftByEscapeOrClick[] = {
    MissionControlMode::MissionControl,
    MissionControlMode::ApplicationWindows,
    MissionControlMode::Launchpad,
    MissionControlMode::Dashboard,
};

}  // namespace

std::string_view MissionControlModes::displayName(MissionControlMode mode) {
  switch (mode) {
    case MissionControlMode::MissionControl:
      return "Mission Control";
    case MissionControlMode::ApplicationWindows:
      return "Application Windows";
    case MissionControlMode::ShowDesktop:
      return "Show Desktop";
    case MissionControlMode::Launchpad:
      return "Launchpad";
    case MissionControlMode::Dashboard:
      return "Dashboard";
    case MissionControlMode::NotificationCenter:
      return "Notification Center";
  }
  return {};
}

// The reverse of windowsFor(), judged by layer alone; the window's owner and name are not looked
// at. A layer added there needs a case here too.
std::optional<MissionControlMode> MissionControlModes::modeOfWindow(const WindowInfo& window) {
  switch (window.layer) {
    case kMissionControlLayer:
      return MissionControlMode::MissionControl;
    case kApplicationWindowsLayer:
      return MissionControlMode::ApplicationWindows;
    case kShowDesktopLayer:
      return MissionControlMode::ShowDesktop;
    case kLaunchpadLayer:
      return MissionControlMode::Launchpad;
    case kDashboardBackgroundLayer:
    case kDashboardWidgetLayer:
      return MissionControlMode::Dashboard;
    case kNotificationCenterLayer:
      return MissionControlMode::NotificationCenter;
    default:
      return std::nullopt;
  }
}

bool MissionControlModes::handleEventWhileShown(const Event& event) {
  constexpr EventFlags kModifiers =
      kEventFlagMaskShift | kEventFlagMaskControl | kEventFlagMaskAlternate | kEventFlagMaskCommand;
  // Escape counts only without shift, control, option or command; other flags do not matter.
  const bool escape = event.type() == kEventKeyDown &&
                      event.integerValueField(kKeyboardEventKeycode) == kKeyCodeEscape &&
                      (event.flags() & kModifiers) == 0;
  // The click's position is not checked, because the modes concerned cover the screen.
  if (!escape && event.type() != kEventLeftMouseDown) return false;
  bool taken = false;
  for (MissionControlMode mode : kModesLeftByEscapeOrClick) {
    if (!isShown(mode)) continue;
    leave(mode);
    // Set also when the mode was already leaving: it stays shown until its latency has passed, and
    // events go on being taken until then.
    taken = true;
  }
  return taken;
}

// Settling first completes a leave that is already due, so the mode is shown afresh with new
// windows instead of having an expired leave cancelled.
void MissionControlModes::show(MissionControlMode mode) {
  settle();
  {
    auto [s, lock] = missionControlModesState().lock();
    ModeState& m = modeState(s, mode);
    if (!m.windows.empty()) {
      // Already shown: this only cancels a pending leave, and no change is recorded.
      m.leavesAt.reset();
      return;
    }
  }
  // Built and added outside the lock: they read other host pieces.
  std::vector<std::uint32_t> numbers;
  for (WindowDescription& window : windowsFor(mode))
    numbers.push_back(WindowList::addWindow(std::move(window)));
  std::vector<std::uint32_t> surplus;
  {
    // The lock was released while the windows were built, so the state is checked again. The
    // thread that stores its windows first wins and records the change; the other removes its own
    // as surplus.
    auto [s, lock] = missionControlModesState().lock();
    ModeState& m = modeState(s, mode);
    if (!m.windows.empty()) {
      surplus = std::move(numbers);  // another thread showed it meanwhile
    } else {
      m.windows = std::move(numbers);
      m.leavesAt.reset();
      s.changes.add({mode, MissionControlModeChange::Kind::Shown, Clock::now()});
    }
  }
  removeWindows(surplus);
}

void MissionControlModes::leave(MissionControlMode mode) {
  settle();
  {
    auto [s, lock] = missionControlModesState().lock();
    ModeState& m = modeState(s, mode);
    // A second request keeps the first one's deadline and is not recorded again.
    if (m.windows.empty() || m.leavesAt) return;
    const AbsoluteTime now = Clock::now();
    // With a latency of 0.5, a request at awake time 100.0 is due at 100.5: settle() leaves the
    // mode alone at 100.4 and ends it at 100.5. The date is worked out now as well, so that the
    // record does not depend on when settle() happens to run.
    m.leavesAt = Clock::awakeTime() + m.leavingLatency;
    m.leavesAtDate = now + m.leavingLatency;
    s.changes.add({mode, MissionControlModeChange::Kind::LeaveRequested, now});
  }
  // With zero latency the leave is due at once, and this call completes it before returning.
  settle();
}

// A mode that is already leaving counts as not shown here, so toggling it cancels the leave
// through show(). The choice is made under the lock but carried out after it, since leave() and
// show() take the lock themselves.
void MissionControlModes::toggle(MissionControlMode mode) {
  settle();
  bool leaving = false;
  {
    auto [s, lock] = missionControlModesState().lock();
    const ModeState& m = modeState(s, mode);
    leaving = !m.windows.empty() && !m.leavesAt;
  }
  if (leaving) {
    leave(mode);
  } else {
    show(mode);
  }
}

// Stays true during the leaving latency.
bool MissionControlModes::isShown(MissionControlMode mode) {
  settle();
  auto [s, lock] = missionControlModesState().lock();
  return !modeState(s, mode).windows.empty();
}

std::vector<MissionControlMode> MissionControlModes::shownModes() {
  settle();
  auto [s, lock] = missionControlModesState().lock();
  std::vector<MissionControlMode> modes;
  for (std::size_t i = 0; i < kModeCount; ++i)
    if (!s.modes[i].windows.empty()) modes.push_back(MissionControlMode(i));
  return modes;
}

// Affects later requests only, as a pending leave keeps the deadline it was given. Negative values
// become 0.
void MissionControlModes::setLeavingLatency(MissionControlMode mode, TimeInterval seconds) {
  auto [s, lock] = missionControlModesState().lock();
  modeState(s, mode).leavingLatency = seconds > 0 ? seconds : 0;
}

void MissionControlModes::setNeverLeaves(MissionControlMode mode, bool neverLeaves) {
  auto [s, lock] = missionControlModesState().lock();
  modeState(s, mode).neverLeaves = neverLeaves;
}

// Does not settle first, so a leave that has come due appears as Left only after another call has
// settled it.
std::vector<MissionControlModeChange> MissionControlModes::recordedChangesForTesting() {
  auto [s, lock] = missionControlModesState().lock();
  return s.changes.entries();
}

void MissionControlModes::clearRecordedChangesForTesting() {
  auto [s, lock] = missionControlModesState().lock();
  s.changes.clear();
}

// Takes the lock itself, so callers run it before locking. Window numbers are gathered under the
// lock and the windows removed after it; for that short time a mode is no longer shown although
// its windows are still listed.
void MissionControlModes::settle() {
  std::vector<std::uint32_t> gone;
  {
    auto [s, lock] = missionControlModesState().lock();
    const TimeInterval now = Clock::awakeTime();
    for (std::size_t i = 0; i < kModeCount; ++i) {
      ModeState& m = s.modes[i];
      if (m.windows.empty() || !m.leavesAt || m.neverLeaves || *m.leavesAt > now) continue;
      gone.insert(gone.end(), m.windows.begin(), m.windows.end());
      m.windows.clear();
      // Recorded with the date the leave was due, which can be earlier than now. Modes settled in
      // one call are recorded in mode order, not by date.
      s.changes.add({MissionControlMode(i), MissionControlModeChange::Kind::Left, m.leavesAtDate});
      m.leavesAt.reset();
    }
  }
  removeWindows(gone);
}

void MissionControlModes::resetForTesting() {
  // The window list forgets the windows in its own reset.
  auto [s, lock] = missionControlModesState().lock();
  // Also returns latencies and the never-leaves flags to their defaults. No Left change is
  // recorded for modes that were shown.
  s.modes = {};
  s.changes.clear();
}

}  // namespace platform
