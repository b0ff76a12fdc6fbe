/*
 * Lays subviews out along one axis with gaps between them and paints a divider in each gap.
 * adjustSubviews derives new extents from the current frames, so the frames themselves hold the
 * proportions and no separate ratios are stored. Divider rects are in turn read from the frames,
 * so they are right only after a layout.
 */
#include "platform/ui/SplitView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/BezierPath.h"

namespace platform {

SplitView::SplitView(Rect frame) : View(frame) {}

void SplitView::setVertical(bool vertical) {
  vertical_ = vertical;
  adjustSubviews();
}

void SplitView::setDividerStyle(SplitViewDividerStyle style) {
  dividerStyle_ = style;
  adjustSubviews();
}

double SplitView::dividerThickness() const {
  return dividerStyle_ == SplitViewDividerStyle::Thin ? 1 : 9;
}

std::shared_ptr<const Color> SplitView::dividerColor() const {
  return Color::calibratedWhite(dividerStyle_ == SplitViewDividerStyle::Thin ? 0.7 : 0.85);
}

void SplitView::drawDividerInRect(const Rect& rect) {
  if (auto color = dividerColor()) {
    color->setFill();
    BezierPath::fillRect(rect);
  }
}

void SplitView::adjustSubviews() {
  const auto& views = subviews();
  if (views.empty()) return;
  const double length = vertical_ ? bounds().size.width : bounds().size.height;
  const double breadth = vertical_ ? bounds().size.height : bounds().size.width;
  const double thickness = std::max(0.0, dividerThickness());
  // A split shorter than its dividers leaves 0 to share, and each subview then gets no extent.
  const double available =
      std::max(0.0, length - thickness * static_cast<double>(views.size() - 1));
  double total = 0;
  for (const auto& view : views) {
    total += std::max(0.0, vertical_ ? view->frame().size.width : view->frame().size.height);
  }
  double position = 0, given = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Size size = views[i]->frame().size;
    // With no extent anywhere there are no proportions to keep, so the views share equally.
    const double share = total > 0 ? std::max(0.0, vertical_ ? size.width : size.height) / total
                                   : 1.0 / static_cast<double>(views.size());
    // Whole points; the last view takes what rounding left.
    double extent = i + 1 == views.size() ? available - given : std::floor(available * share);
    // Three equal views in a length of 118 with 9 point dividers share 100: they get 33, 33 and
    // 34, at 0, 42 and 84, ending exactly at 118.
    extent = std::max(0.0, extent);
    views[i]->setFrame(vertical_ ? makeRect(position, 0, extent, breadth)
                                 : makeRect(0, position, breadth, extent));
    given += extent;
    position += extent + thickness;
  }
  // The dividers are this view's own drawing, so moved gaps need a repaint.
  setNeedsDisplay(true);
}

Rect SplitView::dividerRectAtIndex(std::size_t index) const {
  const auto& views = subviews();
  // The last subview has no divider after it.
  if (index + 1 >= views.size()) return {};
  const Rect frame = views[index]->frame();
  const double thickness = dividerThickness();
  return vertical_ ? makeRect(maxX(frame), 0, thickness, bounds().size.height)
                   : makeRect(0, maxY(frame), bounds().size.width, thickness);
}

void SplitView::drawRect(const Rect&) {
  // Adding 1 to the index avoids subtracting from an unsigned size of 0.
  for (std::size_t i = 0; i + 1 < subviews().size(); ++i) {
    const Rect divider = dividerRectAtIndex(i);
    if (!isEmptyRect(divider)) drawDividerInRect(divider);
  }
}

}  // namespace platform
