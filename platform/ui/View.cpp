#include "platform/ui/View.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace platform {

View::View(Rect frame) : frame_(frame), bounds_{{0, 0}, frame.size} {}

View::~View() {
  for (const auto& subview : subviews_) subview->superview_ = nullptr;
}

void View::setFrame(const Rect& frame) {
  frame_ = frame;
  bounds_.size = frame.size;
  needsDisplay_ = true;
}

void View::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }
void View::setFrameSize(Size size) { setFrame(Rect{frame_.origin, size}); }

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  view->removeFromSuperview();
  view->superview_ = this;
  view->setNextResponder(std::static_pointer_cast<Responder>(shared_from_this()));
  subviews_.push_back(view);
  needsDisplay_ = true;
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // Keep the view alive while it leaves its superview's list.
  auto self = std::static_pointer_cast<View>(shared_from_this());
  std::erase(parent->subviews_, self);
  superview_ = nullptr;
  setNextResponder(nullptr);
  parent->needsDisplay_ = true;
}

bool View::isDescendantOf(const View& view) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == &view) return true;
  }
  return false;
}

std::shared_ptr<Window> View::window() const {
  const View* top = this;
  while (top->superview_) top = top->superview_;
  auto window = top->hostingWindow_.lock();
  if (!window || window->contentView().get() != top) return nullptr;
  return window;
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  if (superview_) superview_->needsDisplay_ = true;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::setAlphaValue(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  needsDisplay_ = true;
}

void View::setNeedsDisplay(bool needsDisplay) { needsDisplay_ = needsDisplay; }
void View::setNeedsDisplayInRect(const Rect&) { needsDisplay_ = true; }

AffineTransform View::transformToSuperview() const {
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  AffineTransform t = AffineTransform::translation(-bounds_.origin.x, -bounds_.origin.y);
  if (isFlipped() != parentFlipped) {
    t = t.concatenating(AffineTransform{1, 0, 0, -1, 0, frame_.size.height});
  }
  return t.concatenating(AffineTransform::translation(frame_.origin.x, frame_.origin.y));
}

AffineTransform View::transformToWindow() const {
  AffineTransform t;
  for (const View* v = this; v; v = v->superview_) t = t.concatenating(v->transformToSuperview());
  return t;
}

Point View::convertPointFromView(Point point, const View* view) const {
  Point inWindow = view ? view->transformToWindow().apply(point) : point;
  return transformToWindow().inverted().value_or(AffineTransform{}).apply(inWindow);
}

Point View::convertPointToView(Point point, const View* view) const {
  Point inWindow = transformToWindow().apply(point);
  return view ? view->transformToWindow().inverted().value_or(AffineTransform{}).apply(inWindow)
              : inWindow;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  AffineTransform toWindow = view ? view->transformToWindow() : AffineTransform{};
  AffineTransform fromWindow = transformToWindow().inverted().value_or(AffineTransform{});
  return transformRect(toWindow.concatenating(fromWindow), rect);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  AffineTransform fromWindow =
      view ? view->transformToWindow().inverted().value_or(AffineTransform{}) : AffineTransform{};
  return transformRect(transformToWindow().concatenating(fromWindow), rect);
}

View* View::hitTest(Point point) {
  if (hidden_) return nullptr;
  Point local = transformToSuperview().inverted().value_or(AffineTransform{}).apply(point);
  if (!pointInRect(local, bounds_)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (View* hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

void View::displayInContext(GraphicsContext& context) {
  if (hidden_) return;
  context.saveGraphicsState();
  context.concatCTM(transformToSuperview());
  context.setFlipped(isFlipped());
  context.clipToRect(bounds_);
  bool layered = alpha_ < 1;
  if (layered) {
    context.setAlpha(context.alpha() * alpha_);
    context.beginTransparencyLayer();
  }
  {
    GraphicsContext::Scope scope(
        std::static_pointer_cast<GraphicsContext>(context.shared_from_this()));
    drawRect(bounds_);
  }
  needsDisplay_ = false;
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    subview->displayInContext(context);
  }
  if (layered) context.endTransparencyLayer();
  context.restoreGraphicsState();
}

std::shared_ptr<BitmapImageRep> View::renderToBitmap(double scale) {
  auto context = GraphicsContext::bitmapContext(bounds_.size, scale, false);
  if (!context) return nullptr;
  // The superview's space placed so that this view's frame fills the bitmap.
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  context->concatCTM(
      parentFlipped
          ? AffineTransform{1, 0, 0, -1, -frame_.origin.x, frame_.origin.y + frame_.size.height}
          : AffineTransform::translation(-frame_.origin.x, -frame_.origin.y));
  context->setFlipped(parentFlipped);
  displayInContext(*context);
  context->flush();
  return context->bitmap();
}

}  // namespace platform
