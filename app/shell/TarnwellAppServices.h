// What the application delegate reaches in other parts of the application:
// the updater and the guided tour. Tests put recording subclasses in their
// place.
#pragma once

#include <functional>
#include <memory>

#include "app/shell/TarnwellUpdater.h"
#include "platform/ui/Button.h"

// An open guided tour (the wizard that shows it).
class TarnwellGuidedTour {
 public:
  virtual ~TarnwellGuidedTour() = default;
  // Makes its window key and orders it to the front.
  virtual void bringToFront() = 0;
};

class TarnwellAppServices {
 public:
  TarnwellAppServices();
  virtual ~TarnwellAppServices();

  // Sets up the shared updater of the main bundle's catalog (its automatic
  // checks; no server is reached unless the catalog settings name one).
  virtual void setupUpdater();
  // Checks now (no server is reached while none is set).
  virtual void manuallyCheckForUpdates();
  // The update preferences popover under the preferences window's button.
  virtual void showUpdatesSettings(platform::Button& button);
  // A new guided tour in a window of its own, opened by the application
  // itself at launch (`automatic`) or by the user. `closed` runs once, on the
  // main thread, when the tour ends. None when the tour could not be made or
  // its window could not be shown; nothing is kept open then.
  virtual std::shared_ptr<TarnwellGuidedTour> openGuidedTour(bool automatic,
                                                             std::function<void()> closed);

  TarnwellUpdater& updater() { return updater_; }

 private:
  TarnwellUpdater updater_;
};
