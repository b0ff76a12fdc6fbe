// What the application delegate reaches in other parts of the application:
// the updater and the guided tour. Each operation has a stand-in that only
// logs, for a build whose part is not wired in yet; the program installs the
// real ones (TarnwellAppServices subclasses) as they exist.
#pragma once

#include <functional>
#include <memory>

// An open guided tour (the wizard that shows it).
class TarnwellGuidedTour {
 public:
  virtual ~TarnwellGuidedTour() = default;
  // Makes its window key and orders it to the front.
  virtual void bringToFront() = 0;
};

class TarnwellAppServices {
 public:
  virtual ~TarnwellAppServices() = default;

  // Sets up the shared updater of the main bundle's catalog (its automatic
  // checks; no server is reached unless the catalog settings name one).
  virtual void setupUpdater();
  // Shows the updater window and checks now.
  virtual void manuallyCheckForUpdates();
  // A new guided tour in a window of its own, opened by the application
  // itself at launch (`automatic`) or by the user. `closed` runs once, on the
  // main thread, when the tour ends. None when the tour could not be made or
  // its window could not be shown; nothing is kept open then.
  virtual std::shared_ptr<TarnwellGuidedTour> openGuidedTour(bool automatic,
                                                             std::function<void()> closed);
};
