// Animation groups of the application framework. A grouping stands on a
// layer transaction of its own: its duration and timing function are the
// transaction's, so layer animations made inside take them and count
// towards its completion handler, which runs once everything animated in
// the group has ended (at once, at the end of the grouping, when nothing
// was). A grouping also says whether the layers of layer-backed views may
// animate implicitly (they do not by default).
//
// Values that are not layer properties — a view's alpha or frame through
// its animator (ViewAnimator.h), a window's, a layout constraint's constant
// — animate through animateValue: the value is stepped from its start to
// its end with the current duration and timing function on the main run
// loop (about 60 steps a second, and once more exactly at the end), and the
// step counts towards the current group's completion like a layer
// animation. While a grouping is open it is also the animator driver
// (AnimatorDriver.h), so animator proxies' changes animate the same way.
// Everything here is for the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/MediaTimingFunction.h"

namespace platform {

class AnimationContext {
 public:
  // beginGrouping, the completion handler set, `changes` with the current
  // context, endGrouping.
  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completion = nullptr);
  static void beginGrouping();
  // Unbalanced calls are logged.
  static void endGrouping();
  // The innermost grouping's context (one outside any grouping too, whose
  // settings are the defaults: 0.25 s, no timing function, no implicit
  // animation).
  static AnimationContext& currentContext();

  TimeInterval duration() const;
  void setDuration(TimeInterval duration);
  std::shared_ptr<MediaTimingFunction> timingFunction() const;
  void setTimingFunction(std::shared_ptr<MediaTimingFunction> function);
  bool allowsImplicitAnimation() const { return allowsImplicitAnimation_; }
  void setAllowsImplicitAnimation(bool allows) { allowsImplicitAnimation_ = allows; }
  void setCompletionHandler(std::function<void()> completion);

  // Animates the value of `key` of `target` from `from` to `to` with the
  // current duration and timing function, calling `apply` with each step
  // (the first step is `from`, the last exactly `to`). A running animation
  // of the same target and key stops where it is and gives way. With a
  // duration of 0 `apply(to)` runs at once. True when it animates.
  static bool animateValue(const void* target, std::string_view key, const Value& from,
                           const Value& to, std::function<void(const Value&)> apply);
  // Ends a running value animation where it stands, without its last step.
  static void stopValueAnimation(const void* target, std::string_view key);
  static bool isAnimatingValue(const void* target, std::string_view key);

  // Drops the groupings and value animations of the calling thread.
  static void resetForTesting();

 private:
  bool allowsImplicitAnimation_ = false;
};

}  // namespace platform
