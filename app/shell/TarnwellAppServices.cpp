/*
 * Forwards the delegate's requests to the one updater this object owns and to GuidedTour::open,
 * with no checks of its own; each request is virtual, so a subclass can replace it alone.
 */
#include "app/shell/TarnwellAppServices.h"

#include <utility>

#include "app/shell/GuidedTour.h"

TarnwellAppServices::TarnwellAppServices() = default;
TarnwellAppServices::~TarnwellAppServices() = default;

void TarnwellAppServices::setupUpdater() { updater_.setup(); }

void TarnwellAppServices::manuallyCheckForUpdates() { updater_.manuallyCheckForUpdates(); }

void TarnwellAppServices::showUpdatesSettings(platform::Button& button) {
  updater_.showSettings(button);
}

std::shared_ptr<TarnwellGuidedTour> TarnwellAppServices::openGuidedTour(
    bool automatic, std::function<void()> closed) {
  return GuidedTour::open(automatic, std::move(closed));
}
