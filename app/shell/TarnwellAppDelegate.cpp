/*
 * Runs launch and quit for the shell and carries out the status menu's commands. A table pairs
 * action names with member functions, and the runtime class built from it makes those functions
 * callable by name. Launch starts metrics, preferences, engine, tour, updater and App Nap activity
 * in that order, and keeps what must outlive the call in members that later calls test for null.
 * The about, tour and preferences commands call showApp() first; updater and tour work is handed
 * to the services object.
 */
#include "app/shell/TarnwellAppDelegate.h"

#include <utility>
#include <vector>

#include "QNKit/metrics/QNMetricsTracker.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/shell/TWPrefsWindow.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/host/ProcessWorld.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Application.h"

namespace {

// The status menu's commands, which reach the delegate by name.
using Command = void (TarnwellAppDelegate::*)(const std::shared_ptr<platform::Object>&);
struct NamedCommand {
  const char* action;
  Command command;
};
// runtimeClass() registers one method per row, so a command is callable by name through this class
// only if it has a row here.
constexpr NamedCommand kCommands[] = {
    {"checkForUpdates", &TarnwellAppDelegate::checkForUpdates},
    {"about", &TarnwellAppDelegate::about},
    {"visitWebsite", &TarnwellAppDelegate::visitWebsite},
    {"guidedTour", &TarnwellAppDelegate::guidedTour},
    {"openPreferences", &TarnwellAppDelegate::openPreferences},
};

}  // namespace

// A null argument is replaced by a default TarnwellAppServices, so services_ is never null and the
// methods below use it unchecked.
TarnwellAppDelegate::TarnwellAppDelegate(std::unique_ptr<TarnwellAppServices> services)
    : services_(services ? std::move(services) : std::make_unique<TarnwellAppServices>()) {
  // Called for its side effect: the class is built and committed by the time the first delegate
  // exists.
  runtimeClass();
}

TarnwellAppDelegate::~TarnwellAppDelegate() = default;

const std::shared_ptr<platform::Class>& TarnwellAppDelegate::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls = [] {
    platform::ClassBuilder<TarnwellAppDelegate> builder("TarnwellAppDelegate",
                                                        platform::Class::root());
    // The encoding "v@:@" means a void method with one object argument. Each lambda holds its own
    // copy of the member pointer. An empty argument list becomes a null sender, which guidedTour()
    // takes as an automatic opening.
    for (const NamedCommand& entry : kCommands)
      builder.method(entry.action, "v@:@",
                     [command = entry.command](TarnwellAppDelegate& self,
                                               const std::vector<platform::Value>& arguments) {
                       (self.*command)(arguments.empty() ? nullptr : arguments[0].asObject());
                       return platform::Value();
                     });
    return builder.commit();
  }();
  return cls;
}

bool TarnwellAppDelegate::respondsToApplicationOperation(
    platform::ApplicationDelegateOperation operation) const {
  // Keep this in step with the application callbacks overridden below.
  return operation == platform::ApplicationDelegateOperation::DidFinishLaunching ||
         operation == platform::ApplicationDelegateOperation::WillTerminate;
}

void TarnwellAppDelegate::applicationDidFinishLaunching(platform::Application&) {
  QNMetricsTracker::sharedMetricsTracker()->addCommonMetrics();
  QNMetricsTracker::sharedMetricsTracker()->addInputDeviceMetrics();
  QNMetricsTracker::sharedMetricsTracker()->start();

  prefs_ = TWPrefs::init();
  // The callback holds a plain pointer to the services, so it must not run once the delegate has
  // released them.
  prefs_->setWindowPresenter(
      makeTWPrefsWindowPresenter([services = services_.get()](platform::Button& button) {
        services->showUpdatesSettings(button);
      }));
  Tarnwell::sharedTarnwell()->setActive(true);

  const platform::Value autoOpen =
      platform::valueForKeyPath(*platform::UserDefaultsController::sharedUserDefaultsController(),
                                std::string("values.") + kTarnwellPrefsAutoOpenGuidedTour);
  // An absent value and a null one both count as off. The null sender marks the tour as opened
  // automatically.
  if (!autoOpen.isNone() && !autoOpen.isNull() && autoOpen.boolValue()) guidedTour(nullptr);

  services_->setupUpdater();

  if (platform::ProcessActivity::isAvailable())
    appNapDisablingToken_ = platform::ProcessActivity::beginActivity(kTarnwellAppNapActivityOptions,
                                                                     kTarnwellAppNapActivityReason);
}

void TarnwellAppDelegate::applicationWillTerminate(platform::Application&) {
  // The token is null if no activity was begun, and resetting it makes a second call do nothing.
  if (platform::ProcessActivity::isAvailable() && appNapDisablingToken_) {
    platform::ProcessActivity::endActivity(appNapDisablingToken_);
    appNapDisablingToken_.reset();
  }
}

void TarnwellAppDelegate::showApp() {
  const platform::ProcessSerialNumber process = platform::ProcessWorld::currentProcess();
  if (!platform::ProcessWorld::application(process)) return;
  platform::ProcessWorld::showHideProcess(process, true);
  platform::ProcessWorld::setFrontProcess(process);
}

void TarnwellAppDelegate::checkForUpdates(const std::shared_ptr<platform::Object>&) {
  services_->manuallyCheckForUpdates();
}

void TarnwellAppDelegate::about(const std::shared_ptr<platform::Object>& sender) {
  showApp();
  platform::Application::sharedApplication()->orderFrontStandardAboutPanel(sender);
}

void TarnwellAppDelegate::visitWebsite(const std::shared_ptr<platform::Object>&) {
  platform::Workspace::openURL(kTarnwellWebsiteURL);
}

void TarnwellAppDelegate::guidedTour(const std::shared_ptr<platform::Object>& sender) {
  showApp();
  // At most one tour is held: a second request while it is open only raises the first one's
  // window.
  if (guidedTourWizard_) {
    guidedTourWizard_->bringToFront();
    return;
  }
  // The delegate owns the tour, so a strong pointer in the tour's callback could form a cycle.
  // shared_from_this() needs the delegate itself to be held by a shared_ptr.
  std::weak_ptr<TarnwellAppDelegate> weakSelf =
      std::static_pointer_cast<TarnwellAppDelegate>(shared_from_this());
  // A tour whose window could not be shown is not kept, so the next request
  // makes a new one.
  auto tour = services_->openGuidedTour(/*automatic=*/sender == nullptr, [weakSelf] {
    if (auto self = weakSelf.lock()) self->guidedTourWizard_.reset();
  });
  if (tour) guidedTourWizard_ = std::move(tour);
}

void TarnwellAppDelegate::openPreferences(const std::shared_ptr<platform::Object>&) {
  showApp();
  // The preferences are null until launching has finished; before that the command only brings the
  // application forward.
  if (prefs_) prefs_->open();
}
