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
#include "platform/graphics/Geometry.h"

namespace platform {

class Menu;
class StatusItem;

// A pop-up menu a person is picking from, where it stands (global display
// coordinates, top-left origin) and the item the pointer is over.
struct OpenPopUpMenu {
  std::shared_ptr<Menu> menu;
  Rect frame;
  std::optional<std::size_t> highlightedIndex;
};

// What only the screen's front end knows: the status menu it holds open,
// or the pop-up menu a person is picking from.
struct ScreenOverlay {
  std::shared_ptr<StatusItem> openStatusItem;  // its menu is shown below it
  std::optional<std::size_t> highlightedMenuIndex;
  std::optional<OpenPopUpMenu> popUpMenu;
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
  // Where a pop-up menu stands next to `anchor` (global display
  // coordinates): below it, at least as wide, kept on the main display.
  static Rect popUpMenuFrame(const Menu& menu, Rect anchor);
  // The item of a menu shown in `frame` under a point; none for a separator
  // or outside.
  static std::optional<std::size_t> menuItemIndexAtPoint(const Menu& menu, Rect frame,
                                                         Point global);
  // The status item's place in the menu bar (global display coordinates).
  static std::optional<Rect> statusItemFrame(const StatusItem& item);
};

}  // namespace platform
