// The whole simulated screen in one picture, as a person at the simulated
// desktop would see it: the current Space's desktop picture, the other
// applications' windows and the system's overlays from the window server's
// list, the program's own windows and panels (the Navigator, the puck, the
// preferences), the menu bar with the status items and a Space indicator,
// an open status menu, and the pointer. Drawn through the graphics core at
// one pixel per point of the main display; a screenshot is this picture as
// PNG. Main thread (it renders the program's views).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"

namespace platform {

class Menu;
class StatusItem;

// What only the screen's front end knows: the status menu it holds open.
struct ScreenOverlay {
  std::shared_ptr<StatusItem> openStatusItem;  // its menu is shown below it
  std::optional<std::size_t> highlightedMenuIndex;
  bool showsPointer = true;
};

class ScreenCompositor {
 public:
  // Geometry of an open status menu (global display coordinates).
  static constexpr double kMenuItemHeight = 22;
  static constexpr double kMenuSeparatorHeight = 12;
  static constexpr double kMenuWidth = 220;
  static constexpr double kMenuBarHeight = 22;

  // The main display, 1 pixel per point.
  static std::shared_ptr<BitmapImageRep> render(const ScreenOverlay& overlay = {});
  static bool writeScreenshot(const std::filesystem::path& path, const ScreenOverlay& overlay = {});

  // Where an open menu of the status item lies and which item a point hits
  // (global display coordinates); none for a separator or outside.
  static Rect menuFrame(const StatusItem& item);
  static std::optional<std::size_t> menuItemIndexAtPoint(const StatusItem& item, Point global);
  // The status item's place in the menu bar (global display coordinates).
  static std::optional<Rect> statusItemFrame(const StatusItem& item);
};

}  // namespace platform
