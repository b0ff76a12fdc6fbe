/*
 * Paints the simulated screen into one bitmap and works out where menus and status items lie on
 * it. render calls the draw functions from back to front, so their order is the stacking order.
 * They keep no state between pictures: displays, Spaces, windows and menus are asked afresh. Two
 * coordinate systems meet here: drawing uses the picture's, with y growing upward, while the
 * public geometry methods return global ones, with y growing downward. Drawing a menu and finding
 * the item under a point walk the items separately with the same heights and padding, so a change
 * to one needs the same change in the other.
 */
#include "platform/screen/ScreenCompositor.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/host/Displays.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/host/WindowList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/StatusBarButton.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

// The blank band above a menu's first item and below its last. menuHeight, drawMenuInFrame and
// menuItemIndexAtPoint must agree on it, or clicks land beside the rows shown.
constexpr double kMenuPadding = 4;
constexpr double kSpaceIndicatorBox = 16;

// One colour pair per Space, so a switch shows at a glance.
struct DesktopColors {
  // Red, green and blue parts, from 0 to 1.
  double top[3];
  double bottom[3];
};
// The Space's index is taken modulo the number of entries, so with five pairs the sixth Space
// (index 5) is blue again.
constexpr DesktopColors kDesktopColors[] = {
    {{0.20, 0.38, 0.62}, {0.06, 0.14, 0.30}},  // blue
    {{0.30, 0.55, 0.35}, {0.08, 0.22, 0.12}},  // green
    {{0.62, 0.34, 0.22}, {0.28, 0.10, 0.08}},  // rust
    {{0.45, 0.30, 0.60}, {0.15, 0.08, 0.28}},  // violet
    {{0.55, 0.50, 0.25}, {0.25, 0.20, 0.08}},  // olive
};

Value textAttributes(std::shared_ptr<Font> font, std::shared_ptr<Color> color) {
  return Value::dictionary({{kFontAttributeName, Value(std::move(font))},
                            {kForegroundColorAttributeName, Value(std::move(color))}});
}

// The main display's height, which turns global (top-left) coordinates into
// the picture's (bottom-left).
double screenHeight() { return Displays::mainDisplay().frame.size.height; }

// The height is subtracted too because the origin moves from the top-left corner to the
// bottom-left: on a screen 800 high, a rectangle at y 100 and 50 high gets y 800 - 100 - 50 = 650.
Rect globalToPicture(const Rect& global) {
  return {{global.origin.x, screenHeight() - global.origin.y - global.size.height}, global.size};
}

// The number in the label is the position among the Spaces of both kinds, so a full-screen Space
// at index 2 reads "Full-screen Space 3" and a desktop after it "Desktop 4".
void drawDesktop(GraphicsContext& context, Size size) {
  const std::size_t index = Spaces::currentSpaceIndex();
  const Space space = Spaces::currentSpace();
  const DesktopColors& colors = kDesktopColors[index % std::size(kDesktopColors)];
  auto gradient =
      Gradient::make(Color::calibratedRGB(colors.top[0], colors.top[1], colors.top[2]),
                     Color::calibratedRGB(colors.bottom[0], colors.bottom[1], colors.bottom[2]));
  context.drawGradientInRect(*gradient, {{0, 0}, size}, 270);
  const std::string label = space.kind == Space::Kind::FullScreen
                                ? "Full-screen Space " + std::to_string(index + 1)
                                : "Desktop " + std::to_string(index + 1);
  const Value attributes = textAttributes(Font::boldSystemFontOfSize(28), Color::white(1, 0.35));
  const Size textSize = StringDrawing::sizeWithAttributes(label, attributes);
  StringDrawing::drawAtPoint(label, {(size.width - textSize.width) / 2, 60}, attributes);
}

// Declared ahead because drawModeTitle draws the same windows a second time, as a mask.
void drawOwnWindows(GraphicsContext& context);

// A system mode's title in the middle of the screen, left out wherever the
// program's windows cover the screen: drawn first, it would show through
// their translucent parts (the Gesture Puck's labels) as if laid over them.
void drawModeTitle(GraphicsContext& context, const std::string& title, const Rect& frame) {
  const Value attributes = textAttributes(Font::boldSystemFontOfSize(24), Color::whiteColor());
  const Size textSize = StringDrawing::sizeWithAttributes(title, attributes);
  // Rounded up so that a fractional last column or row of the text still fits: a width of 100.3
  // needs 101 pixels.
  const int width = int(std::ceil(textSize.width)), height = int(std::ceil(textSize.height));
  if (width <= 0 || height <= 0) return;
  // Whole coordinates make a text pixel coincide with exactly one pixel of the cover, which the
  // lookup below depends on. The text's lower edge, not its centre, stands on the frame's middle
  // line.
  const Point origin{std::floor(frame.origin.x + (frame.size.width - textSize.width) / 2),
                     std::floor(frame.origin.y + frame.size.height / 2)};
  // The text gets a bitmap of its own so that single pixels can be erased before it reaches the
  // picture.
  auto text = GraphicsContext::bitmapContext({double(width), double(height)});
  {
    // StringDrawing takes no context and draws into the current one. The braces end this scope
    // early, so that later text goes to the picture again.
    GraphicsContext::Scope scope(text);
    StringDrawing::drawAtPoint(title, {0, 0}, attributes);
  }
  const Size screen = Displays::mainDisplay().frame.size;
  // Holds nothing but the program's windows, so a pixel with any alpha marks a place they cover.
  // Their shadows count as cover as well.
  auto covered = GraphicsContext::bitmapContext(screen);
  {
    GraphicsContext::Scope scope(covered);
    drawOwnWindows(*covered);
  }
  auto glyphs = text->bitmap();
  const auto cover = covered->bitmap();
  const int screenRows = cover->pixelsHigh();
  // Converts a text row into a cover row: with 800 screen rows, origin.y 400 and height 30, row 0
  // maps to 799 - 429 = 370 and row 29 to 399.
  for (int row = 0; row < height; ++row) {
    // Rows run from the top; the picture's y from the bottom.
    const int coverRow = screenRows - 1 - (int(origin.y) + height - 1 - row);
    // Text reaching past the main display has no cover pixel to ask, so it is left as drawn.
    if (coverRow < 0 || coverRow >= screenRows) continue;
    for (int column = 0; column < width; ++column) {
      const int coverColumn = int(origin.x) + column;
      if (coverColumn < 0 || coverColumn >= cover->pixelsWide()) continue;
      // Index 3 is alpha. Even a faint cover erases the text pixel entirely; nothing is blended.
      if (cover->colorAt(coverColumn, coverRow)[3] > 0)
        glyphs->setColorAt(column, row, {0, 0, 0, 0});
    }
  }
  context.drawBitmap(*glyphs, {{0, 0}, {double(width), double(height)}},
                     {origin, {double(width), double(height)}}, CompositingOperation::SourceOver, 1,
                     true);
}

// Other applications' windows and the system's overlays, back to front.
void drawListedWindows(GraphicsContext& context) {
  const std::int32_t ownPid = ::getpid();
  auto windows = WindowList::copyWindowInfo(WindowListOption::OnScreenOnly);
  std::reverse(windows.begin(), windows.end());
  const Rect screen = Displays::mainDisplay().frame;
  for (const WindowInfo& info : windows) {
    if (info.ownerProcessIdentifier == ownPid) continue;  // drawn from our own windows
    const Rect frame = globalToPicture(info.bounds);
    // A mode's window is labelled with the mode, not with its owner, the Dock.
    const auto mode = MissionControlModes::modeOfWindow(info);
    const std::string title = mode        ? std::string(MissionControlModes::displayName(*mode))
                              : info.name ? *info.name
                                          : info.ownerName;
    // Size alone decides, not position or `mode`: on a 1440 by 900 display a 1440 by 900 window
    // becomes a dark veil with a title, while one of 1440 by 878 gets a body and a title bar.
    const bool coversScreen = info.bounds.size.width >= screen.size.width &&
                              info.bounds.size.height >= screen.size.height;
    if (coversScreen) {
      // A system mode over everything (Mission Control, Launchpad, ...).
      context.setFillColor(*Color::calibratedWhite(0.05, 0.55));
      context.fillRect(frame);
      drawModeTitle(context, title, frame);
      continue;
    }
    // The saved state confines the shadow to the window's body; without the restore, the title bar
    // and its text would cast shadows too.
    context.saveGraphicsState();
    context.setShadow(Shadow(Color::calibratedWhite(0, 0.4), 8, {0, -3}));
    context.setFillColor(*Color::calibratedWhite(0.97));
    context.fillPath(*BezierPath::roundedRect(frame, 5, 5));
    context.restoreGraphicsState();
    // In picture coordinates maxY is the upper edge, so the bar occupies the top 22 points of the
    // window.
    const Rect titleBar{{frame.origin.x, maxY(frame) - 22}, {frame.size.width, 22}};
    context.setFillColor(*Color::calibratedWhite(0.88));
    context.fillRect(titleBar);
    const Value attributes = textAttributes(Font::systemFontOfSize(12), Color::blackColor());
    StringDrawing::drawInRect(
        title, {{titleBar.origin.x + 60, titleBar.origin.y + 4}, {titleBar.size.width - 70, 16}},
        attributes);
  }
}

// The program's windows and panels on the current Space, back to front (the
// status bar's own strip is drawn with the menu bar).
void drawOwnWindows(GraphicsContext& context) {
  // Runs once for the picture and again for each mode title's mask, so it must draw only into
  // `context` and change nothing in the windows.
  auto windows = Window::orderedVisibleWindows();
  std::reverse(windows.begin(), windows.end());
  auto bar = StatusBar::systemStatusBar()->window();
  for (const auto& window : windows) {
    if (window == bar || window->alphaValue() <= 0 || !window->isOnActiveSpace()) continue;
    auto frameView = window->frameView();
    if (!frameView) continue;
    auto bitmap = frameView->renderToBitmap(1);
    if (!bitmap) continue;
    // Already counted from the bottom of the screen, unlike a listed window's bounds, so it does
    // not go through globalToPicture.
    const Rect frame = window->frame();
    const Rect pixels{{0, 0}, {double(bitmap->pixelsWide()), double(bitmap->pixelsHigh())}};
    context.saveGraphicsState();
    if (window->hasShadow() && window->isOpaque())
      context.setShadow(Shadow(Color::calibratedWhite(0, 0.35), 12, {0, -4}));
    // The background, when there is one, casts the shadow, which is then cleared so that the
    // view's bitmap does not cast a second. Without a background the bitmap casts it. The two
    // alphas multiply: a background of 0.8 in a window of 0.5 is filled at 0.4.
    if (const auto& background = window->backgroundColor()) {
      context.setFillColor(*background->colorWithAlphaComponent(background->alphaComponent() *
                                                                window->alphaValue()));
      context.fillRect(frame);
      context.clearShadow();
    }
    context.drawBitmap(*bitmap, pixels, frame, CompositingOperation::SourceOver,
                       window->alphaValue(), true);
    // Also drops a shadow still set for a window without a background, before the next window is
    // drawn.
    context.restoreGraphicsState();
  }
}

void drawSpaceIndicator(GraphicsContext& context, Size size) {
  const auto spaces = Spaces::spaces();
  const std::size_t current = Spaces::currentSpaceIndex();
  const double gap = 4;
  // One gap fewer than boxes: three Spaces take 3 * 16 + 2 * 4 = 56 points, so on a screen 1440
  // wide the row starts at x 692.
  const double total = spaces.size() * kSpaceIndicatorBox + (spaces.size() - 1) * gap;
  double x = (size.width - total) / 2;
  // Three points above the bar's lower edge; with a box of 16 in a bar of 22, three remain above
  // it.
  const double y = size.height - ScreenCompositor::kMenuBarHeight + 3;
  for (std::size_t i = 0; i < spaces.size(); ++i) {
    const Rect box{{x, y}, {kSpaceIndicatorBox, kSpaceIndicatorBox}};
    const bool isCurrent = i == current;
    context.setFillColor(*Color::calibratedWhite(isCurrent ? 0.15 : 0.6, isCurrent ? 1 : 0.5));
    context.fillPath(*BezierPath::roundedRect(box, 3, 3));
    const std::string number = std::to_string(i + 1);
    const Value attributes = textAttributes(Font::boldSystemFontOfSize(10), Color::whiteColor());
    const Size textSize = StringDrawing::sizeWithAttributes(number, attributes);
    StringDrawing::drawAtPoint(number, {x + (kSpaceIndicatorBox - textSize.width) / 2, y + 2},
                               attributes);
    x += kSpaceIndicatorBox + gap;
  }
}

// The strip is slightly translucent, so windows reaching under it shimmer through. The front
// process's name is left out when there is no such process or it has no name.
void drawMenuBar(GraphicsContext& context, Size size) {
  const Rect bar{{0, size.height - ScreenCompositor::kMenuBarHeight},
                 {size.width, ScreenCompositor::kMenuBarHeight}};
  context.setFillColor(*Color::calibratedWhite(0.93, 0.85));
  context.fillRect(bar);
  if (auto front = ProcessWorld::frontProcess()) {
    if (auto name = ProcessWorld::processName(*front)) {
      const Value attributes = textAttributes(Font::boldSystemFontOfSize(13), Color::blackColor());
      StringDrawing::drawAtPoint(*name, {18, bar.origin.y + 3}, attributes);
    }
  }
  drawSpaceIndicator(context, size);
  // The status items come from the status bar's own window, which drawOwnWindows skips; it goes on
  // after the strip, which would otherwise tint it.
  if (auto window = StatusBar::systemStatusBar()->window()) {
    if (auto frameView = window->frameView()) {
      auto bitmap = frameView->renderToBitmap(1);
      const Rect pixels{{0, 0}, {double(bitmap->pixelsWide()), double(bitmap->pixelsHigh())}};
      context.drawBitmap(*bitmap, pixels, window->frame(), CompositingOperation::SourceOver, 1,
                         true);
    }
  }
}

void drawMenuInFrame(GraphicsContext& context, const Menu& menu, Rect globalFrame,
                     std::optional<std::size_t> highlightedIndex) {
  const Rect frame = globalToPicture(globalFrame);
  context.saveGraphicsState();
  context.setShadow(Shadow(Color::calibratedWhite(0, 0.35), 10, {0, -4}));
  context.setFillColor(*Color::calibratedWhite(0.97, 0.98));
  context.fillPath(*BezierPath::roundedRect(frame, 5, 5));
  context.restoreGraphicsState();
  // `top` is the upper edge of what is still free and moves down by subtraction. With the frame's
  // upper edge at 600 it starts at 596, and a first item fills 574 to 596.
  double top = maxY(frame) - kMenuPadding;
  const auto items = menu.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& entry = items[i];
    if (entry->isSeparatorItem()) {
      // Subtracted before drawing because a rectangle's origin is its lower edge; the line then
      // lies halfway up the separator's band.
      top -= ScreenCompositor::kMenuSeparatorHeight;
      context.setFillColor(*Color::calibratedWhite(0.82));
      context.fillRect({{frame.origin.x + 1, top + ScreenCompositor::kMenuSeparatorHeight / 2},
                        {frame.size.width - 2, 1}});
      continue;
    }
    top -= ScreenCompositor::kMenuItemHeight;
    const Rect row{{frame.origin.x, top}, {frame.size.width, ScreenCompositor::kMenuItemHeight}};
    // An empty optional equals no index, so nothing is highlighted then. A disabled item stays
    // plain even when its index is passed, which can happen because menuItemIndexAtPoint returns
    // disabled items as well.
    const bool highlighted = highlightedIndex == i && entry->isEnabled();
    if (highlighted) {
      context.setFillColor(*Color::calibratedRGB(0.20, 0.45, 0.90));
      context.fillRect(row);
    }
    const auto color = highlighted          ? Color::whiteColor()
                       : entry->isEnabled() ? Color::blackColor()
                                            : Color::calibratedWhite(0.6);
    const Value attributes = textAttributes(Font::menuFontOfSize(14), color);
    // The check mark goes into the left margin; titles start at 20 with or without it, so they
    // stay aligned.
    if (entry->state() == MenuItemState::On)
      StringDrawing::drawAtPoint("\u2713", {row.origin.x + 5, row.origin.y + 3}, attributes);
    StringDrawing::drawAtPoint(entry->title(), {row.origin.x + 20, row.origin.y + 3}, attributes);
  }
}

// The two menus are independent: if both are present, the status menu is painted over the pop-up.
// The pop-up brings its own frame, while the status menu's is computed from its item.
void drawMenu(GraphicsContext& context, const ScreenOverlay& overlay) {
  if (overlay.popUpMenu && overlay.popUpMenu->menu) {
    drawMenuInFrame(context, *overlay.popUpMenu->menu, overlay.popUpMenu->frame,
                    overlay.popUpMenu->highlightedIndex);
  }
  const auto& item = overlay.openStatusItem;
  auto menu = item ? item->menu() : nullptr;
  if (!menu) return;
  drawMenuInFrame(context, *menu, ScreenCompositor::menuFrame(*item), overlay.highlightedMenuIndex);
}

void drawPointer(GraphicsContext& context) {
  const Point global = Displays::pointerLocation();
  // The arrow's tip is the exact pointer location. A point has no height, so flipping y is enough,
  // and the negative offsets below lead down the screen.
  const Point at{global.x, screenHeight() - global.y};
  auto arrow = BezierPath::make();
  arrow->moveTo(at);
  arrow->lineTo({at.x, at.y - 17});
  arrow->lineTo({at.x + 4.5, at.y - 13});
  arrow->lineTo({at.x + 8, at.y - 20});
  arrow->lineTo({at.x + 10.5, at.y - 19});
  arrow->lineTo({at.x + 7, at.y - 12});
  arrow->lineTo({at.x + 12, at.y - 12});
  arrow->closePath();
  context.setFillColor(*Color::blackColor());
  context.fillPath(*arrow);
  // The white outline keeps the black arrow visible on dark ground; stroked after the fill, it is
  // not covered by it.
  context.setStrokeColor(*Color::whiteColor());
  context.setLineWidth(1);
  context.strokePath(*arrow);
}

// Three items and a separator make 8 + 3 * 22 + 12 = 86; an empty menu is 8 high, its padding
// alone.
double menuHeight(const Menu& menu) {
  double height = 2 * kMenuPadding;
  for (const auto& entry : menu.items())
    height += entry->isSeparatorItem() ? ScreenCompositor::kMenuSeparatorHeight
                                       : ScreenCompositor::kMenuItemHeight;
  return height;
}

}  // namespace

std::shared_ptr<BitmapImageRep> ScreenCompositor::render(const ScreenOverlay& overlay) {
  const Size size = Displays::mainDisplay().frame.size;
  auto context = GraphicsContext::bitmapContext(size, 1, false);
  // Must be in place before the first layer, since the text in the layers goes to the current
  // context rather than to the one passed along.
  GraphicsContext::Scope scope(context);
  drawDesktop(*context, size);
  drawListedWindows(*context);
  drawOwnWindows(*context);
  drawMenuBar(*context, size);
  drawMenu(*context, overlay);
  if (overlay.showsPointer) drawPointer(*context);
  return context->bitmap();
}

// False both when there is no bitmap and when the PNG could not be written.
bool ScreenCompositor::writeScreenshot(const std::filesystem::path& path,
                                       const ScreenOverlay& overlay) {
  auto bitmap = render(overlay);
  return bitmap && bitmap->writePNG(path.string());
}

// Adds the button's place inside the bar's window to the window's own origin. Without a bar window
// or a button there is no place to report.
std::optional<Rect> ScreenCompositor::statusItemFrame(const StatusItem& item) {
  auto window = StatusBar::systemStatusBar()->window();
  if (!window || !item.button()) return std::nullopt;
  const Rect inBar = item.button()->frame();
  const Rect screen{
      {window->frame().origin.x + inBar.origin.x, window->frame().origin.y + inBar.origin.y},
      inBar.size};
  // The upper edge is converted, not the origin, because a global rectangle starts at its top-left
  // corner.
  return Rect{Displays::globalPointFromScreen({screen.origin.x, maxY(screen)}), screen.size};
}

Rect ScreenCompositor::menuFrame(const StatusItem& item) {
  const auto itemFrame = statusItemFrame(item);
  auto menu = item.menu();
  const double height = menu ? menuHeight(*menu) : 0;
  const double screenWidth = Displays::mainDisplay().frame.size.width;
  // Shifts the menu left when it would pass the right edge: on a screen 1440 wide, an item at 1300
  // gets its menu at 1440 - 220 = 1220. An item without a frame gets x 0.
  const double x = std::min(itemFrame ? itemFrame->origin.x : 0.0, screenWidth - kMenuWidth);
  return {{x, kMenuBarHeight}, {kMenuWidth, height}};
}

std::optional<std::size_t> ScreenCompositor::menuItemIndexAtPoint(const StatusItem& item,
                                                                  Point global) {
  auto menu = item.menu();
  if (!menu) return std::nullopt;
  // Uses the same frame as drawMenu, so the hit matches what is shown.
  return menuItemIndexAtPoint(*menu, menuFrame(item), global);
}

// Works in global coordinates, so `top` grows downward here, opposite to drawMenuInFrame. The
// padding bands belong to no item.
std::optional<std::size_t> ScreenCompositor::menuItemIndexAtPoint(const Menu& menu, Rect frame,
                                                                  Point global) {
  if (!pointInRect(global, frame)) return std::nullopt;
  double top = frame.origin.y + kMenuPadding;
  const auto items = menu.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double height = items[i]->isSeparatorItem() ? kMenuSeparatorHeight : kMenuItemHeight;
    // The lower bound counts and the upper does not, so neighbouring rows never both match: in a
    // frame at y 22 a first item takes 26 up to but not including 48, and 48 belongs to the next
    // entry.
    if (global.y >= top && global.y < top + height)
      return items[i]->isSeparatorItem() ? std::nullopt : std::optional<std::size_t>(i);
    top += height;
  }
  return std::nullopt;
}

Rect ScreenCompositor::popUpMenuFrame(const Menu& menu, Rect anchor) {
  const Size screen = Displays::mainDisplay().frame.size;
  const double width = std::min(std::max(anchor.size.width, 120.0), screen.width);
  // Capped to the room below the menu bar, however many items there are.
  const double height = std::min(menuHeight(menu), screen.height - kMenuBarHeight);
  double y = maxY(anchor);
  // Moves the menu above the anchor when it does not fit below, but not over the menu bar. On a
  // screen 900 high, an anchor at 850 and 20 high with a menu of 100 would end at 970, so y
  // becomes 850 - 100 = 750.
  if (y + height > screen.height) y = std::max(kMenuBarHeight, anchor.origin.y - height);
  // std::clamp needs an upper bound no smaller than the lower; limiting the width to the screen's
  // above ensures that.
  const double x = std::clamp(anchor.origin.x, 0.0, screen.width - width);
  return {{x, y}, {width, height}};
}

}  // namespace platform
