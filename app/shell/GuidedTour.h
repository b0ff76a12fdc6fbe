// The application's guided tour, as its delegate opens it: at launch while
// "AutoOpenGuidedTour" is set, from the status menu and from the preferences.
// At most one tour is open: asking again brings its window to the front.
// Each new tour is a fresh GuidedTourWizardTask in a fresh wizard (window
// nib "GuidedTourWizard" of the main bundle, fading in and out); the tour is
// forgotten when its wizard ends, or at once when its window could not be
// shown, so it can always be asked for again.
//
// The delegate brings the application forward (showApp) before it asks.
// Main thread only.
#pragma once

#include <memory>

#include "QNKit/wizard/QNWizard.h"

class GuidedTour {
 public:
  enum class Opening {
    Automatic,  // the application opened it by itself at launch
    Manual,     // the user asked for it
  };

  GuidedTour();
  ~GuidedTour();
  GuidedTour(const GuidedTour&) = delete;
  GuidedTour& operator=(const GuidedTour&) = delete;

  // Shows the open tour or a new one. False when no tour could be shown.
  bool open(Opening opening);
  bool isOpen() const { return wizard() != nullptr; }
  // The wizard of the open tour; null when none is open.
  std::shared_ptr<QNWizard> wizard() const;

 private:
  // Shared with the wizard's completion, which may outlive this object.
  struct State {
    std::shared_ptr<QNWizard> wizard;
  };
  std::shared_ptr<State> state_;
};
