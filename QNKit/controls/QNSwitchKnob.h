// The knob of the on/off switches (the view and the button cell): its
// position from 0 (off end) to 1 (on end), the mouse gesture that drags it,
// and the timer-driven animation that slides it to an end before the
// switch takes its new state. One animation at a time: a new change, with
// or without animation, stops the running one, whose completion then never
// runs (so a stale animation cannot later overwrite the state).
#pragma once

#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/runtime/Timer.h"

class QN_KIT_EXPORT QNSwitchKnob {
 public:
  ~QNSwitchKnob() { stopAnimation(); }

  double position() const { return position_; }
  void setPosition(double position) { position_ = position; }
  bool isAnimating() const { return timer_ != nullptr; }

  // 0 left of the slide range, 1 from one point before its end, linear between.
  static double knobPositionForMousePosition(double x, const platform::Rect& slideRect);

  // A press at `point`: in the knob (outline `knob`), the slide range is
  // the bounds inset by half the knob's width, shifted so the knob keeps
  // its offset under the mouse. Answers whether the press is in the knob.
  bool beginGesture(platform::Point point, const platform::Rect& bounds, const platform::Rect& knob,
                    bool inKnob);
  bool clickedInKnob() const { return clickInKnob_; }
  bool dragged() const { return dragged_; }
  // A drag of a press in the knob moves it; answers whether it did.
  bool drag(double x);
  // The state a gesture ending at `x` chooses: a dragged knob's side (on
  // only past the middle), otherwise the opposite of `on`.
  bool endGesture(double x, bool on);

  // Slides toward the end of `on` over `secondsPerTravel` for a full travel,
  // calling `step` after each move and `finished` at the end.
  void animate(bool on, double secondsPerTravel, std::function<void()> step,
               std::function<void()> finished);
  void stopAnimation();

 private:
  double position_ = 0;
  platform::Rect slideRect_;
  bool clickInKnob_ = false;
  bool dragged_ = false;
  std::shared_ptr<platform::Timer> timer_;
};
