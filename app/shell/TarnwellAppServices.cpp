#include "app/shell/TarnwellAppServices.h"

#include "app/shell/GuidedTour.h"
#include "platform/core/Log.h"

void TarnwellAppServices::setupUpdater() {
  platform::log("Tarnwell: no updater in this build; automatic update checks are off");
}

void TarnwellAppServices::manuallyCheckForUpdates() {
  platform::log("Tarnwell: no updater in this build; nothing to check");
}

std::shared_ptr<TarnwellGuidedTour> TarnwellAppServices::openGuidedTour(
    bool automatic, std::function<void()> closed) {
  return GuidedTour::open(automatic, std::move(closed));
}
