#include "app/shell/TarnwellAppServices.h"

#include "platform/core/Log.h"

void TarnwellAppServices::setupUpdater() {
  platform::log("Tarnwell: no updater in this build; automatic update checks are off");
}

void TarnwellAppServices::manuallyCheckForUpdates() {
  platform::log("Tarnwell: no updater in this build; nothing to check");
}

std::shared_ptr<TarnwellGuidedTour> TarnwellAppServices::openGuidedTour(bool,
                                                                        std::function<void()>) {
  platform::log("Tarnwell: no guided tour in this build");
  return nullptr;
}
