/*
 * Fetches the catalog interface through a replaceable factory on first need, caches it, and drives
 * set-up, manual checks and the settings popover through it. Two flags limit set-up and the
 * missing-server message to once each.
 */
#include "app/shell/TarnwellUpdater.h"

#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogUpdateControllerPrefs.h"
#include "platform/core/Log.h"

std::optional<platform::URL> TarnwellUpdater::configuredRepositoryURL() {
  return QNCatalogInterfaceController::mainBundleRepositoryURL();
}

std::shared_ptr<QNCatalogInterfaceController> TarnwellUpdater::interfaceController() {
  // A null result is not remembered: the next call asks the factory again.
  if (!interface_ && interfaceFactory_) interface_ = interfaceFactory_();
  return interface_;
}

std::shared_ptr<QNCatalogUpdateController> TarnwellUpdater::updateController() {
  const auto interface = interfaceController();
  return interface ? interface->updateController() : nullptr;
}

void TarnwellUpdater::setup() {
  if (setUp_) return;
  const auto interface = interfaceController();
  if (!interface) return;
  // Set only once an interface exists, so a call that found none can be repeated later.
  setUp_ = true;
  sayNoServerOnce();
  interface->setup();
}

void TarnwellUpdater::manuallyCheckForUpdates() {
  const auto interface = interfaceController();
  if (!interface) return;
  sayNoServerOnce();
  interface->manuallyCheckForUpdates();
}

std::shared_ptr<platform::Popover> TarnwellUpdater::showSettings(platform::Button& button) {
  const auto popover =
      QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(updateController());
  if (!popover) return nullptr;
  popover->showRelativeToRect(button.bounds(),
                              std::static_pointer_cast<platform::View>(button.shared_from_this()),
                              platform::RectEdge::MaxY);
  return popover;
}

void TarnwellUpdater::sayNoServerOnce() {
  if (saidNoServer_) return;
  const auto interface = interfaceController();
  // With a server configured the flag stays false, so a later check tests again.
  if (!interface || interface->catalogServerConfigured()) return;
  saidNoServer_ = true;
  platform::log(std::string("Tarnwell: no catalog server is set (") + kQNCatalogServerURLKey +
                "); update checks reach no server");
}
