/*
 * Draws a pale track with a translucent rounded knob on it. The knob's length comes from the
 * stored proportion and its place from the control's value; both are worked out afresh at each
 * draw, so a new proportion shows once the redraw its setter asks for has run.
 */
#include "platform/ui/Scroller.h"

#include <algorithm>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

Scroller::Scroller(Rect frame) : Control(frame, std::make_shared<Cell>()) { runtimeClass(); }

const std::shared_ptr<Class>& Scroller::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Scroller>("Scroller", Control::runtimeClass()).commit();
  return cls;
}

void Scroller::setKnobProportion(double proportion) {
  knobProportion_ = std::clamp(proportion, 0.0, 1.0);
  setNeedsDisplay(true);
}

void Scroller::drawRect(const Rect&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const Rect track = bounds();
  context->setFillColor(*Color::calibratedWhite(0.98));
  context->fillRect(track);
  const double value = std::clamp(doubleValue(), 0.0, 1.0);
  Rect knob = insetRect(track, 3, 3);
  // The value runs from the top of the screen down (or left to right).
  if (isVertical()) {
    // The knob is at least 20 long, and the value spreads over what remains. Bounds 100 high leave
    // 94 after the inset; a proportion of 0.25 gives length 23.5 and travel 70.5.
    const double length = std::max(20.0, knob.size.height * knobProportion_);
    const double travel = knob.size.height - length;
    // Without flipping, y grows upwards, so value 0 adds the full travel to reach the top.
    knob.origin.y += isFlipped() ? value * travel : (1 - value) * travel;
    knob.size.height = length;
  } else {
    const double length = std::max(20.0, knob.size.width * knobProportion_);
    knob.origin.x += value * (knob.size.width - length);
    knob.size.width = length;
  }
  const double radius = std::min(knob.size.width, knob.size.height) / 2;
  context->setFillColor(*Color::calibratedWhite(0, 0.45));
  context->fillPath(*BezierPath::roundedRect(knob, radius, radius));
}

}  // namespace platform
