// The hook behind animator proxies. A property set through an animator is
// handed to the installed driver — the running animation group of the
// animation context — which moves it from its old to its new value over the
// group's duration on the clock by calling `apply` with each value, the last
// time with the new one. When no driver is installed, or the driver declines
// (no group is running, or its duration is zero), the value is set at once.
//
// `apply` does nothing once the value has been set another way or handed to
// a newer animation, so a finished or superseded animation cannot overwrite
// it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Object.h"

namespace platform {

struct AnimatedValueChange {
  std::weak_ptr<Object> target;
  std::string key;  // e.g. "constant"
  double fromValue = 0;
  double toValue = 0;
  std::function<void(double value)> apply;
};

// Answers true when it takes the change (and will call `apply`).
using AnimatorDriver = std::function<bool(const AnimatedValueChange& change)>;

// Installs the driver (empty removes it); answers the previous one.
AnimatorDriver setAnimatorDriver(AnimatorDriver driver);

// Hands the change to the driver; without one, or when it declines, calls
// `apply(toValue)` at once. True when it is animated.
bool animateValueChange(const AnimatedValueChange& change);

}  // namespace platform
