// The slider's cell: a value between a minimum and a maximum shown as a knob
// on a bar. Tracking maps the mouse through the knob and bar rects, so a
// subclass that moves or resizes them (overriding knobRectFlipped and
// barRectFlipped) gets tracking that follows. A click on the bar moves the
// knob's centre there; dragging keeps the knob where it was grabbed. A
// continuous slider sends its action at every step, any slider when the
// mouse goes up. Horizontal only.
#pragma once

#include "platform/ui/Cell.h"

namespace platform {

class SliderCell : public Cell {
 public:
  SliderCell();

  double minValue() const { return minValue_; }
  void setMinValue(double value);
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value);
  // Kept within the range.
  void setObjectValue(Value value) override;

  // In the control view's bounds.
  virtual Rect barRectFlipped(bool flipped) const;
  virtual Rect knobRectFlipped(bool flipped) const;
  // The value a knob centred at x stands for (the minimum for an empty range).
  double valueForKnobCentreX(double x) const;

  bool prefersTrackingUntilMouseUp() const override { return true; }
  bool acceptsFirstResponder() const override { return false; }
  bool trackMouse(const UIEvent& event, const Rect& cellFrame, View& controlView,
                  bool untilMouseUp) override;

  Size cellSize() const override;
  void drawWithFrame(const Rect& cellFrame, View& controlView) override;
  virtual void drawBarInside(const Rect& rect, bool flipped);
  virtual void drawKnob(const Rect& knobRect);

 private:
  double minValue_ = 0;
  double maxValue_ = 1;
};

}  // namespace platform
