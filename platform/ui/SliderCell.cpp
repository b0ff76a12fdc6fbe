/*
 * Keeps a value inside a range and turns it into a knob position and back. Drawing goes from value
 * to rect through knobRectFlipped; tracking goes from mouse to value through valueForKnobCentreX,
 * which reads the same rects, so the two mappings must stay inverses. A change of range passes the
 * value through setObjectValue again to clamp it. trackMouse runs its own event loop and sends the
 * action from inside it.
 */
#include "platform/ui/SliderCell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
constexpr double kSliderKnobSide = 20;
constexpr double kSliderBarThickness = 4;
}  // namespace

SliderCell::SliderCell() {
  setContinuous(true);
  Cell::setObjectValue(Value(0.0));
}

void SliderCell::setMinValue(double value) {
  minValue_ = value;
  // Storing the value again clamps it to the new range: 0.8 becomes 0.5 when the maximum drops to
  // 0.5.
  setObjectValue(objectValue());
}

void SliderCell::setMaxValue(double value) {
  maxValue_ = value;
  setObjectValue(objectValue());
}

void SliderCell::setObjectValue(Value value) {
  // The minimum may exceed the maximum, for instance between two setter calls, and std::clamp
  // needs its bounds in order.
  const double low = std::min(minValue_, maxValue_), high = std::max(minValue_, maxValue_);
  double v = value.doubleValue();
  // NaN would pass through the clamp. Infinities of either sign also land on the low end.
  if (!std::isfinite(v)) v = low;
  Cell::setObjectValue(Value(std::clamp(v, low, high)));
}

Rect SliderCell::barRectFlipped(bool) const {
  const Rect bounds = controlView() ? controlView()->bounds() : Rect{};
  // Bounds of 100 by 21 give a bar at x 2, y 8.5, 96 wide and 4 thick.
  return makeRect(bounds.origin.x + 2, midY(bounds) - kSliderBarThickness / 2,
                  std::max(0.0, bounds.size.width - 4), kSliderBarThickness);
}

Rect SliderCell::knobRectFlipped(bool flipped) const {
  const Rect bar = barRectFlipped(flipped);
  const double travel = std::max(0.0, bar.size.width - kSliderKnobSide);
  const double range = maxValue_ - minValue_;
  // The range is signed, so the fraction stays between 0 and 1 when minimum and maximum are
  // reversed. On a 96 point bar the travel is 76, so 0.25 in 0 to 1 puts the knob's left edge at 2
  // + 19 = 21.
  const double fraction = range != 0 ? (doubleValue() - minValue_) / range : 0;
  return makeRect(bar.origin.x + std::round(fraction * travel), midY(bar) - kSliderKnobSide / 2,
                  kSliderKnobSide, kSliderKnobSide);
}

double SliderCell::valueForKnobCentreX(double x) const {
  const bool flipped = controlView() && controlView()->isFlipped();
  const Rect bar = barRectFlipped(flipped);
  const double knobWidth = knobRectFlipped(flipped).size.width;
  const double travel = bar.size.width - knobWidth;
  // Without travel or range the division below has no meaning.
  if (travel <= 0 || maxValue_ == minValue_) return minValue_;
  // On the same bar x 50 gives (50 - 10 - 2) / 76 = 0.5. The clamp pins drags past either end.
  const double fraction = std::clamp((x - knobWidth / 2 - bar.origin.x) / travel, 0.0, 1.0);
  return minValue_ + fraction * (maxValue_ - minValue_);
}

bool SliderCell::trackMouse(const UIEvent& event, const Rect&, View& controlView, bool) {
  if (!isEnabled()) return false;
  // An action may release the cell or the control; these references hold both until tracking
  // returns.
  auto keepAlive = shared_from_this();
  auto controlKeepAlive = controlView.shared_from_this();
  auto* control = dynamic_cast<Control*>(&controlView);
  const bool flipped = controlView.isFlipped();
  const Point start = controlView.convertPointFromView(event.locationInWindow(), nullptr);
  const Rect knob = knobRectFlipped(flipped);
  // Grabbed on the knob: the knob keeps its offset under the mouse. On the
  // bar: the knob's centre jumps to the mouse.
  const bool onKnob = pointInRect(start, knob);
  // A knob from 21 to 41 pressed at 35 has an offset of 4, so moveTo aims its centre at 31, where
  // it already is.
  const double grabOffset = onKnob ? start.x - midX(knob) : 0;
  auto moveTo = [&](const Point& point) {
    const double before = doubleValue();
    setDoubleValue(valueForKnobCentreX(point.x - grabOffset));
    return doubleValue() != before;
  };
  setHighlighted(true);
  if (!onKnob && moveTo(start) && isContinuous() && control) {
    control->sendAction(action(), target());
  }
  auto window = controlView.window();
  // A mouse-up passed in skips the loop but still reaches the final action below.
  bool mouseIsUp = isMouseUpEventType(event.type());
  while (!mouseIsUp) {
    auto next = window ? window->nextEventMatchingMask(kCellTrackingEventMask) : std::nullopt;
    // Without a window or a further event, tracking ends as if the mouse had gone up.
    if (!next) break;
    if (next->type() == kUIEventTypeMouseEntered || next->type() == kUIEventTypeMouseExited) {
      continue;
    }
    mouseIsUp = isMouseUpEventType(next->type());
    const bool moved = moveTo(controlView.convertPointFromView(next->locationInWindow(), nullptr));
    // The mouse-up step moves the knob but sends nothing here, because the action after the loop
    // follows it whether or not the value changed.
    if (moved && !mouseIsUp && isContinuous() && control) control->sendAction(action(), target());
  }
  setHighlighted(false);
  if (control) control->sendAction(action(), target());
  return true;
}

Size SliderCell::cellSize() const { return Size{100, 21}; }

void SliderCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  const bool flipped = controlView.isFlipped();
  drawBarInside(barRectFlipped(flipped), flipped);
  drawKnob(knobRectFlipped(flipped));
  (void)cellFrame;
}

void SliderCell::drawBarInside(const Rect& rect, bool flipped) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const double radius = rect.size.height / 2;
  context->setFillColor(*Color::calibratedWhite(0.8));
  context->fillPath(*BezierPath::roundedRect(rect, radius, radius));
  const Rect knob = knobRectFlipped(flipped);
  Rect filled = rect;
  // The filled part ends under the knob's centre. The maximum with 0 covers an overridden knob
  // rect that lies left of the bar.
  filled.size.width = std::max(0.0, midX(knob) - rect.origin.x);
  context->setFillColor(isEnabled() ? *Color::alternateSelectedControlColor()
                                    : *Color::calibratedWhite(0.65));
  context->fillPath(*BezierPath::roundedRect(filled, radius, radius));
}

void SliderCell::drawKnob(const Rect& knobRect) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->saveGraphicsState();
  auto knob = BezierPath::oval(insetRect(knobRect, 1, 1));
  context->setShadow(Shadow(Color::calibratedWhite(0, 0.35), 2, Size{0, -1}));
  context->setFillColor(isHighlighted() ? *Color::calibratedWhite(0.92) : *Color::whiteColor());
  context->fillPath(*knob);
  // The shadow belongs to the fill alone; left on, the outline would cast one too.
  context->clearShadow();
  context->setStrokeColor(*Color::calibratedWhite(0.7));
  context->setLineWidth(0.5);
  context->strokePath(*knob);
  context->restoreGraphicsState();
}

}  // namespace platform
