/*
 * Turns the host's displays into Screen objects, built anew on each call to screens(). Two lookups
 * of one display therefore give different objects, and screens are compared by displayID, as
 * visibleFrame does. mainScreen and screenForRect choose from such fresh lists.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

#include "platform/graphics/Geometry.h"
#include "platform/host/Displays.h"

namespace platform {

namespace {
constexpr double kMenuBarHeight = 22;
}  // namespace

Screen::Screen(std::uint32_t displayID, Rect frame, double backingScaleFactor)
    : displayID_(displayID), frame_(frame), backingScaleFactor_(backingScaleFactor) {}

std::vector<std::shared_ptr<Screen>> Screen::screens() {
  std::vector<std::shared_ptr<Screen>> result;
  for (const Display& display : Displays::displays()) {
    result.push_back(std::make_shared<Screen>(display.displayID, Displays::screenFrame(display),
                                              display.backingScaleFactor));
  }
  return result;
}

std::shared_ptr<Screen> Screen::mainScreen() {
  auto all = screens();
  // Null when the host has no displays, and so screenForRect can return null too.
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<Screen> Screen::screenForRect(const Rect& rect) {
  std::shared_ptr<Screen> best;
  double bestArea = 0;
  for (const auto& screen : screens()) {
    auto overlap = rectIntersection(rect, screen->frame());
    double area = overlap ? overlap->size.width * overlap->size.height : 0;
    // The strict comparison lets the earlier screen win a tie and keeps a mere touching edge, area
    // 0, from counting.
    if (area > bestArea) best = screen, bestArea = area;
  }
  return best ? best : mainScreen();
}

Dictionary Screen::deviceDescription() const {
  // A scale of 2 gives 144.
  const double dpi = 72 * backingScaleFactor_;
  return Dictionary{
      {Value("NSScreenNumber"), Value(static_cast<std::uint64_t>(displayID_))},
      {Value("NSDeviceSize"), Value(frame_.size)},
      {Value("NSDeviceResolution"), Value(Size{dpi, dpi})},
      {Value("NSDeviceIsScreen"), Value("YES")},
      {Value("NSDeviceBitsPerSample"), Value(static_cast<std::int64_t>(8))},
      {Value("NSDeviceColorSpaceName"), Value("NSCalibratedRGBColorSpace")},
  };
}

Rect Screen::visibleFrame() const {
  Rect visible = frame_;
  if (mainScreen() && mainScreen()->displayID() == displayID_)
    visible.size.height -= kMenuBarHeight;
  return visible;
}

}  // namespace platform
