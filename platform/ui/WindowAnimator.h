// A window's animator: its alpha and frame changed over the current
// animation group's duration (AnimationContext.h) instead of at once. The
// frame moves through the window's setFrame(frame, display), so a window
// that places itself sees every step.
#pragma once

#include <memory>

#include "platform/core/Value.h"

namespace platform {

class Window;

class WindowAnimator {
 public:
  explicit WindowAnimator(const std::shared_ptr<Window>& window) : window_(window) {}

  void setAlphaValue(double alpha);
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);

 private:
  std::weak_ptr<Window> window_;
};

}  // namespace platform
