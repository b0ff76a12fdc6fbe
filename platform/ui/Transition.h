// A transition between two states of a view (the platform's CATransition):
// a type (fade, push, reveal, move-in) and the side it comes from. Attached
// to a view under a key of its animations ("subviews", "hidden"), it runs
// when the view's animator changes that key (ViewAnimator.h): the change
// itself is made at once and the transition takes the current animation
// group's duration on the run loop, counting towards the group's completion.
// The picture in between is not drawn: the view shows its final state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/ui/MediaTimingFunction.h"

namespace platform {

inline constexpr std::string_view kTransitionFade = "fade";
inline constexpr std::string_view kTransitionPush = "push";
inline constexpr std::string_view kTransitionReveal = "reveal";
inline constexpr std::string_view kTransitionMoveIn = "moveIn";

inline constexpr std::string_view kTransitionFromRight = "fromRight";
inline constexpr std::string_view kTransitionFromLeft = "fromLeft";
inline constexpr std::string_view kTransitionFromTop = "fromTop";
inline constexpr std::string_view kTransitionFromBottom = "fromBottom";

class Transition : public Object {
 public:
  static std::shared_ptr<Transition> animation() { return std::make_shared<Transition>(); }

  // Fade by default; the subtype is empty until set.
  const std::string& type() const { return type_; }
  void setType(std::string_view type) { type_ = type; }
  const std::string& subtype() const { return subtype_; }
  void setSubtype(std::string_view subtype) { subtype_ = subtype; }
  const std::shared_ptr<MediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::shared_ptr<MediaTimingFunction> function) {
    timingFunction_ = std::move(function);
  }

  // Runs the transition on `view` (the key says which change it shows) in
  // the current animation group. True when it animates.
  bool runOnView(const void* view, std::string_view key) const;
  // Whether a transition of the view's key is still running.
  static bool isRunningOnView(const void* view, std::string_view key);

  std::string className() const override { return "CATransition"; }

 private:
  std::string type_{kTransitionFade};
  std::string subtype_;
  std::shared_ptr<MediaTimingFunction> timingFunction_;
};

}  // namespace platform
