// The Dock's Mission Control modes on the simulated desktop. A shown mode is
// visible to everyone as its windows in the window server's list, the way the
// system draws them (the layers are named below):
//   Mission Control       owner "Dock", layer 17, the main display's frame
//   application windows   owner "Dock", layer 21, the main display's frame
//   show desktop          owner "Dock", layer 18, the main display's frame
//   Launchpad             owner "Dock", layer 27, named "Launchpad"
//   Dashboard             owner "Dock", a background at layer -2147483624
//                         named "dbgrid.png" and a widget at layer 19 named
//                         "Calculator.wdgt/"
//   Notification Center   owner the Notification Center application's name,
//                         layer -2147483626
// All on screen on every Space. Modes are independent of each other: tests
// may show several at once.
//
// Leaving takes the mode's leaving latency on the clock (0 by default: at
// once); a mode set to never leave keeps its windows whatever is asked. The
// windows go when the window list is next read after the latency has passed,
// so a thread polling the list on the virtual clock sees them go. Shows,
// leave requests and departures are recorded while tests record. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime/Clock.h"

namespace platform {

enum class MissionControlMode : std::uint32_t {
  MissionControl,
  ApplicationWindows,
  ShowDesktop,
  Launchpad,
  Dashboard,
  NotificationCenter,
};

// The window layers of the modes' windows, which is how others tell a shown
// mode from the window list.
inline constexpr std::int64_t kMissionControlLayer = 17;
inline constexpr std::int64_t kShowDesktopLayer = 18;
inline constexpr std::int64_t kDashboardWidgetLayer = 19;
inline constexpr std::int64_t kApplicationWindowsLayer = 21;
inline constexpr std::int64_t kLaunchpadLayer = 27;
inline constexpr std::int64_t kDashboardBackgroundLayer = -2147483624;
inline constexpr std::int64_t kNotificationCenterLayer = -2147483626;

struct MissionControlModeChange {
  enum class Kind { Shown, LeaveRequested, Left };
  MissionControlMode mode = MissionControlMode::MissionControl;
  Kind kind = Kind::Shown;
  AbsoluteTime date = 0;
  friend bool operator==(const MissionControlModeChange&,
                         const MissionControlModeChange&) = default;
};

class Event;
struct WindowInfo;

class MissionControlModes {
 public:
  // The mode's name as a person knows it ("Mission Control", "Launchpad", …).
  static std::string_view displayName(MissionControlMode mode);
  // The mode a listed window belongs to: the Dock's windows by their layer,
  // Notification Center's by its layer; none for other windows.
  static std::optional<MissionControlMode> modeOfWindow(const WindowInfo& window);

  // What the Dock does with a press while a mode covers the screen, as on
  // the desktop it stands for: Escape (no modifiers) leaves Mission Control,
  // application windows, Launchpad and Dashboard; a left click on their
  // background leaves them too. True when the event was taken.
  static bool handleEventWhileShown(const Event& event);

  // Showing a mode that is leaving keeps it (the leave is called off).
  static void show(MissionControlMode mode);
  // Nothing happens for a mode that is not shown or already leaving.
  static void leave(MissionControlMode mode);
  // Leaves a shown mode that is not leaving; otherwise shows it.
  static void toggle(MissionControlMode mode);

  // Whether the mode's windows are in the list.
  static bool isShown(MissionControlMode mode);
  static std::vector<MissionControlMode> shownModes();

  // Knobs: a mode that takes a while to leave, and one that never leaves.
  static void setLeavingLatency(MissionControlMode mode, TimeInterval seconds);
  static void setNeverLeaves(MissionControlMode mode, bool neverLeaves);

  // Takes away the windows of modes whose leaving latency has passed. The
  // window list calls this before it answers.
  static void settle();

  // Test-only.

  // What reached it, kept only while recording is on (platform/core/Recording.h).
  static std::vector<MissionControlModeChange> recordedChangesForTesting();
  static void clearRecordedChangesForTesting();

  // Nothing shown, no knobs, nothing recorded. Runs
  // before every test.
  static void resetForTesting();
};

}  // namespace platform
