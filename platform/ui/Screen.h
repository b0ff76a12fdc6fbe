// Screens: the simulated host's displays seen by the windowing layer, with
// frames in screen coordinates (origin at the bottom left of the main
// screen, y up), their backing scale factor and their device description,
// whose "NSScreenNumber" is the display's identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class Screen : public Object {
 public:
  Screen(std::uint32_t displayID, Rect frame, double backingScaleFactor);

  // In the host's display order; the first is the main screen.
  static std::vector<std::shared_ptr<Screen>> screens();
  static std::shared_ptr<Screen> mainScreen();
  // The screen that holds most of the rect; the main screen when none does.
  static std::shared_ptr<Screen> screenForRect(const Rect& rect);

  std::uint32_t displayID() const { return displayID_; }
  Rect frame() const { return frame_; }
  // The frame less the menu bar (22 points) on the main screen.
  Rect visibleFrame() const;
  double backingScaleFactor() const { return backingScaleFactor_; }
  // "NSScreenNumber" (the display identifier), "NSDeviceSize",
  // "NSDeviceResolution" (72 dots per point times the scale),
  // "NSDeviceIsScreen", "NSDeviceBitsPerSample", "NSDeviceColorSpaceName".
  Dictionary deviceDescription() const;

 private:
  std::uint32_t displayID_;
  Rect frame_;
  double backingScaleFactor_;
};

}  // namespace platform
