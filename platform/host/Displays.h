// The simulated desktop's displays and pointer.
//
// Display frames are in global display coordinates: points, origin at the
// top-left corner of the main display, y growing downwards (the coordinates
// event locations use). The windowing layer's screen coordinates put the
// origin at the bottom-left corner of the main display with y growing
// upwards; the helpers below convert. The first display is the main one.
//
// By default one display of 1440x900 points at backing scale 2, the pointer
// in its middle, no buttons pressed. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

// What a display's hardware reports where it reports nothing.
inline constexpr std::uint32_t kDisplayUnknownNumber = 0xFFFFFFFF;

struct Display {
  std::uint32_t displayID = 0;
  Rect frame;  // global display coordinates
  double backingScaleFactor = 1;
  // The display's identity as its hardware reports it; the product name
  // and preferences key are what its service in the device registry holds
  // (empty: none). The main display is the first.
  std::uint32_t vendorNumber = kDisplayUnknownNumber;
  std::uint32_t modelNumber = kDisplayUnknownNumber;
  std::uint32_t serialNumber = kDisplayUnknownNumber;
  bool isBuiltin = false;
  std::uint32_t unitNumber = 0;
  std::string productName = {};
  std::string prefsKey = {};
  friend bool operator==(const Display&, const Display&) = default;
};

class Displays {
 public:
  static std::vector<Display> displays();
  // The same list, shared rather than copied (no allocation), for paths
  // that run on every pointer movement. A later change makes a new list.
  static std::shared_ptr<const std::vector<Display>> displayList();
  // An empty list is refused (the desktop always has a display). The pointer
  // is pulled back onto the new displays, and the application hears of the
  // change (kApplicationDidChangeScreenParametersNotification).
  static void setDisplays(std::vector<Display> displays);
  // The displays go to sleep or wake up; the workspace announces each change.
  static bool displaysAsleep();
  static void setDisplaysAsleep(bool asleep);
  static Display mainDisplay();

  // Between global display coordinates and screen coordinates (flipped
  // about the main display's height).
  static Point screenPointFromGlobal(Point global);
  static Point globalPointFromScreen(Point screen);
  static Rect screenFrame(const Display& display);

  // The display whose frame holds the global point (minimum edges inside,
  // maximum edges outside); the first one when several do, none otherwise.
  static std::optional<Display> displayContainingPoint(Point global);
  // The point itself when on a display, otherwise the nearest point on the
  // nearest display.
  static Point clampToDisplays(Point global);

  static Point pointerLocation();
  // Moves the pointer, clamped to the displays.
  static void setPointerLocation(Point global);

  // Bit n set while button n is held (0 left, 1 right, 2 middle, ...).
  static std::uint32_t pressedMouseButtons();
  static void setMouseButtonPressed(int button, bool pressed);

  // The user's settings, in seconds.
  static double doubleClickInterval();
  static void setDoubleClickInterval(double seconds);
  static double keyRepeatDelay();
  static void setKeyRepeatDelay(double seconds);
  static double keyRepeatInterval();
  static void setKeyRepeatInterval(double seconds);

  // Test-only.

  // Back to the default desktop. Runs before every test.
  static void resetForTesting();
};

}  // namespace platform
