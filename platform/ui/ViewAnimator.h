// A view's animator: the same changes as on the view, made over the current
// animation group's duration (AnimationContext.h) instead of at once. Hiding
// and changes of subviews happen at once; when the view (for "hidden") or
// the superview (for "subviews") has a transition for the key, it runs in
// the group (Transition.h).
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
  // Scrolls a clip view gradually (its bounds origin; not constrained here).
  void setBoundsOrigin(Point origin);
  void setHidden(bool hidden);
  // A fade instead: hiding takes the alpha down to 0, then hides the view
  // and gives it back its alpha; showing unhides it at alpha 0 and brings the
  // alpha up; a fade turned back mid-way goes on from where it stands.
  void setHiddenByFading(bool hidden);
  // On the animator of the superview-to-be or of the superview.
  void addSubview(const std::shared_ptr<View>& subview);
  void replaceSubview(const std::shared_ptr<View>& oldView, const std::shared_ptr<View>& newView);
  // On the animator of the view that leaves.
  void removeFromSuperview();

 private:
  std::weak_ptr<View> view_;
};

}  // namespace platform
