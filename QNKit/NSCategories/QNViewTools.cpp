/*
 * Works out the theme state of a view, wires a callback to it, centres it and converts screen
 * points for it. The shorter centring overload and the mouse function only fill in arguments for
 * the longer ones. No result is kept, so callers ask again after the view or its window has
 * changed.
 */
#include "QNKit/NSCategories/QNViewTools.h"

#include <cmath>

#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace QNViewTools {

QNThemeUIState themeUIState(const platform::View& view) {
  QNThemeUIState state = QNThemeUIStateNormal;
  // Pressed replaces Normal, while the later states are added as flags: a highlighted view in a
  // background window is Pressed and Inactive together.
  if (view.respondsToIsHighlighted() && view.isHighlighted()) state = QNThemeUIStatePressed;
  auto window = view.window();
  if (!window || !window->isKeyWindow()) state |= QNThemeUIStateInactive;
  if (view.respondsToIsEnabled() && !view.isEnabled()) state |= QNThemeUIStateDisabled;
  // A view that can answer for itself has the last word, and its no is not overruled by the
  // window's first responder.
  if (view.respondsToIsFirstResponder()) {
    if (view.isFirstResponder()) state |= QNThemeUIStateFirstResponder;
  } else if (window && window->firstResponder().get() == &view) {
    state |= QNThemeUIStateFirstResponder;
  }
  return state;
}

void setActionTargetBlock(platform::View& view, QNBlockAction::ActionBlock block) {
  // The view must already be owned by a shared pointer, so this cannot be called from its
  // constructor.
  QNBlockAction::assignBlockAction(std::move(block), view.shared_from_this());
}

void centerViewInSuperview(platform::View& view, platform::View* container) {
  centerViewInSuperview(view, container, true, true);
}

void centerViewInSuperview(platform::View& view, platform::View* container, bool horizontally,
                           bool vertically) {
  if (!container) container = view.superview();
  if (!container) return;
  platform::Rect frame = view.frame();
  platform::Rect bounds = container->bounds();
  // Halved and floored in single precision.
  if (horizontally) {
    // A view 50 wide in a container 101 wide lands at 25, floored from 25.5. A view wider than its
    // container gets a negative origin.
    frame.origin.x = std::floor(static_cast<float>(bounds.size.width - frame.size.width) * 0.5f);
  }
  if (vertically) {
    frame.origin.y = std::floor(static_cast<float>(bounds.size.height - frame.size.height) * 0.5f);
  }
  view.setFrame(frame);
}

platform::Point convertPointFromScreenCoordinates(const platform::View& view,
                                                  platform::Point point) {
  auto window = view.window();
  if (!window) return view.convertPointFromView({0, 0}, nullptr);
  // The window converts rectangles, so the point travels as the origin of an empty one.
  platform::Rect inWindow = window->convertRectFromScreen(platform::Rect{point, {0, 0}});
  return view.convertPointFromView(inWindow.origin, nullptr);
}

platform::Point currentMousePositionRelativeToView(const platform::View& view) {
  return convertPointFromScreenCoordinates(view, platform::UIEvent::mouseLocation());
}

}  // namespace QNViewTools
