/*
 * Swaps a window's own close, minimise and zoom buttons for a second set that lives in this view.
 * A move into a window hides the old set, makes the new one and asks for layout; a move out undoes
 * both. Layout and intrinsic size work from the same gap and button sizes, so they have to change
 * together. The hover flag, set by tracking events and whenever the tracking area is rebuilt, is
 * what the buttons read through mouseInGroup.
 */
#include "QNKit/controls/QNWindowButtonsView.h"

#include <cmath>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/controls/QNHoverTracking.h"
#include "platform/ui/Window.h"

using platform::Button;
using platform::Size;
using platform::WindowButtonKind;

namespace {

// A missing button counts as zero by zero, though intrinsicContentSize still adds both gaps.
Size sizeOf(const std::shared_ptr<Button>& button) {
  return button ? button->bounds().size : Size{};
}

// Dropping the reference after unhiding makes a second call do nothing.
void showAgain(std::shared_ptr<Button>& button) {
  if (button) button->setHidden(false);
  button.reset();
}

}  // namespace

void QNWindowButtonsView::changedArrangement() {
  invalidateIntrinsicContentSize();
  setNeedsLayout(true);
}

void QNWindowButtonsView::setOrientation(unsigned orientation) {
  orientation_ = orientation;
  changedArrangement();
}

void QNWindowButtonsView::setButtonSpacing(double spacing) {
  spacing_ = spacing;
  changedArrangement();
}

double QNWindowButtonsView::buttonSpacing() const {
  if (spacing_ != 0) return spacing_;
  return orientation_ == kVertical ? 4 : 6;
}

void QNWindowButtonsView::setIsHovered(bool hovered) {
  hovered_ = hovered;
  // The flag is stored first because the buttons ask mouseInGroup for it.
  for (const auto& subview : subviews()) subview->setNeedsDisplay(true);
}

Size QNWindowButtonsView::intrinsicContentSize() const {
  const double s = buttonSpacing();
  const Size c = sizeOf(close_), m = sizeOf(minimize_), z = sizeOf(zoom_);
  if (orientation_ == kVertical) return {c.width, c.height + m.height + z.height + 2 * s};
  // Three buttons 14 wide at the default gap of 6 give 42 + 12 = 54; the height is the close
  // button's alone.
  return {c.width + m.width + z.width + 2 * s, c.height};
}

void QNWindowButtonsView::layout() {
  const double s = buttonSpacing();
  const Size c = sizeOf(close_), m = sizeOf(minimize_), z = sizeOf(zoom_);
  const Size b = bounds().size;
  if (close_ && minimize_ && zoom_) {
    if (orientation_ == kHorizontal) {
      // Rounded down to a whole coordinate: a height of 25 and a button of 14 give floor(5.5) = 5.
      const double y = std::floor((b.height - c.height) / 2);
      close_->setFrameOrigin({0, y});
      minimize_->setFrameOrigin({c.width + s, y});
      zoom_->setFrameOrigin({minimize_->frame().origin.x + m.width + s, y});
    } else if (orientation_ == kVertical) {
      const double x = std::floor((b.width - c.width) / 2);
      // Placed by rising y from zoom to close: buttons 14 high with the default gap of 4 start at
      // 0, 18 and 36.
      zoom_->setFrameOrigin({x, 0});
      minimize_->setFrameOrigin({x, z.height + s});
      close_->setFrameOrigin({x, minimize_->frame().origin.y + m.height + s});
    }
  }
  View::layout();
}

void QNWindowButtonsView::viewWillMoveToWindow(platform::Window* window) {
  View::viewWillMoveToWindow(window);
  if (window == trackingWindow_) return;
  if (trackingWindow_) {
    for (auto* button : {&close_, &minimize_, &zoom_}) {
      if (*button) (*button)->removeFromSuperview();
      button->reset();
    }
    // The old window's buttons are reached through the references kept from it, not through
    // trackingWindow_.
    showAgain(removedClose_);
    showAgain(removedMinimize_);
    showAgain(removedZoom_);
  }
  trackingWindow_ = window;
  if (!window) return;
  if (!keepSystemButtons_) {
    removedClose_ = window->standardWindowButton(WindowButtonKind::Close);
    removedMinimize_ = window->standardWindowButton(WindowButtonKind::Miniaturize);
    removedZoom_ = window->standardWindowButton(WindowButtonKind::Zoom);
    for (const auto& button : {removedClose_, removedMinimize_, removedZoom_}) {
      if (button) button->setHidden(true);
    }
  }
  const auto mask = window->styleMask();
  close_ = platform::Window::standardWindowButtonForStyleMask(WindowButtonKind::Close, mask);
  minimize_ =
      platform::Window::standardWindowButtonForStyleMask(WindowButtonKind::Miniaturize, mask);
  zoom_ = platform::Window::standardWindowButtonForStyleMask(WindowButtonKind::Zoom, mask);
  for (const auto& button : {close_, minimize_, zoom_}) {
    if (button) addSubview(button);
  }
  changedArrangement();
}

void QNWindowButtonsView::updateTrackingAreas() {
  const bool inside = mouseInRect(QNViewTools::currentMousePositionRelativeToView(*this), bounds());
  setIsHovered(inside);
  // The old area has outdated bounds and perhaps the wrong options, which depend on whether the
  // mouse is inside.
  if (hoverArea_) removeTrackingArea(hoverArea_);
  hoverArea_ = std::make_shared<platform::TrackingArea>(
      bounds(), inside ? QNHoverTracking::kInsideOptions : QNHoverTracking::kOutsideOptions,
      std::static_pointer_cast<platform::Responder>(shared_from_this()), platform::Value());
  addTrackingArea(hoverArea_);
  View::updateTrackingAreas();
}

void QNWindowButtonsView::mouseEntered(const platform::UIEvent&) { setIsHovered(true); }
void QNWindowButtonsView::mouseExited(const platform::UIEvent&) { setIsHovered(false); }
