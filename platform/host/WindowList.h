// The window server's list of windows on the simulated desktop.
//
// Windows are registered by whoever owns them (applications in tests, the
// Dock's Mission Control modes, the program's own windows and panels, which
// keep their entries current themselves: platform/ui/Window). A window lives on
// one Space or on every Space; it is on screen while it is shown and its
// Space is the current one. The list runs front to back: higher layers first,
// and within a layer the most recently added window first. Window numbers
// start at 1 and are never reused until reset; a reserved number is not
// reused while it is reserved. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

enum class WindowListOption : std::uint32_t { All = 0, OnScreenOnly = 1 };

// What a window's owner registers.
struct WindowDescription {
  std::int32_t ownerProcessIdentifier = 0;
  std::string ownerName;
  std::optional<std::string> name;  // windows may have none
  std::int64_t layer = 0;
  Rect bounds;  // global display coordinates
  // The Space the window lives on; none for a window on every Space.
  std::optional<std::uint64_t> spaceID;
  bool shown = true;
};

// One entry of the window server's answer.
struct WindowInfo {
  std::uint32_t windowNumber = 0;
  std::int32_t ownerProcessIdentifier = 0;
  std::string ownerName;
  std::optional<std::string> name;
  std::int64_t layer = 0;
  Rect bounds;
  bool onScreen = false;
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

class WindowList {
 public:
  // Answers the new window's number.
  static std::uint32_t addWindow(WindowDescription description);
  // A number from the same count for a window its owner registers later
  // with setWindow. It stays taken, even across resets, until released.
  static std::uint32_t reserveWindowNumber();
  // Removes the window's entry and gives its number back.
  static void releaseWindowNumber(std::uint32_t windowNumber);
  // Replaces the description of the window's entry; with `toFront` the
  // entry moves in front of its layer, and is made when there is none.
  static void setWindow(std::uint32_t windowNumber, WindowDescription description, bool toFront);
  // False when no such window exists.
  static bool removeWindow(std::uint32_t windowNumber);
  static bool setWindowShown(std::uint32_t windowNumber, bool shown);
  // Removes every window of the process (it quit); answers how many.
  static std::size_t removeWindowsOfProcess(std::int32_t ownerProcessIdentifier);

  // The list, front to back; with OnScreenOnly only the windows on screen.
  static std::vector<WindowInfo> copyWindowInfo(WindowListOption option);
  static std::optional<WindowInfo> windowInfo(std::uint32_t windowNumber);
  // The owner of the front-most window on screen whose bounds hold the global
  // point (minimum edges inside, maximum edges outside); where the window
  // server sends pointer events. None over the bare desktop.
  static std::optional<std::int32_t> ownerOfWindowAtPoint(Point global);

  // Test-only.

  // No windows. Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
