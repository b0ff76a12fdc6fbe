/*
 * Holds one process-wide driver slot, through which an animated property change is either taken
 * over by the installed driver or applied at once with its end value.
 */
#include "platform/ui/AnimatorDriver.h"

#include "platform/core/NoDestructor.h"
#include "platform/runtime/SequenceChecker.h"

namespace platform {

namespace {

AnimatorDriver& installedAnimatorDriver() {
  static NoDestructor<AnimatorDriver> driver;
  return *driver;
}

}  // namespace

AnimatorDriver setAnimatorDriver(AnimatorDriver driver) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // Moved out before the assignment, so that the caller can keep the old driver and install it
  // again later.
  AnimatorDriver previous = std::move(installedAnimatorDriver());
  installedAnimatorDriver() = std::move(driver);
  return previous;
}

bool animateValueChange(const AnimatedValueChange& change) {
  PLATFORM_DCHECK_ON_MAIN_THREAD();
  // A copy: the driver may install another while it runs.
  AnimatorDriver driver = installedAnimatorDriver();
  if (driver && driver(change)) return true;
  if (change.apply) change.apply(change.toValue);
  return false;
}

}  // namespace platform
