/*
 * Starts animations that run from the window's present alpha or frame to a requested target, each
 * step going back through the window's own setter. The window is held weakly throughout, so a
 * request or a late step does nothing once it is gone.
 */
#include "platform/ui/WindowAnimator.h"

#include <algorithm>

#include "platform/ui/AnimationContext.h"
#include "platform/ui/Window.h"

namespace platform {

void WindowAnimator::setAlphaValue(double alpha) {
  auto window = window_.lock();
  if (!window) return;
  std::weak_ptr<Window> weak = window;
  // The target is held to 0 to 1, so a request for 1.7 animates to 1.0.
  AnimationContext::animateValue(window.get(), "alphaValue", window->alphaValue(),
                                 std::clamp(alpha, 0.0, 1.0), [weak](const Value& value) {
                                   if (auto window = weak.lock()) {
                                     window->setAlphaValue(value.doubleValue());
                                   }
                                 });
}

void WindowAnimator::setFrame(const Rect& frame) {
  auto window = window_.lock();
  if (!window) return;
  std::weak_ptr<Window> weak = window;
  // One animation of the whole frame: a later origin change replaces it.
  AnimationContext::animateValue(window.get(), "frame", window->frame(), frame,
                                 [weak](const Value& value) {
                                   if (auto window = weak.lock()) {
                                     window->setFrame(value.asRect(), false);
                                   }
                                 });
}

void WindowAnimator::setFrameOrigin(Point origin) {
  // The size is the one the window has at this moment, so a move replaces a running resize at the
  // size reached so far.
  if (auto window = window_.lock()) setFrame(Rect{origin, window->frame().size});
}

}  // namespace platform
