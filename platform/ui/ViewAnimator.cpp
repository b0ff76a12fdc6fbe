#include "platform/ui/ViewAnimator.h"

#include <algorithm>

#include "platform/ui/AnimationContext.h"
#include "platform/ui/View.h"

namespace platform {

void ViewAnimator::setAlphaValue(double alpha) {
  auto view = view_.lock();
  if (!view) return;
  std::weak_ptr<View> weak = view;
  AnimationContext::animateValue(view.get(), "alphaValue", view->alphaValue(),
                                 std::clamp(alpha, 0.0, 1.0), [weak](const Value& value) {
                                   if (auto view = weak.lock()) {
                                     view->setAlphaValue(value.doubleValue());
                                   }
                                 });
}

void ViewAnimator::setFrame(const Rect& frame) {
  auto view = view_.lock();
  if (!view) return;
  std::weak_ptr<View> weak = view;
  // One animation of the whole frame: a later origin or size change replaces it.
  AnimationContext::animateValue(view.get(), "frame", view->frame(), frame,
                                 [weak](const Value& value) {
                                   if (auto view = weak.lock()) view->setFrame(value.asRect());
                                 });
}

void ViewAnimator::setFrameOrigin(Point origin) {
  if (auto view = view_.lock()) setFrame(Rect{origin, view->frame().size});
}

void ViewAnimator::setFrameSize(Size size) {
  if (auto view = view_.lock()) setFrame(Rect{view->frame().origin, size});
}

}  // namespace platform
