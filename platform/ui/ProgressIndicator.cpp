/*
 * Keeps a value between two limits and paints it as the filled part of a rounded track, or paints
 * diagonal stripes when indeterminate. Setters of the value and its limits end in clampValue,
 * which also requests the redraw, and drawRect then reads fractionFilled. startAnimation starts a
 * repeating timer whose ticks advance stripeOffset_, and drawStripes turns that offset into the x
 * of its first stripe. The timer refers to the view weakly and runs until stopAnimation or the
 * destructor invalidates it.
 */
#include "platform/ui/ProgressIndicator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"

namespace platform {

namespace {
constexpr double kBarThickness = 6;
constexpr double kBarHeight = 20;  // the platform's regular bar
constexpr double kStripeWidth = 8;
// One stripe plus a gap of the same width, 16 points; stripeOffset_ wraps at this length.
constexpr double kStripePeriod = 2 * kStripeWidth;
// About 30 steps a second, one point each.
constexpr TimeInterval kAnimationStep = 1.0 / 30;
}  // namespace

ProgressIndicator::ProgressIndicator(Rect frame) : View(frame) { runtimeClass(); }

ProgressIndicator::~ProgressIndicator() {
  // The run loop was given the timer too, so dropping this reference alone might not end it.
  if (animationTimer_) animationTimer_->invalidate();
}

const std::shared_ptr<Class>& ProgressIndicator::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<ProgressIndicator>("ProgressIndicator", Class::root())
          .property("doubleValue", "Td,N", &ProgressIndicator::doubleValue,
                    &ProgressIndicator::setDoubleValue)
          .property("indeterminate", "TB,N", &ProgressIndicator::isIndeterminate,
                    &ProgressIndicator::setIndeterminate)
          .commit();
  return cls;
}

void ProgressIndicator::setMinValue(double value) {
  // Changing a limit can change the value for good. From 0…100 with value 50, a minimum of 200
  // gives the interval 100…200 and the value 100; a maximum of 300 then moves it to 200.
  minValue_ = value;
  clampValue();
}

void ProgressIndicator::setMaxValue(double value) {
  maxValue_ = value;
  clampValue();
}

void ProgressIndicator::setDoubleValue(double value) {
  value_ = value;
  clampValue();
}

void ProgressIndicator::incrementBy(double delta) { setDoubleValue(value_ + delta); }

void ProgressIndicator::clampValue() {
  // std::clamp requires low <= high, so the limits are sorted in case the minimum is above the
  // maximum.
  const double low = std::min(minValue_, maxValue_), high = std::max(minValue_, maxValue_);
  // Infinities take the fallback as well, so positive infinity gives the low end, not the high
  // one.
  const double clamped = std::isfinite(value_) ? std::clamp(value_, low, high) : low;
  value_ = clamped;
  setNeedsDisplay(true);
}

double ProgressIndicator::fractionFilled() const {
  const double range = maxValue_ - minValue_;
  // Rules out a division by zero. A reversed range still works: minimum 100, maximum 0 and value
  // 25 give -75 / -100 = 0.75.
  if (range == 0 || !std::isfinite(range)) return 0;
  return std::clamp((value_ - minValue_) / range, 0.0, 1.0);
}

void ProgressIndicator::setIndeterminate(bool indeterminate) {
  if (indeterminate_ == indeterminate) return;
  indeterminate_ = indeterminate;
  setNeedsDisplay(true);
}

void ProgressIndicator::startAnimation(const std::shared_ptr<Object>&) {
  // A second start keeps the running timer, so the stripes do not speed up.
  if (animationTimer_) return;
  // The view owns the timer, so a strong capture in its callback would form a cycle and keep both
  // alive.
  std::weak_ptr<ProgressIndicator> weak =
      std::static_pointer_cast<ProgressIndicator>(weak_from_this().lock());
  animationTimer_ = Timer::create(kAnimationStep, true, [weak](const std::shared_ptr<Timer>&) {
    auto view = weak.lock();
    // A determinate bar leaves the timer ticking idly, so the stripes move again once it turns
    // indeterminate, without another start.
    if (!view || !view->indeterminate_) return;
    // An offset of 15 goes to 0 rather than 16; the pattern repeats every 16 points, so the jump
    // does not show.
    view->stripeOffset_ = std::fmod(view->stripeOffset_ + 1, kStripePeriod);
    view->setNeedsDisplay(true);
  });
  RunLoop::main().addTimer(animationTimer_, kRunLoopCommonModes);
}

void ProgressIndicator::stopAnimation(const std::shared_ptr<Object>&) {
  if (!animationTimer_) return;
  // The member is cleared before the timer is invalidated, so isAnimating() is already false by
  // then.
  std::exchange(animationTimer_, nullptr)->invalidate();
}

Size ProgressIndicator::intrinsicContentSize() const {
  return Size{kViewNoIntrinsicMetric, kBarHeight};
}

Rect ProgressIndicator::trackRect() const {
  const Rect b = bounds();
  // A frame 20 high gives a 6-point track from y 7 to 13; a frame lower than 6 gives a track of
  // its own height.
  const double thickness = std::min(kBarThickness, b.size.height);
  return makeRect(b.origin.x + 1, midY(b) - thickness / 2, std::max(0.0, b.size.width - 2),
                  thickness);
}

void ProgressIndicator::drawRect(const Rect&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const Rect track = trackRect();
  if (track.size.width <= 0 || track.size.height <= 0) return;
  const double radius = track.size.height / 2;
  context->setFillColor(*Color::calibratedWhite(0.85));
  context->fillPath(*BezierPath::roundedRect(track, radius, radius));
  if (indeterminate_) {
    drawStripes(track);
    return;
  }
  Rect filled = track;
  // Rounded to whole points: a 98-point track at 0.5 fills 49, and at 0.004 rounds to 0 and draws
  // no fill.
  filled.size.width = std::round(track.size.width * fractionFilled());
  if (filled.size.width <= 0) return;
  context->setFillColor(*Color::alternateSelectedControlColor());
  context->fillPath(
      *BezierPath::roundedRect(filled, radius, std::min(radius, filled.size.width / 2)));
}

void ProgressIndicator::drawStripes(const Rect& track) {
  auto context = GraphicsContext::currentContext();
  const double radius = track.size.height / 2;
  context->saveGraphicsState();
  // The stripes overrun the track at both ends, so they are cut to its rounded shape; restoring
  // the state afterwards lifts the clip.
  context->clipToPath(*BezierPath::roundedRect(track, radius, radius));
  context->setFillColor(*Color::alternateSelectedControlColor());
  context->fillPath(*BezierPath::rect(track));
  // Lighter stripes leaning right, moved along by the animation.
  context->setFillColor(*Color::calibratedWhite(1, 0.35));
  const double height = track.size.height;
  // Starts a period plus the lean before the track, so the left end stays covered at each offset.
  // With the track at x 1 and 6 high, the first stripe starts at -21 for offset 0 and at -6 for
  // offset 15, where it already reaches into the track.
  for (double x = track.origin.x - kStripePeriod - height + stripeOffset_; x < maxX(track);
       x += kStripePeriod) {
    auto stripe = BezierPath::make();
    stripe->moveTo(Point{x, track.origin.y});
    stripe->lineTo(Point{x + kStripeWidth, track.origin.y});
    // The far edge is shifted by the track's height, which makes the slant 45 degrees.
    stripe->lineTo(Point{x + kStripeWidth + height, track.origin.y + height});
    stripe->lineTo(Point{x + height, track.origin.y + height});
    stripe->closePath();
    context->fillPath(*stripe);
  }
  context->restoreGraphicsState();
}

}  // namespace platform
