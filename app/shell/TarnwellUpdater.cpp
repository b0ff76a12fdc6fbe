#include "app/shell/TarnwellUpdater.h"

#include <string>
#include <utility>

#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "platform/core/Log.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"

namespace {

std::string mainBundleIdentifier() {
  const auto bundle = platform::Bundle::mainBundle();
  return bundle ? bundle->bundleIdentifier() : std::string();
}

}  // namespace

std::optional<platform::URL> TarnwellUpdater::configuredRepositoryURL() {
  const std::optional<std::string> server =
      platform::UserDefaults::standardUserDefaults()->stringForKey(kQNCatalogServerURLKey);
  if (!server || server->empty()) return std::nullopt;
  return QNCatalogRepository::remoteRepositoryURLForBundleIdentifier(mainBundleIdentifier());
}

void TarnwellUpdater::setup() {
  if (updateController_) return;
  const std::optional<platform::URL> url = configuredRepositoryURL();
  if (!url) {
    sayNoServer();
    return;
  }
  updateController_ = QNCatalogUpdateController::initWithRepositoryURL(
      url,
      QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier(mainBundleIdentifier()));
  updateController_->setActive(true);
}

void TarnwellUpdater::manuallyCheckForUpdates() {
  if (!updateController_) {
    // A server set since launch counts from now on.
    setup();
    if (!updateController_) return;
  }
  updateController_->checkForUpdates();
}

void TarnwellUpdater::sayNoServer() {
  if (std::exchange(saidNoServer_, true)) return;
  platform::log(std::string("Tarnwell: no catalog server is set (") + kQNCatalogServerURLKey +
                "); update checks reach no server");
}
