/*
 * Scrolls by moving the clip view's own bounds origin, leaving the document's frame alone.
 * scrollToPoint asks the overridable constrainBoundsRect for the nearest allowed origin, which in
 * turn measures against documentRect. New content insets therefore count from the next scroll on.
 */
#include "platform/ui/ClipView.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"

namespace platform {

ClipView::ClipView(Rect frame) : View(frame), backgroundColor_(Color::whiteColor()) {}

void ClipView::setDocumentView(std::shared_ptr<View> view) {
  // The same view again stays, with the constraints that place it.
  if (view && view == documentView_) return;
  if (documentView_) documentView_->removeFromSuperview();
  documentView_ = std::move(view);
  if (documentView_) addSubview(documentView_);
  // Fits the old origin to the new document: at y 500, a document 300 high in a view 100 high
  // brings it back to 200.
  scrollToPoint(bounds().origin);
}

Rect ClipView::documentRect() const {
  Rect document = documentView_ ? documentView_->frame() : Rect{};
  // At least as large as the clip view.
  document.size.width = std::max(document.size.width, bounds().size.width);
  document.size.height = std::max(document.size.height, bounds().size.height);
  return document;
}

Rect ClipView::documentVisibleRect() const {
  if (!documentView_) return Rect{};
  // The result is in the document view's own coordinates, and empty when nothing overlaps.
  const Rect visible = documentView_->convertRectFromView(bounds(), this);
  const auto shown = rectIntersection(visible, documentView_->bounds());
  return shown ? *shown : Rect{};
}

Rect ClipView::constrainBoundsRect(const Rect& proposed) const {
  Rect document = documentRect();
  // The covered edges may show space beyond the document.
  const EdgeInsets& in = contentInsets_;
  // In a flipped view the top edge has the low y. With a top inset of 20 and those same heights, y
  // may run from -20 to 200.
  const double lowY = isFlipped() ? in.top : in.bottom;
  const double highY = isFlipped() ? in.bottom : in.top;
  document.origin.x -= in.left;
  document.size.width += in.left + in.right;
  document.origin.y -= lowY;
  document.size.height += lowY + highY;
  Rect constrained = proposed;
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // requires; a proposed rect larger than the document is pinned to the low edge.
  constrained.origin.x = std::clamp(proposed.origin.x, minX(document),
                                    std::max(minX(document), maxX(document) - proposed.size.width));
  constrained.origin.y =
      std::clamp(proposed.origin.y, minY(document),
                 std::max(minY(document), maxY(document) - proposed.size.height));
  return constrained;
}

void ClipView::scrollToPoint(Point point) {
  const Rect constrained = constrainBoundsRect(Rect{point, bounds().size});
  setBoundsOrigin(constrained.origin);
  setNeedsDisplay(true);
}

void ClipView::drawRect(const Rect& dirtyRect) {
  if (!drawsBackground_ || !backgroundColor_) return;
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->setFillColor(*backgroundColor_);
  context->fillRect(dirtyRect);
}

}  // namespace platform
