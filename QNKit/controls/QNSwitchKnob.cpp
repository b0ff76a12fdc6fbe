/*
 * Turns mouse positions and elapsed time into a knob position from 0 to 1. beginGesture sets
 * slideRect_ and the press flags that drag and endGesture rely on; animate then slides on from
 * wherever position_ was left.
 */
#include "QNKit/controls/QNSwitchKnob.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNBlocks.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace {

constexpr double kFirstStep = 0.01;
constexpr double kStepInterval = 0.02;

}  // namespace

double QNSwitchKnob::knobPositionForMousePosition(double x, const platform::Rect& slide) {
  const double start = slide.origin.x, length = slide.size.width;
  if (x < start) return 0.0;
  // A zero length returns here, before the division.
  if (x > start + length - 1) return 1.0;
  return (x - start) / length;
}

bool QNSwitchKnob::beginGesture(platform::Point point, const platform::Rect& bounds,
                                const platform::Rect& knob, bool inKnob) {
  clickInKnob_ = inKnob;
  if (!inKnob) return false;
  dragged_ = false;
  const double inset = knob.size.width / 2;
  const double knobCentre = knob.origin.x + knob.size.width / 2;
  // With bounds 60 wide, a 26 wide knob at 0 and a press at 20, the range starts at 13 + 7 = 20
  // and is 34 long, so the press maps to 0 and the knob does not jump.
  slideRect_ = {{bounds.origin.x + inset + (point.x - knobCentre), bounds.origin.y},
                {bounds.size.width - 2 * inset, bounds.size.height}};
  return true;
}

bool QNSwitchKnob::drag(double x) {
  if (!clickInKnob_) return false;
  dragged_ = true;
  position_ = knobPositionForMousePosition(x, slideRect_);
  return true;
}

bool QNSwitchKnob::endGesture(double x, bool on) {
  if (clickInKnob_ && dragged_) {
    position_ = knobPositionForMousePosition(x, slideRect_);
    return position_ > 0.5;
  }
  return !on;
}

void QNSwitchKnob::animate(bool on, double secondsPerTravel, std::function<void()> step,
                           std::function<void()> finished) {
  stopAnimation();
  const double from = position_;
  const double to = on ? 1.0 : 0.0;
  const double start = platform::Clock::now();
  const double duration = std::abs(to - from) * secondsPerTravel;
  timer_ = QNBlocks::scheduledTimerFiringInTimeInterval(
      kFirstStep, kStepInterval,
      [this, from, to, start, duration, step = std::move(step),
       finished = std::move(finished)](const std::shared_ptr<platform::Timer>& timer) {
        // Measured by the clock, so late ticks do not lengthen the slide; a zero duration finishes
        // on the first tick.
        const double fraction =
            duration <= 0 ? 1.0 : std::min(1.0, (platform::Clock::now() - start) / duration);
        position_ = to * fraction + (1 - fraction) * from;
        if (step) step();
        if (fraction < 1) return;
        timer->invalidate();
        // Cleared before finished runs, so finished may start a new slide. The comparison spares a
        // timer that step has just started.
        if (timer_ == timer) timer_.reset();
        if (finished) finished();
      },
      platform::kRunLoopCommonModes);
}

void QNSwitchKnob::stopAnimation() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}
