// One opened guided tour, as the application's services open it for the
// delegate (TarnwellAppServices::openGuidedTour): a fresh GuidedTourWizardTask
// in a fresh wizard (window nib "GuidedTourWizard" of the main bundle, titled
// with the localised "Guided Tour", fading in and out). The delegate keeps at
// most one and drops it when `closed` runs. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "QNKit/wizard/QNWizard.h"
#include "app/shell/TarnwellAppServices.h"

class GuidedTour : public TarnwellGuidedTour {
 public:
  // Opens a tour; `automatic` when the application opened it by itself at
  // launch. `closed` runs once when the tour's wizard ends. Null, with
  // nothing kept and `closed` never run, when the window could not be shown.
  static std::shared_ptr<GuidedTour> open(bool automatic, std::function<void()> closed);

  void bringToFront() override;
  const std::shared_ptr<QNWizard>& wizard() const { return wizard_; }

 private:
  std::shared_ptr<QNWizard> wizard_;
};
