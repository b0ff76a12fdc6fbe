// The offer to move or copy the application into the Applications folder,
// made before the application's own start-up (QNCatalogInterfaceController).
#include "QNKit/Catalog/QNCatalogInterfaceController.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/NSCategories/QNTranslocationTools.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/StateRoot.h"
#include "platform/core/URL.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"

namespace fs = std::filesystem;

namespace {

// Every 10.11 release is at most this.
constexpr std::uint32_t kLastOfferingOSVersion = 0x10BF;

std::string localized(const char* text) { return QNCatalogInterfaceController::localize(text); }

// Whether `path` is `folder` or lies below it, comparing whole path
// components ("Downloads2" is not inside "Downloads").
bool liesWithin(const fs::path& path, const fs::path& folder) {
  // Canonical forms resolve symbolic links in whatever part of a path exists, so a folder reached
  // through a link still compares equal to its real location.
  std::error_code error;
  const fs::path inner = fs::weakly_canonical(path, error).lexically_normal();
  const fs::path outer = fs::weakly_canonical(folder, error).lexically_normal();
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // The path must match every component of the folder: /a/Downloads/X.app against /a/Downloads
    // runs out of folder components and passes, while /a against /a/Downloads runs out of path
    // first and fails.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool onReadOnlyVolume(const fs::path& path) {
  struct statvfs info {};
  // A failing statvfs answers false, so a volume that can't be examined counts as writable and
  // leads to no offer to copy.
  return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// The user's answer: whether to go ahead.
bool userAccepts(bool move, const std::string& name) {
  const auto alert = std::make_shared<platform::Alert>();
  // The text is localized before the name goes in, so the lookup key is the fixed English sentence
  // with its %@ still in place.
  alert->setMessageText(
      platform::format(localized(move ? "Move %@ to Applications folder and relaunch?"
                                      : "Copy %@ to Applications folder and relaunch?"),
                       name));
  // The accepting button has to be added first, because the answer is compared with
  // kAlertFirstButtonReturn below; any other response counts as a refusal.
  alert->addButtonWithTitle(localized(move ? "Move and relaunch" : "Copy and relaunch"));
  alert->addButtonWithTitle(localized("No"));
  alert->setInformativeText(
      platform::format(localized(move ? "%@ was launched from a download or read-only location. "
                                        "It's recommended to move %@ to the Applications folder "
                                        "and run it from there."
                                      : "%@ was launched from a download or read-only location. "
                                        "It's recommended to copy %@ to the Applications folder "
                                        "and run it from there."),
                       name, name));
  return alert->runModal() == platform::kAlertFirstButtonReturn;
}

QNCatalogScriptSteps recordedSteps(bool move, const std::string& name, const fs::path& source,
                                   const fs::path& destination) {
  // The steps are only recorded here, in the order they will run later; without a script or a
  // started recording the result is empty.
  const std::shared_ptr<QNCatalogScript> script = QNCatalogScript::oneLineScript();
  if (!script || !script->beginRecording()) return {};
  const auto sourceURL = platform::URL::fileURLWithPath(source.string());
  const auto destinationURL = platform::URL::fileURLWithPath(destination.string());
  // Waiting for this very process comes first, so the bundle is not replaced or trashed while the
  // application still runs from it. The wait ends only because the caller terminates the
  // application after handing the steps over.
  script->waitForQuitOfApplicationWithPID(::getpid());
  script->updateProgressField(kQNCatalogScriptProgressFieldIndeterminate, true);
  script->updateProgressField(
      kQNCatalogScriptProgressFieldMessage,
      platform::format(localized(move ? "Moving %@ to Applications folder.."
                                      : "Copying %@ to Applications folder.."),
                       name));
  script->updateProgressField(kQNCatalogScriptProgressFieldShow, true);
  std::error_code error;
  if (fs::exists(destination, error)) {
    script->replaceItemAtURL(destinationURL, sourceURL, true);
  } else {
    // The copy takes the owner of the Applications folder; the source, on a
    // read-only volume, is left as it is.
    script->copyItemFromURL(sourceURL, destinationURL, true, true);
  }
  script->launchApplicationAtURL(destinationURL);
  // Only a move trashes the source, and only after the steps that put the new bundle in place and
  // launch it.
  if (move) script->trashItemAtURL(sourceURL);
  script->updateProgressField(kQNCatalogScriptProgressFieldShow, false);
  return script->endRecording();
}

}  // namespace

// Each check that fails returns silently, so the user sees an alert only when a source, a target
// folder and a reason for the offer are all known.
void QNCatalogInterfaceController::offerInstallingToApplicationsFolder() {
  if (QNGestaltOSXVersion() > kLastOfferingOSVersion) return;
  const std::shared_ptr<platform::Bundle> main = platform::Bundle::mainBundle();
  if (!main) return;
  // A translocated application runs from a temporary read-only mount. Its original path is needed
  // here, or the checks below would judge the mount instead of the place the user keeps the
  // application.
  const std::optional<platform::URL> sourceURL = QNTranslocationTools::URLWithoutAppTranslocation(
      platform::URL::fileURLWithPath(main->bundlePath().string()));
  if (!sourceURL) return;
  const fs::path source = sourceURL->path();
  const std::vector<fs::path> roots = platform::Workspace::applicationRoots();
  if (roots.empty() || roots.front().empty()) return;
  // This refers to an element of `roots`, which must stay unchanged for the rest of the method.
  const fs::path& applications = roots.front();

  std::error_code error;
  const fs::path downloads = platform::StateRoot::downloadsDirectory();
  bool move;
  // Downloads is tested before the volume, so a source there is moved, while one elsewhere on a
  // read-only volume, such as a mounted disk image, is copied because it can't be trashed. Any
  // other place gets no offer.
  if (fs::is_directory(downloads, error) && liesWithin(source, downloads)) {
    move = true;
  } else if (onReadOnlyVolume(source)) {
    move = false;
  } else {
    return;
  }
  if (liesWithin(source, applications)) return;

  const std::optional<std::string> bundleName =
      main->objectForInfoDictionaryKey("CFBundleName").stringIfString();
  const std::string name = bundleName.value_or(source.stem().string());
  if (!userAccepts(move, name)) return;
  // The declared bundle name decides the target: "Foo 2.app" with the CFBundleName "Foo" becomes
  // Foo.app. Without that name the file name is kept, and the alert shows it without its
  // extension.
  const fs::path destination = bundleName ? applications / platform::format("%@.app", *bundleName)
                                          : applications / source.filename();

  const QNCatalogScriptSteps steps = recordedSteps(move, name, source, destination);
  std::optional<platform::Error> refusal;
  // The application quits only once the script has been accepted; on a refusal it logs the reason
  // and keeps running.
  if (!QNCatalogHelperAccess::executeAsyncScript(steps, &refusal)) {
    platform::log(platform::format("Moving to the Applications folder not started: %@",
                                   refusal ? refusal->description() : std::string()));
    return;
  }
  platform::Application::sharedApplication()->terminate(nullptr);
}
