// A scroller: the bar at a scroll view's edge whose knob shows how much of
// the document shows (the knob proportion) and where (the value, 0 at the
// top or left, 1 at the bottom or right). Shown only while not hidden.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/Control.h"

namespace platform {

class Scroller : public Control {
 public:
  explicit Scroller(Rect frame = {});
  static const std::shared_ptr<Class>& runtimeClass();
  // The platform's width of a legacy scroller.
  static double scrollerWidth() { return 15; }

  double knobProportion() const { return knobProportion_; }
  void setKnobProportion(double proportion);
  bool isVertical() const { return frame().size.height >= frame().size.width; }

  void drawRect(const Rect& dirtyRect) override;

 private:
  double knobProportion_ = 1;
};

}  // namespace platform
