// A view's animator: the same changes as on the view, made over the current
// animation group's duration (AnimationContext.h) instead of at once.
#pragma once

#include <memory>

#include "platform/core/Value.h"

namespace platform {

class View;

class ViewAnimator {
 public:
  explicit ViewAnimator(const std::shared_ptr<View>& view) : view_(view) {}

  void setAlphaValue(double alpha);
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  // A fade: hiding takes the alpha down to 0, then hides the view and gives
  // it back its alpha; showing unhides it at alpha 0 and brings the alpha up.
  void setHidden(bool hidden);

 private:
  std::weak_ptr<View> view_;
};

}  // namespace platform
