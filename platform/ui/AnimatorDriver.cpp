#include "platform/ui/AnimatorDriver.h"

namespace platform {

namespace {

AnimatorDriver& installedAnimatorDriver() {
  static AnimatorDriver* driver = new AnimatorDriver;  // used until exit
  return *driver;
}

}  // namespace

AnimatorDriver setAnimatorDriver(AnimatorDriver driver) {
  AnimatorDriver previous = std::move(installedAnimatorDriver());
  installedAnimatorDriver() = std::move(driver);
  return previous;
}

bool animateValueChange(const AnimatedValueChange& change) {
  // A copy: the driver may install another while it runs.
  AnimatorDriver driver = installedAnimatorDriver();
  if (driver && driver(change)) return true;
  if (change.apply) change.apply(change.toValue);
  return false;
}

}  // namespace platform
