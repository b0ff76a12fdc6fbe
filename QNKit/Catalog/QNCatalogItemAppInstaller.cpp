/*
 * Puts a downloaded application in its place, either at once or, for the application that is
 * running, as recorded steps handed back to the caller. installWithPostInstallScript drives it: it
 * extracts into a staging folder, finds the bundle there, gets a place from destinationForBundle,
 * then records a replacement or a copy. executeInstallSteps runs those steps and updates the
 * catalog, while the running application first has to pass checkDestinationCanBeReplaced. The
 * staging folder is shared through the installer's field, and StagingRemover deletes it on leaving
 * the method unless the recorded steps still need it.
 */
#include "QNKit/Catalog/QNCatalogItemAppInstaller.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Workspace.h"

using platform::Array;
using platform::Error;
using platform::FileManager;
using platform::URL;
using platform::Value;
namespace fs = std::filesystem;

const char kQNCatalogItemAppInstallerIdentifier[] = "com.quenlark.installer.app";

namespace {

constexpr char kInstallingMessage[] = "Installing ";

URL installerFileURL(const fs::path& path) { return URL::fileURLWithPath(path.string()); }

// A missing URL becomes a default Value, so it can still be passed to the log's format.
Value installerURLText(const std::optional<URL>& url) {
  return url ? Value(url->absoluteString()) : Value();
}

// The workspace's path of the application, unless it lies inside another
// package (then the application belongs elsewhere).
std::optional<fs::path> workspacePathOutsidePackages(const std::string& identifier) {
  const std::optional<fs::path> application =
      platform::Workspace::pathForApplicationWithBundleIdentifier(identifier);
  if (!application) return std::nullopt;
  // Walks up from the application's parent, testing each folder before testing for the top. For
  // /Applications/Outer.app/Contents/Helper.app it visits Contents, then Outer.app, which is a
  // package, so the answer is nothing. For /Applications/Tool.app it reaches the root without
  // meeting a package and returns the path. The comparison with the folder's own parent ends the
  // loop at "/", whose parent is itself.
  for (fs::path folder = application->parent_path();; folder = folder.parent_path()) {
    if (FileManager::isPackage(folder)) return std::nullopt;
    if (folder.empty() || FileManager::isVolumeRoot(folder) || folder == folder.parent_path()) {
      return application;
    }
  }
}

// The local Applications folder, made when missing.
std::optional<fs::path> localApplicationsFolder() {
  // Just the first root is considered: if it cannot be made, the others are not tried and the
  // caller reports that no location was found.
  const std::vector<fs::path> roots = platform::Workspace::applicationRoots();
  if (roots.empty()) return std::nullopt;
  if (!FileManager::createDirectoryAtPath(roots.front(), true, 0755, nullptr)) return std::nullopt;
  return roots.front();
}

// Removes the installer's staging folder at the end of the scope unless it
// was handed on.
class StagingRemover {
 public:
  // The flag is kept by reference because its final value is known only later; the destructor
  // reads it at the end of the scope. The flag must therefore be declared before this object, so
  // that it is destroyed after it.
  StagingRemover(QNCatalogItemInstaller& installer, const bool& handedOn)
      : installer_(installer), handedOn_(handedOn) {}
  ~StagingRemover() {
    if (handedOn_) return;
    // The folder is read from the installer's field, not from a copy, so the field has to be set
    // before the scope ends. It is cleared afterwards, so that nobody is pointed to a deleted
    // folder.
    if (const std::optional<URL> staging = installer_.stagingFolder()) {
      FileManager::removeItemAtPath(staging->path(), nullptr);
    }
    installer_.setStagingFolder(std::nullopt);
  }
  StagingRemover(const StagingRemover&) = delete;
  StagingRemover& operator=(const StagingRemover&) = delete;

 private:
  QNCatalogItemInstaller& installer_;
  const bool& handedOn_;
};

// Whether this user may change what the folder holds; a failure injected for
// moves there stands for a folder that cannot be written.
bool canWrite(const fs::path& path) {
  // Replacing an entry needs both write and search permission on the folder that holds it, hence
  // the two access bits together.
  return FileManager::injectedFailure(platform::FileOperation::Move, path) == 0 &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Whether administrator rights can be had now: one harmless privileged step
// (touching the folder) through the helper, as the replacement would take.
std::optional<Error> privilegesAvailable(const fs::path& folder) {
  // One script object records the step and a second one runs it, the same split the real
  // installation uses. An empty answer means the rights are available.
  const std::shared_ptr<QNCatalogScript> recorder = QNCatalogScript::oneLineScript();
  if (!recorder->beginRecording()) return Error(kQNCatalogErrorDomain, kQNCatalogErrorBusy);
  recorder->setExecuteWithAdminRights(true);
  recorder->touchItemAtURL(installerFileURL(folder));
  const Array steps = recorder->endRecording();
  const std::shared_ptr<QNCatalogScript> probe = QNCatalogScript::oneLineScript();
  probe->setPriviledgedExecutionBlock(QNCatalogHelperAccess::priviledgedExecutionBlock());
  std::optional<Error> error;
  if (probe->executeRecording(steps, &error, nullptr) && !error) return std::nullopt;
  // A run can fail without filling in an error. The general one stands in then, since returning
  // nothing would read as success.
  return error ? error : Error(kQNCatalogErrorDomain, kQNCatalogErrorIntegrityOrLocation);
}

// Whether the helper will be able to replace the destination after this
// process quits: this user can write its folder (and the bundle, which
// moves), or administrator rights are available.
std::optional<Error> checkDestinationCanBeReplaced(const URL& destination) {
  const fs::path path = destination.path();
  const fs::path folder = path.parent_path();
  const bool exists = FileManager::fileExistsAtPath(path);
  // The bundle's own permission counts only when it exists and is a directory: moving a directory
  // to another parent also needs write access to the directory itself. With a writable folder and
  // no bundle there yet, the first test alone decides.
  if (canWrite(folder) && (!exists || !fs::is_directory(path) || canWrite(path))) {
    return std::nullopt;
  }
  const std::optional<Error> privileged = privilegesAvailable(folder);
  if (!privileged) return std::nullopt;
  const std::string text = platform::format(
      "The folder %@ cannot be written, and administrator rights are not available: %@",
      folder.string(), privileged->localizedDescription());
  platform::log(text);
  return QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation, text);
}

}  // namespace

const std::shared_ptr<platform::Class>& QNCatalogItemAppInstaller::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls = [] {
    auto registered = platform::ClassBuilder<QNCatalogItemAppInstaller>(
                          "QNCatalogItemAppInstaller", QNCatalogItemInstaller::runtimeClass())
                          .commit();
    // Declaring inside the static's initializer makes this happen once, even with several threads
    // calling. The class becomes findable through declaredInstallerClass as a side effect of that
    // first call.
    declareInstallerClass({registered, classIdentifier(),
                           [] { return std::make_shared<QNCatalogItemAppInstaller>(); }});
    return registered;
  }();
  return cls;
}

bool QNCatalogItemAppInstaller::installsRunningApplication() const {
  const std::shared_ptr<QNCatalogItem> installed = item();
  const std::shared_ptr<platform::Bundle> main = platform::Bundle::mainBundle();
  if (!installed || !main) return false;
  const std::optional<std::string> identifier = installed->identifier();
  // The empty check keeps an item with a blank identifier from matching a main bundle that has a
  // blank one too.
  return identifier && !identifier->empty() && *identifier == main->bundleIdentifier();
}

void QNCatalogItemAppInstaller::evaluate() {
  // Announces the relaunch before anything is installed; installWithPostInstallScript reports the
  // same flag again through its out value.
  if (installsRunningApplication()) setInstallerFlags(kQNCatalogInstallerFlagRequiresRelaunch);
}

// Tries the places in order of how specific they are and writes the out value only on success. The
// item must be set, as its identifier is read without a null check; installWithPostInstallScript
// makes sure of that first.
std::optional<Error> QNCatalogItemAppInstaller::destinationForBundle(
    const URL& bundle, const URL& extractedFolder, std::optional<URL>* destination) const {
  const std::optional<URL> target = targetItemURL();
  const std::optional<std::string> targetName = targetItemURLObjectName();
  // Both parts are needed: a folder "/Applications" and a name "Tool.app" give
  // "/Applications/Tool.app". A folder without a name falls through to the next choices.
  if (target && targetName) {
    *destination = installerFileURL(fs::path(target->path()) / *targetName);
    return std::nullopt;
  }
  // This comes before the workspace lookup because that could name another copy with the same
  // identifier, and the copy to replace is the one now running.
  if (installsRunningApplication()) {
    *destination = installerFileURL(platform::Bundle::mainBundle()->bundlePath());
    return std::nullopt;
  }
  const std::string identifier = item()->identifier().value_or("");
  if (std::optional<fs::path> installed = workspacePathOutsidePackages(identifier)) {
    *destination = installerFileURL(*installed);
    return std::nullopt;
  }
  if (std::optional<fs::path> applications = localApplicationsFolder()) {
    *destination = installerFileURL(*applications / fs::path(bundle.path()).filename());
    return std::nullopt;
  }
  const std::string text = platform::format("Error finding install location for %@ in %@",
                                            identifier, extractedFolder.absoluteString());
  platform::log(text);
  return QNCatalogErrorWithDescription(kQNCatalogErrorIntegrityOrLocation, text);
}

std::optional<Error> QNCatalogItemAppInstaller::installWithPostInstallScript(
    Array* postInstallScript, std::int32_t* flags) {
  const std::shared_ptr<QNCatalogItem> installing = item();
  const std::optional<URL> source = sourceItemURL();
  const std::optional<std::string> digest = installing ? installing->md5Digest() : std::nullopt;
  // An item without a digest is refused here, before anything is extracted.
  if (!installing || !source || !digest) {
    return Error(kQNCatalogErrorDomain, kQNCatalogErrorIntegrityOrLocation);
  }

  // The digest is checked on the same open file the extraction then reads.
  std::optional<URL> extracted;
  if (QNCatalogScriptError error =
          QNCatalogScript::copyAndExtractFile(*source, &extracted, targetItemURL(), *digest)) {
    platform::log(platform::format("Error extracting %@ to same volume as %@: %@",
                                   source->absoluteString(), installerURLText(extracted),
                                   error->description()));
    return error;
  }

  // The field must be filled before the remover below can do its work, because the remover looks
  // the folder up there.
  setStagingFolder(extracted);
  // The staging goes whatever happens below, unless the post-install script
  // takes it along.
  bool stagingHandedOn = false;
  const StagingRemover removeStaging(*this, stagingHandedOn);

  const std::string identifier = installing->identifier().value_or("");
  const std::optional<URL> bundle =
      QNCatalogScript::findBundleWithIdentifier(identifier, *extracted);
  if (!bundle) {
    const std::string text =
        platform::format("Error finding %@ in %@", identifier, extracted->absoluteString());
    platform::log(text);
    return QNCatalogErrorWithDescription(kQNCatalogErrorBundleNotFound, text);
  }

  std::optional<URL> found;
  if (std::optional<Error> error = destinationForBundle(*bundle, *extracted, &found)) {
    return error;
  }
  const URL destination = *found;

  const std::shared_ptr<QNCatalogScript> recorder = QNCatalogScript::oneLineScript();
  Array steps;
  // Recording gathers the steps without running them, so the same array can be executed here or
  // handed to the caller.
  if (recorder->beginRecording()) {
    recorder->updateProgressField(kQNCatalogScriptProgressFieldIndeterminate, true);
    recorder->updateProgressField(kQNCatalogScriptProgressFieldMessage, kInstallingMessage);
    recorder->updateProgressField(kQNCatalogScriptProgressFieldShow, true);
    // The choice between replacing and copying is made now and fixed in the steps; it is not made
    // again when they run.
    if (FileManager::fileExistsAtPath(destination.path())) {
      recorder->replaceItemAtURL(destination, *bundle, true);
    } else {
      recorder->copyItemFromURL(*bundle, destination, true, true);
    }
    recorder->updateProgressField(kQNCatalogScriptProgressFieldShow, false);
    steps = recorder->endRecording();
  }

  if (installsRunningApplication()) {
    // What can be decided now is decided before the application quits.
    if (std::optional<Error> error = checkDestinationCanBeReplaced(destination)) return error;
    // Replaced by the helper application once this process has quit.
    stagingHandedOn = !steps.empty();
    if (postInstallScript) *postInstallScript = std::move(steps);
    if (flags) *flags = kQNCatalogInstallerFlagRequiresRelaunch;
    return std::nullopt;
  }
  if (steps.empty()) return std::nullopt;
  return executeInstallSteps(steps, destination);
}

std::optional<Error> QNCatalogItemAppInstaller::executeInstallSteps(const Array& steps,
                                                                    const URL& destination) {
  const std::shared_ptr<QNCatalogScript> script = QNCatalogScript::oneLineScript();
  script->setPriviledgedExecutionBlock(QNCatalogHelperAccess::priviledgedExecutionBlock());
  std::optional<Error> error;
  const bool ran = script->executeRecording(steps, &error, nullptr);
  // An error counts even when the run reported success, so the last statement's error is fetched
  // whenever none came back directly. The general error covers a failed run that left neither.
  if (!error) error = script->executeRecordingLastStatementError();
  if (!ran && !error) error = Error(kQNCatalogErrorDomain, kQNCatalogErrorIntegrityOrLocation);
  if (error) return error;

  const std::shared_ptr<QNCatalogItem> installing = item();
  const std::shared_ptr<QNCatalogRepository> repository = installing->repository();
  if (const std::shared_ptr<QNCatalog> catalog = repository ? repository->catalog() : nullptr) {
    const std::shared_ptr<QNCatalogRepository> local = catalog->localRepository();
    // A local item is added only when the catalog finds none matching the remote one, which avoids
    // a duplicate after an update. It is built from the bundle at the destination, so it describes
    // what was just installed.
    if (local && !catalog->latestLocalItemCorrespondingToRemoteItem(installing, true)) {
      if (auto added = QNCatalogItem::localItemForBundle(
              platform::Bundle::bundleWithPath(destination.path()))) {
        local->addItem(added);
      }
    }
  }
  // Reached only after the steps succeeded, and also when the item has no repository or catalog to
  // update.
  installing->setInstalled(true);
  return std::nullopt;
}
