// Layer animations: the timing every animation shares (begin time, duration,
// repeat count, auto-reverse, fill mode, timing function, removal on
// completion) and a retained delegate told when it starts and stops; basic
// animations from one value to another, keyframe animations through a list
// of values, and groups that run several animations on one timeline.
//
// A layer copies an animation when it is added, so later changes to the
// caller's object do not reach the running one. Times are in the clock's
// awake time, the layer's media time; a begin time of 0 means "when added".
// Values are property-list values; the ones that interpolate are numbers,
// points, sizes, rects, colours, transforms (Transform3D.h) and paths with
// the same elements.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/MediaTimingFunction.h"

namespace platform {

class Animation;

// Animations' listener. The animation holds it, so it lives as long as the
// animation does. Both calls come on the main queue.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(Animation& animation) { (void)animation; }
  // `finished` is false when the animation was removed before its end.
  virtual void animationDidStop(Animation& animation, bool finished) {
    (void)animation;
    (void)finished;
  }
};

enum class FillMode { Removed, Forwards, Backwards, Both };

// Durations of 0 stand for this one.
inline constexpr TimeInterval kDefaultAnimationDuration = 0.25;
// A repeat count that never ends.
inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

class Animation : public Object, public LayerAction {
 public:
  TimeInterval beginTime() const { return beginTime_; }
  void setBeginTime(TimeInterval time) { beginTime_ = time; }
  TimeInterval duration() const { return duration_; }
  void setDuration(TimeInterval duration) { duration_ = duration; }
  double repeatCount() const { return repeatCount_; }
  void setRepeatCount(double count) { repeatCount_ = count; }
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool autoreverses) { autoreverses_ = autoreverses; }
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode) { fillMode_ = mode; }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
  const std::shared_ptr<MediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::shared_ptr<MediaTimingFunction> function) {
    timingFunction_ = std::move(function);
  }
  const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  // The duration of one pass (the default for 0).
  TimeInterval effectiveDuration() const;
  // From the begin time to the end of the last repeat (infinite for ever).
  TimeInterval activeDuration() const;
  // The eased fraction of one pass at `localTime` seconds after the begin
  // time; none when the animation has no effect then (before its begin or
  // after its end, unless its fill mode holds it).
  std::optional<double> progressAt(TimeInterval localTime) const;

  // A copy of the animation with the same delegate.
  virtual std::shared_ptr<Animation> copyAnimation() const = 0;
  // Writes what the animation shows `localTime` seconds after its begin into
  // the presentation copy of the layer it runs on.
  virtual void applyAt(TimeInterval localTime, Layer& presentation) const = 0;
  // The key paths it changes.
  virtual std::vector<std::string> animatedKeyPaths() const { return {}; }

  // As an action: adds a copy of itself to the layer under the key.
  void runActionForKey(std::string_view key, Layer& layer, const Value& previousValue) override;

 protected:
  Animation() = default;
  Animation(const Animation&) = default;
  // Fills what the action's change leaves open (the key path, the start).
  virtual void prepareAsActionForKey(std::string_view key, const Value& previousValue);

 private:
  TimeInterval beginTime_ = 0;
  TimeInterval duration_ = 0;
  double repeatCount_ = 0;
  bool autoreverses_ = false;
  FillMode fillMode_ = FillMode::Removed;
  bool removedOnCompletion_ = true;
  std::shared_ptr<MediaTimingFunction> timingFunction_;
  std::shared_ptr<AnimationDelegate> delegate_;
};

// An animation of one key path of the layer.
class PropertyAnimation : public Animation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
  std::vector<std::string> animatedKeyPaths() const override { return {keyPath_}; }

 protected:
  PropertyAnimation() = default;
  PropertyAnimation(const PropertyAnimation&) = default;
  void prepareAsActionForKey(std::string_view key, const Value& previousValue) override;

 private:
  std::string keyPath_;
};

// From `fromValue` to `toValue`, or by `byValue`. An end left open is the
// value the key has without this animation.
class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);

  const Value& fromValue() const { return from_; }
  void setFromValue(Value value) { from_ = std::move(value); }
  const Value& toValue() const { return to_; }
  void setToValue(Value value) { to_ = std::move(value); }
  const Value& byValue() const { return by_; }
  void setByValue(Value value) { by_ = std::move(value); }

  std::shared_ptr<Animation> copyAnimation() const override;
  void applyAt(TimeInterval localTime, Layer& presentation) const override;

  BasicAnimation() = default;
  BasicAnimation(const BasicAnimation&) = default;

 protected:
  // An action's animation without a start begins where the key stood.
  void prepareAsActionForKey(std::string_view key, const Value& previousValue) override;

 private:
  Value from_;
  Value to_;
  Value by_;
};

inline constexpr std::string_view kAnimationLinear = "linear";
inline constexpr std::string_view kAnimationDiscrete = "discrete";
inline constexpr std::string_view kAnimationPaced = "paced";

// Through `values` at `keyTimes` (fractions 0...1 of the pass, evenly spread
// when absent or of another count); "paced" spreads them by the distance
// between the values, "discrete" holds each value until the next key time.
// `timingFunctions` ease each segment when there is one per segment.
class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);

  const Array& values() const { return values_; }
  void setValues(Array values) { values_ = std::move(values); }
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setKeyTimes(std::vector<double> keyTimes) { keyTimes_ = std::move(keyTimes); }
  const std::vector<std::shared_ptr<MediaTimingFunction>>& timingFunctions() const {
    return timingFunctions_;
  }
  void setTimingFunctions(std::vector<std::shared_ptr<MediaTimingFunction>> functions) {
    timingFunctions_ = std::move(functions);
  }
  const std::string& calculationMode() const { return calculationMode_; }
  void setCalculationMode(std::string mode) { calculationMode_ = std::move(mode); }

  // The value at the eased fraction of a pass; nil without values.
  Value valueAtFraction(double fraction) const;

  std::shared_ptr<Animation> copyAnimation() const override;
  void applyAt(TimeInterval localTime, Layer& presentation) const override;

  KeyframeAnimation() = default;
  KeyframeAnimation(const KeyframeAnimation&) = default;

 private:
  std::vector<double> effectiveKeyTimes() const;

  Array values_;
  std::vector<double> keyTimes_;
  std::vector<std::shared_ptr<MediaTimingFunction>> timingFunctions_;
  std::string calculationMode_{kAnimationLinear};
};

// Animations on the group's timeline: each child's begin time counts from
// the group's begin, a child without a duration of its own lasts as long as
// the group, and no child shows anything past the group's end. The
// children's delegates are not told; the group's is.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> animationGroup();

  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
    animations_ = std::move(animations);
  }

  std::shared_ptr<Animation> copyAnimation() const override;
  void applyAt(TimeInterval localTime, Layer& presentation) const override;
  std::vector<std::string> animatedKeyPaths() const override;

  AnimationGroup() = default;
  AnimationGroup(const AnimationGroup&) = default;

 private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

// Values between two others, for animations: numbers, points, sizes, rects,
// colours, transforms and paths with the same elements interpolate; other
// values change halfway.
Value interpolateValues(const Value& from, const Value& to, double fraction);
// a + b and a - b for numbers, points, sizes and rects; nil for others.
Value addValues(const Value& a, const Value& b);
Value subtractValues(const Value& a, const Value& b);
// How far apart two values are (for paced keyframes); 0 when they cannot be measured.
double distanceBetweenValues(const Value& a, const Value& b);

}  // namespace platform
