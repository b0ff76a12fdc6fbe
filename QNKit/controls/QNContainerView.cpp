/*
 * Draws a box with a fill, a gradient and a border, lets a callback draw on top, and tracks
 * whether the mouse is over it. Rounded corners with one border width on all sides get a stroked
 * outline; other borders are filled bands. Every hover change goes through setIsHovered, fed by
 * enter and exit events and by each rebuild of the tracking area.
 */
#include "QNKit/controls/QNContainerView.h"

#include <utility>

#include "QNKit/controls/QNHoverTracking.h"
#include "platform/ui/UIEvent.h"

const char* const kQNContainerViewTrackingAreaKey = "kQNContainerViewTrackingAreaKey";

using platform::BezierPath;
using platform::Point;
using platform::Rect;

namespace {

// One non-zero radius is enough to send the drawing down the rounded path.
bool allCornersSquare(const QNCornerRadius& r) {
  return r.topLeft == 0 && r.topRight == 0 && r.bottomLeft == 0 && r.bottomRight == 0;
}

// A corner toward the next one: a tangent arc, or a straight line to a
// square corner.
void appendCorner(BezierPath& path, Point corner, Point toward, double radius) {
  if (radius != 0) {
    path.appendArcFromPoint(corner, toward, radius);
  } else {
    path.lineTo(corner);
  }
}

}  // namespace

QNContainerView::QNContainerView(Rect frame) : View(frame) {}

void QNContainerView::setBackgroundColor(ColorPtr color) {
  backgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void QNContainerView::setBackgroundGradient(std::shared_ptr<const platform::Gradient> gradient) {
  backgroundGradient_ = std::move(gradient);
}

void QNContainerView::setBorderColor(ColorPtr color) {
  borderColor_ = std::move(color);
  setNeedsDisplay(true);
}

void QNContainerView::setBorderWidth(const platform::EdgeInsets& width) {
  if (width == borderWidth_) return;
  borderWidth_ = width;
  setNeedsDisplay(true);
}

void QNContainerView::setCornerRadius(const QNCornerRadius& radius) {
  if (radius == cornerRadius_) return;
  cornerRadius_ = radius;
  setNeedsDisplay(true);
}

void QNContainerView::setDrawRectBlock(DrawRectBlock block) {
  drawRectBlock_ = std::move(block);
  setNeedsDisplay(true);
}

void QNContainerView::setHoverAction(HoverAction action) {
  hoverAction_ = std::move(action);
  // The rebuild passes the hover state it finds to setIsHovered, so a new action may run before
  // this setter returns.
  updateTrackingAreas();
  // The action is already empty here, so nothing is called; the flag still falls, and a draw
  // callback gets a redraw without the hover.
  if (!hoverAction_) setIsHovered(false);
}

void QNContainerView::setIsHovered(bool hovered) {
  // Repeated reports of the same state stop here, so the action runs once per change.
  if (hovered == hovered_) return;
  hovered_ = hovered;
  // The box itself looks the same hovered or not; only a draw callback can show the difference.
  if (drawRectBlock_) setNeedsDisplay(true);
  if (hoverAction_) {
    HoverAction action = hoverAction_;  // the callback may replace itself
    action(*this);
  }
}

std::shared_ptr<BezierPath> QNContainerView::bezierPathWithRoundedRect(
    const Rect& rect, const QNCornerRadius& radius) {
  const double x = rect.origin.x, y = rect.origin.y;
  const double maxX = x + rect.size.width, maxY = y + rect.size.height;
  auto path = BezierPath::make();
  // Starts mid-top, clear of the corner arcs, and runs by way of top left, bottom left, bottom
  // right and top right, with y growing upward. For a 100 by 40 rect at the origin it goes from
  // (50, 40) toward (0, 40), (0, 0), (100, 0) and (100, 40), then closes.
  path->moveTo({x + rect.size.width / 2, maxY});
  appendCorner(*path, {x, maxY}, {x, y}, radius.topLeft);
  appendCorner(*path, {x, y}, {maxX, y}, radius.bottomLeft);
  appendCorner(*path, {maxX, y}, {maxX, maxY}, radius.bottomRight);
  appendCorner(*path, {maxX, maxY}, {x, maxY}, radius.topRight);
  path->closePath();
  return path;
}

std::shared_ptr<BezierPath> QNContainerView::roundedOutline(const Rect& rect,
                                                            const QNCornerRadius& radius) const {
  return bezierPathWithRoundedRect(rect, radius);
}

void QNContainerView::drawRect(const Rect& dirtyRect) {
  View::drawRect(dirtyRect);
  const bool anyFill = backgroundColor_ || backgroundGradient_ || borderColor_;
  if (anyFill) {
    // Set before the branches because both the plain rect fill and the outline fill use the
    // current fill colour.
    if (backgroundColor_) backgroundColor_->setFill();
    bool drawBands = true;
    if (allCornersSquare(cornerRadius_)) {
      if (backgroundColor_) BezierPath::fillRect(dirtyRect);
      // A flat colour can be limited to the dirty part, but a gradient needs the full bounds, or
      // it would start afresh in each redrawn piece.
      if (backgroundGradient_) backgroundGradient_->drawInRect(bounds(), 90);
    } else {
      const platform::EdgeInsets& w = borderWidth_;
      const bool oneWidth = w.top == w.left && w.top == w.bottom && w.top == w.right;
      Rect outlineRect = bounds();
      if (borderColor_ && oneWidth) {
        // A stroke is centred on its path, so the outline moves in by half the width to keep the
        // border within the bounds. With width 2 and bounds of 100 by 40, the outline is 98 by 38
        // at (1, 1), and the stroke covers 0 to 2 from each edge.
        const double half = w.top / 2;
        outlineRect = {{outlineRect.origin.x + half, outlineRect.origin.y + half},
                       {outlineRect.size.width - w.top, outlineRect.size.height - w.top}};
      }
      auto outline = roundedOutline(outlineRect, cornerRadius_);
      if (backgroundColor_) outline->fill();
      if (backgroundGradient_) backgroundGradient_->drawInBezierPath(*outline, 90);
      if (borderColor_ && oneWidth) {
        outline->setLineWidth(w.top);
        borderColor_->setStroke();
        outline->stroke();
        // The stroke has drawn the border already; bands on top would square off the rounded
        // corners.
        drawBands = false;
      }
    }
    if (drawBands) drawBorderBands();
  }
  // Runs even when there is nothing to fill, and last, so its drawing lies over the background and
  // the border.
  if (drawRectBlock_) drawRectBlock_(*this, dirtyRect);
}

void QNContainerView::drawBorderBands() const {
  if (!borderColor_) return;
  borderColor_->setFill();
  const Rect b = bounds();
  const platform::EdgeInsets& in = borderInsets_;
  // The insets shrink the area whose edges the bands follow. With bounds of 100 by 40 at the
  // origin, a left inset of 10 and a top width of 1, the top band is 90 by 1 at (10, 39).
  const Rect inner{{b.origin.x + in.left, b.origin.y + in.bottom},
                   {b.size.width - in.left - in.right, b.size.height - in.bottom - in.top}};
  const double x = inner.origin.x, y = inner.origin.y;
  const double width = inner.size.width, height = inner.size.height;
  const platform::EdgeInsets& w = borderWidth_;
  if (w.left > 0) BezierPath::fillRect({{x, y}, {w.left, height}});
  if (w.right > 0) BezierPath::fillRect({{x + width - w.right, y}, {w.right, height}});
  if (w.top > 0) BezierPath::fillRect({{x, y + height - w.top}, {width, w.top}});
  if (w.bottom > 0) BezierPath::fillRect({{x, y}, {width, w.bottom}});
}

void QNContainerView::updateTrackingAreas() {
  if (hoverAction_) {
    // Takes over the state found at the rebuild, since the view can move under a resting mouse.
    setIsHovered(QNHoverTracking::replaceTrackingArea(*this, kQNContainerViewTrackingAreaKey));
  }
  View::updateTrackingAreas();
}

void QNContainerView::mouseEntered(const platform::UIEvent& event) {
  // The key in the event's user data tells this view's own tracking area from others, whose events
  // go on to the base.
  if (QNHoverTracking::userInfoHoldsKey(event.userData(), kQNContainerViewTrackingAreaKey)) {
    setIsHovered(true);
  } else {
    View::mouseEntered(event);
  }
}

void QNContainerView::mouseExited(const platform::UIEvent& event) {
  if (QNHoverTracking::userInfoHoldsKey(event.userData(), kQNContainerViewTrackingAreaKey)) {
    setIsHovered(false);
  } else {
    View::mouseExited(event);
  }
}
