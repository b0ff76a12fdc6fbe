// An application that updates itself, as the self-update test runs it from a
// bundle in a test Applications folder. It appends "started <version>" to
// "report.txt" beside its bundle; version 1 then checks the catalog named in
// its Info.plist ("TestCatalogServerURL", "TestCatalogCertificate"), installs
// the newer version of itself, answers the relaunch prompt with its default
// and quits, leaving the catalog helper application to replace the bundle and
// start the new version. It gives up after a minute ("gave up" in the
// report).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/core/StateRoot.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

namespace fs = std::filesystem;

void report(const fs::path& bundle, const std::string& line) {
  std::ofstream(bundle.parent_path() / "report.txt", std::ios::app) << line << "\n";
}

}  // namespace

int main() {
  platform::initialize();
  const auto bundle = platform::Bundle::mainBundle();
  const fs::path bundlePath = bundle->bundlePath();
  const platform::Value info = bundle->infoDictionary();
  const std::string version = info["CFBundleShortVersionString"].asString();
  report(bundlePath, "started " + version);
  if (version != "1") return 0;

  platform::StateRoot::setOverride(bundlePath.parent_path() / "state");
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setObject(info["TestCatalogServerURL"], kQNCatalogServerURLKey);
  defaults->setObject(info["TestCatalogCertificate"], kQNCatalogRepositoryCertificateKey);

  const std::string identifier = bundle->bundleIdentifier();
  const auto controller = QNCatalogUpdateController::initWithRepositoryURL(
      QNCatalogRepository::remoteRepositoryURLForBundleIdentifier(identifier),
      QNCatalogRepository::remoteRepositoryIdentifierForBundleIdentifier(identifier));
  if (!controller) {
    report(bundlePath, "no update controller");
    return 2;
  }
  controller->setPostInstallHandler([bundlePath](QNCatalogUpdateController&, const platform::Value&,
                                                 const std::optional<platform::Error>& error, bool,
                                                 const platform::Value& info) {
    if (error) report(bundlePath, "install failed: " + error->description());
    const auto relaunch =
        info[kQNCatalogPostInstallInfoDefaultPostInstallBlock].asObject<QNCatalogCompletionBlock>();
    if (!relaunch) return false;
    report(bundlePath, "relaunching");
    platform::DispatchQueue::main()->async([relaunch] { relaunch->perform(); });
    return true;
  });
  controller->checkForUpdates();

  const platform::AbsoluteTime deadline = platform::Clock::now() + 60;
  bool queued = false;
  while (platform::Clock::now() < deadline) {
    platform::RunLoop::main().runModeBeforeDate(platform::kRunLoopDefaultMode,
                                                platform::Clock::now() + 0.05);
    if (queued) continue;
    for (const auto& item : controller->availableItems()) {
      if (item->identifier() == identifier && item->version() == "2") {
        report(bundlePath, "installing 2");
        controller->installItem(item);
        queued = true;
      }
    }
  }
  report(bundlePath, "gave up");
  return 3;
}
