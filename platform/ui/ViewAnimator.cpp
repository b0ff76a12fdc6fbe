/*
 * Applies changes to a weakly held view, and does nothing once that view is gone. Alpha, frame and
 * bounds origin go to AnimationContext::animateValue with a key, the view's present value as the
 * start, a target, and a callback that writes each value it receives to the view. Hidden state and
 * subview changes are made on the view first, and then a transition for the key runs if there is
 * one. setHiddenByFading combines the two ways: it animates alpha and switches the hidden flag at
 * the invisible end.
 */
#include "platform/ui/ViewAnimator.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"

namespace platform {
namespace {

void runTransition(const View& view, std::string_view key) {
  if (auto transition = view.animationForKey(key)) transition->runOnView(&view, key);
}

}  // namespace

void ViewAnimator::setAlphaValue(double alpha) {
  auto view = view_.lock();
  if (!view) return;
  // The callback holds the view weakly, so a running animation does not keep it alive and a step
  // that comes after its destruction does nothing.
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

void ViewAnimator::setHiddenByFading(bool hidden) {
  auto view = view_.lock();
  if (!view) return;
  // A fade still running is interrupted; its end alpha is the one to keep.
  const bool fading = AnimationContext::isAnimatingValue(view.get(), "alphaValue");
  // With no fade running, a view at 0.6 rests at 0.6, while one at 0 rests at 1.0, since fading in
  // to 0 would leave it invisible.
  const double restAlpha = fading || view->alphaValue() <= 0 ? 1.0 : view->alphaValue();
  std::weak_ptr<View> weak = view;
  if (hidden) {
    if (view->isHidden()) return;
    AnimationContext::animateValue(view.get(), "alphaValue", view->alphaValue(), 0.0,
                                   [weak, restAlpha](const Value& value) {
                                     auto view = weak.lock();
                                     if (!view) return;
                                     view->setAlphaValue(value.doubleValue());
                                     // Steps above 0 only dim the view. The step that reaches 0
                                     // hides it first and then restores the resting alpha, so the
                                     // view does not flash up and the next showing finds its alpha
                                     // again.
                                     if (value.doubleValue() > 0) return;
                                     view->setHidden(true);
                                     view->setAlphaValue(restAlpha);
                                   });
    return;
  }
  if (!view->isHidden() && !fading) return;
  const double from = view->isHidden() ? 0.0 : view->alphaValue();
  // Alpha is set before unhiding: a hidden view has its resting alpha back and would otherwise
  // show at that strength before the fade starts.
  view->setAlphaValue(from);
  view->setHidden(false);
  AnimationContext::animateValue(view.get(), "alphaValue", from, restAlpha,
                                 [weak](const Value& value) {
                                   if (auto view = weak.lock()) {
                                     view->setAlphaValue(value.doubleValue());
                                   }
                                 });
}

void ViewAnimator::setFrameOrigin(Point origin) {
  if (auto view = view_.lock()) setFrame(Rect{origin, view->frame().size});
}

void ViewAnimator::setFrameSize(Size size) {
  if (auto view = view_.lock()) setFrame(Rect{view->frame().origin, size});
}

void ViewAnimator::setBoundsOrigin(Point origin) {
  auto view = view_.lock();
  if (!view) return;
  std::weak_ptr<View> weak = view;
  AnimationContext::animateValue(view.get(), "boundsOrigin", view->bounds().origin, origin,
                                 [weak](const Value& value) {
                                   if (auto view = weak.lock()) {
                                     view->setBoundsOrigin(value.asPoint());
                                   }
                                 });
}

void ViewAnimator::setHidden(bool hidden) {
  auto view = view_.lock();
  if (!view) return;
  view->setHidden(hidden);
  runTransition(*view, "hidden");
}

void ViewAnimator::addSubview(const std::shared_ptr<View>& subview) {
  auto view = view_.lock();
  if (!view || !subview) return;
  view->addSubview(subview);
  runTransition(*view, "subviews");
}

void ViewAnimator::replaceSubview(const std::shared_ptr<View>& oldView,
                                  const std::shared_ptr<View>& newView) {
  auto view = view_.lock();
  if (!view) return;
  view->replaceSubview(oldView, newView);
  runTransition(*view, "subviews");
}

void ViewAnimator::removeFromSuperview() {
  auto view = view_.lock();
  if (!view) return;
  // Read before the removal, which takes the view out of this parent.
  View* parent = view->superview();
  view->removeFromSuperview();
  if (parent) runTransition(*parent, "subviews");
}

}  // namespace platform
