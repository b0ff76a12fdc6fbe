/*
 * Sets up a wizard around a fresh tour task, runs it with no parent window, and returns an object
 * holding that wizard only if it was shown.
 */
#include "app/shell/GuidedTour.h"

#include <string>

#include "app/shell/GuidedTourNibs.h"
#include "app/shell/GuidedTourWizardTask.h"
#include "platform/storage/Bundle.h"

std::shared_ptr<GuidedTour> GuidedTour::open(bool automatic, std::function<void()> closed) {
  auto bundle = platform::Bundle::mainBundle();
  // Comes before the wizard is given its nib name, so that the name is registered by then; opening
  // another tour repeats the call without registering twice.
  if (bundle) GuidedTourNibs::registerNibs(*bundle);

  auto task = GuidedTourWizardTask::make();
  task->setOpenedAutomatically(automatic);
  auto wizard = QNWizard::initWithTask(task, false);
  if (!wizard) return nullptr;
  wizard->setWindowNibName("GuidedTourWizard");
  wizard->setWindowNibBundle(bundle);
  wizard->setWindowLocalizationTableBundle(bundle);
  wizard->setWindowTitle(bundle ? bundle->localizedStringForKey("Guided Tour", "", "") : "");
  wizard->setAnimatedDisplayAndDismissal(true);

  const bool shown = wizard->runAsSheet(
      nullptr, [closed = std::move(closed)](const std::shared_ptr<QNWizard>&, bool) {
        // The caller may pass an empty function, and calling one would throw.
        if (closed) closed();
      });
  // A window that was never shown never ends: its tour must not be kept.
  if (!shown) return nullptr;
  if (auto window = wizard->wizardWindow()) window->setTitle(wizard->windowTitle());
  auto tour = std::make_shared<GuidedTour>();
  tour->wizard_ = std::move(wizard);
  return tour;
}

void GuidedTour::bringToFront() {
  // Does nothing when there is no wizard or it has no window.
  if (auto window = wizard_ ? wizard_->wizardWindow() : nullptr) window->makeKeyAndOrderFront();
}
