/*
 * Turns the time since an animation's begin into values written on a layer's presentation copy.
 * progressAt() reduces the time to an eased fraction of one pass, taking repeats, reversal and
 * fill mode into account, and each kind's applyAt() turns that fraction into a value. A group
 * instead turns it back into a time and hands that to its children. The free functions at the end
 * do the arithmetic on the supported kinds of value. Used as an action, an animation fills the
 * gaps in a copy of itself and adds that copy to the layer.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transform3D.h"

namespace platform {

// Timing.

TimeInterval Animation::effectiveDuration() const {
  // Negative durations count as unset too, so callers can divide by the result.
  return duration_ > 0 ? duration_ : kDefaultAnimationDuration;
}

TimeInterval Animation::activeDuration() const {
  // Fractional counts are allowed: a duration of 2 with reversal and a count of 1.5 lasts 2 * 2 *
  // 1.5 = 6.
  double passes = repeatCount_ > 0 ? repeatCount_ : 1;
  return effectiveDuration() * (autoreverses_ ? 2 : 1) * passes;
}

std::optional<double> Animation::progressAt(TimeInterval localTime) const {
  double duration = effectiveDuration();
  // One cycle is a pass forward and, when reversing, the pass back.
  double cycle = autoreverses_ ? 2 * duration : duration;
  double active = activeDuration();
  double inCycle;
  if (localTime < 0) {
    if (fillMode_ != FillMode::Backwards && fillMode_ != FillMode::Both) return std::nullopt;
    inCycle = 0;
  } else if (localTime >= active) {
    if (fillMode_ != FillMode::Forwards && fillMode_ != FillMode::Both) return std::nullopt;
    // Where the last pass ended: a whole number of cycles ends at the cycle's end.
    inCycle = std::fmod(active, cycle);
    // Three plain passes of 2 end at 6, where fmod gives 0; without this line a held animation
    // would jump back to its start instead of staying at fraction 1. With reversal the cycle's end
    // correctly gives fraction 0. An infinite active time does not get here for a finite local
    // time.
    if (inCycle == 0) inCycle = cycle;
  } else {
    inCycle = std::fmod(localTime, cycle);
  }
  // The second half of a reversing cycle runs backwards: with duration 2 and cycle 4, time 3 gives
  // (4 - 3) / 2 = 0.5. Easing comes after this, so the way back retraces the same curve.
  double fraction = inCycle <= duration ? inCycle / duration : (cycle - inCycle) / duration;
  fraction = std::clamp(fraction, 0.0, 1.0);
  return timingFunction_ ? timingFunction_->valueAt(fraction) : fraction;
}

void Animation::runActionForKey(std::string_view key, Layer& layer, const Value& previousValue) {
  // The gaps are filled in the copy, so one action object can serve several keys without keeping
  // the first one's key path or start value.
  auto copy = copyAnimation();
  copy->prepareAsActionForKey(key, previousValue);
  layer.addAnimation(copy, std::string(key));
}

// Nothing to fill at this level. Groups inherit this, so their children must bring their own key
// paths.
void Animation::prepareAsActionForKey(std::string_view, const Value&) {}

void PropertyAnimation::prepareAsActionForKey(std::string_view key, const Value& previousValue) {
  // A key path already set wins, so an action for one key may animate another.
  if (keyPath_.empty()) keyPath_ = std::string(key);
  Animation::prepareAsActionForKey(key, previousValue);
}

// Basic animations.

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto animation = std::make_shared<BasicAnimation>();
  animation->setKeyPath(std::move(keyPath));
  return animation;
}

std::shared_ptr<Animation> BasicAnimation::copyAnimation() const {
  return std::make_shared<BasicAnimation>(*this);
}

void BasicAnimation::prepareAsActionForKey(std::string_view key, const Value& previousValue) {
  PropertyAnimation::prepareAsActionForKey(key, previousValue);
  // Only when all three are open. The animation then runs from the previous value to the one the
  // layer now has; with just a to or by value, applyAt() takes the start from the presentation
  // instead.
  if (from_.isNone() && to_.isNone() && by_.isNone()) from_ = previousValue;
}

void BasicAnimation::applyAt(TimeInterval localTime, Layer& presentation) const {
  auto progress = progressAt(localTime);
  if (!progress) return;
  // Read before the write below, so it holds the value without this animation, including what
  // animations applied earlier have written.
  Value base = presentation.valueForKeyPath(keyPath());
  Value from, to;
  // The order decides which values count: from and to together make by irrelevant. From 10 by 5
  // runs 10 to 15, by 5 to 20 runs 15 to 20, and by 5 alone on a base of 8 runs 8 to 13.
  if (!from_.isNone() && !to_.isNone()) {
    from = from_, to = to_;
  } else if (!from_.isNone() && !by_.isNone()) {
    from = from_, to = addValues(from_, by_);
  } else if (!by_.isNone() && !to_.isNone()) {
    from = subtractValues(to_, by_), to = to_;
  } else if (!from_.isNone()) {
    from = from_, to = base;
  } else if (!to_.isNone()) {
    from = base, to = to_;
  } else if (!by_.isNone()) {
    from = base, to = addValues(base, by_);
  } else {
    from = base, to = base;
  }
  presentation.setValueForKeyPath(keyPath(), interpolateValues(from, to, *progress));
}

// Keyframe animations.

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
  auto animation = std::make_shared<KeyframeAnimation>();
  animation->setKeyPath(std::move(keyPath));
  return animation;
}

std::shared_ptr<Animation> KeyframeAnimation::copyAnimation() const {
  return std::make_shared<KeyframeAnimation>(*this);
}

// Returns one time per value. Paced mode ignores the times that were set, and explicit times are
// passed on unchecked, so they should ascend for the search in valueAtFraction().
std::vector<double> KeyframeAnimation::effectiveKeyTimes() const {
  std::size_t n = values_.size();
  std::vector<double> times(n, 0);
  // Also keeps the even spread below from dividing by n - 1 = 0.
  if (n < 2) return times;
  if (calculationMode_ == kAnimationPaced) {
    double total = 0;
    // Running distances, then scaled to 1: values 0, 10 and 40 give 0, 10, 40 and so times 0,
    // 0.25, 1.
    for (std::size_t i = 1; i < n; ++i) {
      total += distanceBetweenValues(values_[i - 1], values_[i]);
      times[i] = total;
    }
    // When no distance can be measured, or all values are equal, the times fall through to the
    // even spread.
    if (total > 0) {
      for (double& t : times) t /= total;
      return times;
    }
  } else if (keyTimes_.size() == n) {
    return keyTimes_;
  }
  for (std::size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / (n - 1);
  return times;
}

Value KeyframeAnimation::valueAtFraction(double fraction) const {
  std::size_t n = values_.size();
  if (n == 0) return {};
  std::vector<double> times = effectiveKeyTimes();
  // Holds the end values outside the key times, for instance before a first time of 0.2. A single
  // value returns here as well, so below there are at least two and i + 1 is in range.
  if (fraction <= times.front()) return values_.front();
  if (fraction >= times.back()) return values_.back();
  // The segment that holds the fraction: the last key time at or before it.
  std::size_t i = 0;
  while (i + 2 < n && times[i + 1] <= fraction) ++i;
  // With times 0, 0.5 and 1 the first value holds until 0.5 and the second until 1; the last shows
  // only at the end, through the return above.
  if (calculationMode_ == kAnimationDiscrete) return values_[i];
  double span = times[i + 1] - times[i];
  // Position within the segment: 0.5 between times 0.25 and 0.75 gives 0.5. A segment without
  // length counts as finished, which avoids dividing by zero.
  double local = span > 0 ? (fraction - times[i]) / span : 1;
  // A list of the wrong length is ignored as a whole, while a null entry leaves just its own
  // segment linear. This easing comes on top of the one progressAt() applied to the whole pass.
  if (timingFunctions_.size() == n - 1 && timingFunctions_[i]) {
    local = timingFunctions_[i]->valueAt(local);
  }
  return interpolateValues(values_[i], values_[i + 1], local);
}

void KeyframeAnimation::applyAt(TimeInterval localTime, Layer& presentation) const {
  auto progress = progressAt(localTime);
  // Without values the layer's own value is left alone, not overwritten with nil.
  if (!progress || values_.empty()) return;
  presentation.setValueForKeyPath(keyPath(), valueAtFraction(*progress));
}

// Groups.

std::shared_ptr<AnimationGroup> AnimationGroup::animationGroup() {
  return std::make_shared<AnimationGroup>();
}

std::shared_ptr<Animation> AnimationGroup::copyAnimation() const {
  // The copy constructor copies only the child pointers, so each child is replaced by its own
  // copy; otherwise the duration set below would change the caller's objects.
  auto copy = std::make_shared<AnimationGroup>(*this);
  for (auto& child : copy->animations_) {
    if (!child) continue;
    child = child->copyAnimation();
    // In a group of 2 seconds an unset child lasts 2 and not the default 0.25. applyAt() does not
    // do this itself, so it depends on running a copy.
    if (child->duration() <= 0) child->setDuration(effectiveDuration());
  }
  return copy;
}

void AnimationGroup::applyAt(TimeInterval localTime, Layer& presentation) const {
  auto progress = progressAt(localTime);
  if (!progress) return;
  // The group's easing and reversal bend the time its children see. In a group of 4 at progress
  // 0.5 the time is 2, and a child that begins at 0.5 is at 1.5.
  double groupTime = *progress * effectiveDuration();
  // Children run in list order, and each sees what the earlier ones wrote. A child that has not
  // begun gets a negative time, which its fill mode handles.
  for (const auto& child : animations_) {
    if (child) child->applyAt(groupTime - child->beginTime(), presentation);
  }
}

// Nested groups are flattened, and a path that two children animate appears twice.
std::vector<std::string> AnimationGroup::animatedKeyPaths() const {
  std::vector<std::string> keyPaths;
  for (const auto& child : animations_) {
    if (!child) continue;
    auto inner = child->animatedKeyPaths();
    keyPaths.insert(keyPaths.end(), inner.begin(), inner.end());
  }
  return keyPaths;
}

// Values.

namespace {

double mixAnimationNumber(double a, double b, double t) { return a + (b - a) * t; }

Point mixAnimationPoint(Point a, Point b, double t) {
  return {mixAnimationNumber(a.x, b.x, t), mixAnimationNumber(a.y, b.y, t)};
}

Size mixAnimationSize(Size a, Size b, double t) {
  return {mixAnimationNumber(a.width, b.width, t), mixAnimationNumber(a.height, b.height, t)};
}

// Compares only the number and types of elements, not their points. mixAnimationPaths() needs this
// to hold, as it reads both paths by the same index.
bool pathsMatch(const BezierPath& a, const BezierPath& b) {
  if (a.elementCount() != b.elementCount()) return false;
  for (std::size_t i = 0; i < a.elementCount(); ++i) {
    if (a.elementAt(i).type != b.elementAt(i).type) return false;
  }
  return true;
}

std::shared_ptr<BezierPath> mixAnimationPaths(const BezierPath& a, const BezierPath& b, double t) {
  // Starting from a copy means that whatever copy() carries besides the points comes from the
  // first path at every fraction.
  auto path = std::static_pointer_cast<BezierPath>(a.copy());
  path->removeAllPoints();
  for (std::size_t i = 0; i < a.elementCount(); ++i) {
    const PathElement& ea = a.elementAt(i);
    const PathElement& eb = b.elementAt(i);
    switch (ea.type) {
      case PathElementType::MoveTo:
        path->moveTo(mixAnimationPoint(ea.points[0], eb.points[0], t));
        break;
      case PathElementType::LineTo:
        path->lineTo(mixAnimationPoint(ea.points[0], eb.points[0], t));
        break;
      case PathElementType::CurveTo:
        // The element's points[2] goes first because curveTo() takes its arguments in another
        // order than the element stores them.
        path->curveTo(mixAnimationPoint(ea.points[2], eb.points[2], t),
                      mixAnimationPoint(ea.points[0], eb.points[0], t),
                      mixAnimationPoint(ea.points[1], eb.points[1], t));
        break;
      case PathElementType::ClosePath:
        path->closePath();
        break;
    }
  }
  return path;
}

}  // namespace

Value interpolateValues(const Value& from, const Value& to, double t) {
  // Tested before the kinds are compared, so two numbers mix even if their kinds differ.
  if (from.isNumber() && to.isNumber()) {
    return mixAnimationNumber(from.doubleValue(), to.doubleValue(), t);
  }
  if (from.kind() == to.kind()) {
    switch (from.kind()) {
      case Value::Kind::Point:
        return mixAnimationPoint(from.asPoint(), to.asPoint(), t);
      case Value::Kind::Size:
        return mixAnimationSize(from.asSize(), to.asSize(), t);
      case Value::Kind::Rect:
        return Rect{mixAnimationPoint(from.asRect().origin, to.asRect().origin, t),
                    mixAnimationSize(from.asRect().size, to.asRect().size, t)};
      default:
        break;
    }
  }
  auto fromColor = from.asObject<Color>(), toColor = to.asObject<Color>();
  // Pattern colours are left out here and switch over halfway at the end of the function.
  if (fromColor && toColor && !fromColor->isPattern() && !toColor->isPattern()) {
    std::array<double, 4> rgba{};
    for (int i = 0; i < 4; ++i) {
      rgba[i] = mixAnimationNumber(fromColor->rgba()[i], toColor->rgba()[i], t);
    }
    // The components are mixed as they stand; the result takes the start colour's space if that is
    // an RGB one, and device RGB otherwise.
    ColorSpace space = fromColor->isRGBSpace() ? fromColor->colorSpace() : ColorSpace::DeviceRGB;
    return Value(std::make_shared<Color>(space, rgba));
  }
  // An end that is not set (a colour of none, say) counts as the other end's
  // kind of nothing: transforms start from the identity.
  if (isTransformValue(from) || isTransformValue(to)) {
    return transformValue(
        interpolateTransforms(transformFromValue(from), transformFromValue(to), t));
  }
  auto fromPath = from.asObject<BezierPath>(), toPath = to.asObject<BezierPath>();
  if (fromPath && toPath && pathsMatch(*fromPath, *toPath)) {
    return Value(mixAnimationPaths(*fromPath, *toPath, t));
  }
  // Nothing in between exists for these values: 0.49 still gives the start, 0.5 the end.
  return t < 0.5 ? from : to;
}

Value addValues(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.doubleValue() + b.doubleValue();
  if (a.kind() != b.kind()) return {};
  switch (a.kind()) {
    case Value::Kind::Point:
      return Point{a.asPoint().x + b.asPoint().x, a.asPoint().y + b.asPoint().y};
    case Value::Kind::Size:
      return Size{a.asSize().width + b.asSize().width, a.asSize().height + b.asSize().height};
    case Value::Kind::Rect: {
      Rect r = a.asRect(), s = b.asRect();
      return makeRect(r.origin.x + s.origin.x, r.origin.y + s.origin.y, r.size.width + s.size.width,
                      r.size.height + s.size.height);
    }
    default:
      return {};
  }
}

// The order matters: applyAt() passes the to value first and the by value second to find the
// start.
Value subtractValues(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.doubleValue() - b.doubleValue();
  if (a.kind() != b.kind()) return {};
  switch (a.kind()) {
    case Value::Kind::Point:
      return Point{a.asPoint().x - b.asPoint().x, a.asPoint().y - b.asPoint().y};
    case Value::Kind::Size:
      return Size{a.asSize().width - b.asSize().width, a.asSize().height - b.asSize().height};
    case Value::Kind::Rect: {
      Rect r = a.asRect(), s = b.asRect();
      return makeRect(r.origin.x - s.origin.x, r.origin.y - s.origin.y, r.size.width - s.size.width,
                      r.size.height - s.size.height);
    }
    default:
      return {};
  }
}

double distanceBetweenValues(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return std::abs(a.doubleValue() - b.doubleValue());
  // In paced mode a distance of 0 gives both values the same key time, so that step takes no time
  // as long as other steps have a length.
  if (a.kind() != b.kind()) return 0;
  switch (a.kind()) {
    case Value::Kind::Point:
      return std::hypot(a.asPoint().x - b.asPoint().x, a.asPoint().y - b.asPoint().y);
    case Value::Kind::Size:
      return std::hypot(a.asSize().width - b.asSize().width, a.asSize().height - b.asSize().height);
    case Value::Kind::Rect: {
      Rect r = a.asRect(), s = b.asRect();
      // Adds the move of the origin to the change of size: an origin moved by (3, 4) and a size
      // grown by (6, 8) give 5 + 10 = 15.
      return std::hypot(r.origin.x - s.origin.x, r.origin.y - s.origin.y) +
             std::hypot(r.size.width - s.size.width, r.size.height - s.size.height);
    }
    default:
      return 0;
  }
}

}  // namespace platform
