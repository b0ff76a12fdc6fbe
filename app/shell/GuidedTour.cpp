#include "app/shell/GuidedTour.h"

#include "app/shell/GuidedTourNibs.h"
#include "app/shell/GuidedTourWizardTask.h"
#include "platform/storage/Bundle.h"

GuidedTour::GuidedTour() : state_(std::make_shared<State>()) {}

GuidedTour::~GuidedTour() = default;

std::shared_ptr<QNWizard> GuidedTour::wizard() const { return state_->wizard; }

bool GuidedTour::open(Opening opening) {
  if (auto open = state_->wizard) {
    if (auto window = open->wizardWindow()) window->makeKeyAndOrderFront();
    return true;
  }
  auto bundle = platform::Bundle::mainBundle();
  if (bundle) GuidedTourNibs::registerNibs(*bundle);

  auto task = GuidedTourWizardTask::make();
  task->setOpenedAutomatically(opening == Opening::Automatic);
  auto wizard = QNWizard::initWithTask(task, false);
  if (!wizard) return false;
  state_->wizard = wizard;
  wizard->setWindowNibName("GuidedTourWizard");
  wizard->setWindowNibBundle(bundle);
  wizard->setWindowLocalizationTableBundle(bundle);
  wizard->setWindowTitle(bundle ? bundle->localizedStringForKey("Guided Tour", "", "") : "");
  wizard->setAnimatedDisplayAndDismissal(true);

  std::weak_ptr<State> weakState = state_;
  const bool shown = wizard->runAsSheet(nullptr, [weakState](const auto&, bool) {
    if (auto state = weakState.lock()) state->wizard.reset();
  });
  if (!shown) {
    // Never shown, so never ended: keeping it would leave every later request
    // bringing forward a window nobody sees.
    state_->wizard.reset();
    return false;
  }
  if (auto window = wizard->wizardWindow()) window->setTitle(wizard->windowTitle());
  return true;
}
