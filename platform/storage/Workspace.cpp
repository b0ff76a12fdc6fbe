/*
 * Keeps one process-wide registry, guarded by a lock, of applications, search folders, desktop
 * pictures and requests to open or select something, and answers look-ups over it. A look-up by
 * identifier or name walks a list put together on the spot: the registered bundles first, then
 * those found by searching the root folders on disk. Installing writes a bundle and then registers
 * it; launching reads the bundle's property list into a description and hands that to the launcher
 * in the registry, or to ProcessWorld when none is set. Disk searches and callbacks work on copies
 * taken under the lock, after it is released.
 */
#include "platform/storage/Workspace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Recording.h"
#include "platform/core/StateRoot.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/PrivateFolders.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/WholeFiles.h"

namespace platform {
namespace {

// Under a state-root override nothing is searched by default, so look-ups see registered
// applications only. When HOME is unset or empty, /Applications is the one folder left.
std::vector<std::filesystem::path> defaultApplicationRoots() {
  if (StateRoot::override()) return {};
  const char* home = std::getenv("HOME");
  std::vector<std::filesystem::path> roots{"/Applications"};
  if (home && *home) roots.push_back(StateRoot::homeDirectory() / "Applications");
  return roots;
}

// The state the Workspace methods share, reached only through workspaceRegistry().lock().
// resetForTesting clears it field by field, so a new field needs a line there as well.
struct WorkspaceRegistry {
  std::vector<std::filesystem::path> applications;
  std::optional<std::vector<std::filesystem::path>> roots;  // nothing: the defaults
  // Where the simulated machine's system folders live (standard applications).
  std::optional<std::filesystem::path> systemRoot;
  std::map<std::uint32_t, URL> desktopImages;
  RecordLog<std::string> openedURLs;
  RecordLog<std::string> selectedFiles;
  Workspace::ApplicationLauncher launcher;  // null: the process world
  Workspace::URLOpener urlOpener;           // null: recorded only
};

// Built on the first call, which the language makes happen once even when threads race for it.
LockedState<WorkspaceRegistry>& workspaceRegistry() {
  static NoDestructor<LockedState<WorkspaceRegistry>> r;
  return *r;
}

// Bundle identifiers are reverse-DNS names in ASCII.

// The applications in a folder and its subfolders, in name order.
void collectApplications(const std::filesystem::path& folder, int depth,
                         std::vector<std::filesystem::path>& found) {
  std::optional<std::vector<std::string>> names =
      FileManager::contentsOfDirectoryAtPath(folder, nullptr);
  // A folder that cannot be listed, such as a root that does not exist, adds nothing and does not
  // end the search.
  if (!names) return;
  for (const std::string& name : *names) {
    const std::filesystem::path path = folder / name;
    bool isDirectory = false;
    if (name.starts_with(".") || !FileManager::fileExistsAtPath(path, &isDirectory) ||
        !isDirectory) {
      continue;
    }
    // A bundle is taken but not entered, so applications inside it are not listed. The search of
    // `found` keeps out one that was registered or reached through another root; paths are
    // compared as spelled, without following links.
    if (path.extension() == ".app") {
      if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    } else if (!FileManager::isPackage(path) && depth + 1 < Workspace::kApplicationRootDepth) {
      // A root has depth 0 and folders are entered down to depth 2: root/a/b/X.app is found,
      // root/a/b/c/X.app is not. Other packages are not entered either.
      collectApplications(path, depth + 1, found);
    }
  }
}

// Writes the file only when it does not hold `bytes` already: every start
// installs the same bundles, and rewriting them would cost a sync each.
bool writeFileIfChanged(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The size of the new bytes serves as the read limit: a longer file differs in any case, is
  // refused by the read and so gets rewritten. A missing or unreadable file takes the same way to
  // the write.
  const std::optional<Data> present = readFileBytes(path, nullptr, bytes.size());
  if (present && std::ranges::equal(*present, bytes)) return true;
  return writeFileBytesAtomically(path, bytes, nullptr);
}

}  // namespace

// An empty list is a setting of its own and searches no folder; only resetForTesting brings the
// defaults back.
void Workspace::setApplicationRoots(std::vector<std::filesystem::path> roots) {
  auto [r, lock] = workspaceRegistry().lock();
  r.roots = std::move(roots);
}

std::vector<std::filesystem::path> Workspace::applicationRoots() {
  auto [r, lock] = workspaceRegistry().lock();
  return r.roots ? *r.roots : defaultApplicationRoots();
}

void Workspace::registerApplication(const std::filesystem::path& bundlePath) {
  auto [r, lock] = workspaceRegistry().lock();
  if (std::find(r.applications.begin(), r.applications.end(), bundlePath) == r.applications.end())
    r.applications.push_back(bundlePath);
}

// Takes away the registration only: the bundle stays on disk and is still listed when one of the
// root folders holds it.
void Workspace::unregisterApplication(const std::filesystem::path& bundlePath) {
  auto [r, lock] = workspaceRegistry().lock();
  std::erase(r.applications, bundlePath);
}

std::vector<std::filesystem::path> Workspace::installedApplications() {
  std::vector<std::filesystem::path> found;
  {
    // The copy is made in a scope of its own because applicationRoots, below, takes the same lock
    // again.
    auto [r, lock] = workspaceRegistry().lock();
    found = r.applications;
  }
  for (const std::filesystem::path& root : applicationRoots()) collectApplications(root, 0, found);
  return found;
}

std::optional<std::filesystem::path> Workspace::pathForApplicationWithBundleIdentifier(
    std::string_view bundleIdentifier) {
  if (bundleIdentifier.empty()) return std::nullopt;
  const std::string wanted = asciiLowercase(bundleIdentifier);
  for (const std::filesystem::path& path : installedApplications()) {
    std::error_code ec;
    // A registered folder may be gone by now. It is skipped, and a later application with the same
    // identifier can still answer.
    if (!std::filesystem::is_directory(path, ec)) continue;
    // Read afresh: an application can be replaced on disk at any time.
    const std::string identifier = Bundle(path).bundleIdentifier();
    if (!identifier.empty() && asciiLowercase(identifier) == wanted) return path;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Workspace::pathForApplicationNamed(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const std::filesystem::path& path : installedApplications()) {
    const std::string folder = path.filename().string();
    // "Notes" and "Notes.app" both find the folder Notes.app. Unlike identifiers, names are
    // compared with regard to case.
    if (folder != name && folder != std::string(name) + ".app") continue;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return path;
  }
  return std::nullopt;
}

std::optional<ApplicationDescription> Workspace::applicationDescriptionAtPath(
    const std::filesystem::path& bundlePath) {
  std::error_code ec;
  if (bundlePath.empty() || !std::filesystem::is_directory(bundlePath, ec)) return std::nullopt;
  const Bundle bundle(bundlePath);
  const Value info = bundle.infoDictionary();
  ApplicationDescription d;
  d.bundleIdentifier = info["CFBundleIdentifier"].asString();
  const std::string executable = info["CFBundleExecutable"].asString();
  // Either key is enough to make the folder an application.
  if (d.bundleIdentifier.empty() && executable.empty()) return std::nullopt;
  d.name = info["CFBundleName"].asString();
  // The stem drops the extension: /Applications/Notes.app gives "Notes".
  if (d.name.empty()) d.name = bundlePath.stem().string();
  d.displayName = info["CFBundleDisplayName"].asString();
  d.bundlePath = bundlePath;
  // The path is put together without a look at the disk, so the file need not exist. It stays
  // empty when the key is missing.
  if (!executable.empty()) d.executablePath = bundlePath / "Contents" / "MacOS" / executable;
  d.agent = info["LSUIElement"].boolValue();
  d.backgroundOnly = info["LSBackgroundOnly"].boolValue();
  // Without the key, the field keeps the default that ApplicationDescription gives it.
  if (const std::string type = info["CFBundlePackageType"].asString(); !type.empty())
    d.fileType = type;
  return d;
}

std::optional<RunningApplication> Workspace::launchApplicationAtPath(
    const std::filesystem::path& bundlePath, LaunchOptions options) {
  const auto description = applicationDescriptionAtPath(bundlePath);
  if (!description) return std::nullopt;
  ApplicationLauncher launcher;
  {
    auto [r, lock] = workspaceRegistry().lock();
    launcher = r.launcher;
  }
  // Called outside the lock: the launcher may look the workspace up.
  if (launcher) return launcher(*description, options);
  return ProcessWorld::launchApplication(*description, options);
}

void Workspace::setApplicationLauncher(ApplicationLauncher launcher) {
  auto [r, lock] = workspaceRegistry().lock();
  r.launcher = std::move(launcher);
}

bool Workspace::launchApplicationAtPath(const std::filesystem::path& bundlePath) {
  return launchApplicationAtPath(bundlePath, LaunchOptions{}).has_value();
}

bool Workspace::isPresentAtPath(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error code, a path that cannot be examined counts as absent instead of throwing.
  if (std::filesystem::exists(path, ec)) return true;
  for (const RunningApplication& a : ProcessWorld::runningApplications())
    if (a.description.bundlePath == path) return true;
  return false;
}

std::filesystem::path Workspace::resolvedSystemPath(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> root;
  {
    auto [r, lock] = workspaceRegistry().lock();
    root = r.systemRoot;
  }
  // The path as given wins when something is there; only a missing absolute path is looked for
  // below the root.
  if (!root || !path.is_absolute() || isPresentAtPath(path)) return path;
  // relative_path drops the leading slash, because appending an absolute path would replace the
  // root: /tmp/sim and /System/Library give /tmp/sim/System/Library.
  std::filesystem::path mapped = *root / path.relative_path();
  return isPresentAtPath(mapped) ? mapped : path;
}

std::string Workspace::displayNameAtPath(const std::filesystem::path& systemPath) {
  const std::filesystem::path path = resolvedSystemPath(systemPath);
  // A running application is asked first, so its visible name wins over what the bundle on disk
  // says.
  for (const RunningApplication& a : ProcessWorld::runningApplications()) {
    if (!path.empty() && a.description.bundlePath == path && !a.description.visibleName().empty())
      return a.description.visibleName();
  }
  std::error_code ec;
  if (path.extension() == ".app" && std::filesystem::is_directory(path, ec)) {
    const std::string displayName = Bundle(path).infoDictionary()["CFBundleDisplayName"].asString();
    if (!displayName.empty()) return displayName;
    return path.stem().string();
  }
  std::filesystem::path trimmed = path;
  // A path ending in a slash has no filename: /Users/Shared/ is cut to /Users/Shared, which gives
  // "Shared".
  if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
  return trimmed.filename().string();
}

std::shared_ptr<Object> Workspace::iconForFile(const std::filesystem::path& path) {
  return std::make_shared<WorkspaceFileIcon>(path);
}

bool Workspace::installApplication(const std::filesystem::path& bundlePath,
                                   const Value& infoDictionary) {
  if (bundlePath.empty() || !infoDictionary.isDictionary()) return false;
  const std::optional<Data> info =
      PropertyList::write(infoDictionary, PropertyListFormat::Xml, nullptr);
  // Registration comes last, so a failure on the way leaves the application unregistered, though
  // files already written stay.
  if (!info || !writeFileIfChanged(bundlePath / "Contents" / "Info.plist", *info)) return false;
  const std::string executable = infoDictionary["CFBundleExecutable"].asString();
  if (!executable.empty()) {
    if (!makePrivateFolders(bundlePath / "Contents" / "MacOS", nullptr)) return false;
    const std::uint8_t none = 0;
    // The span has length zero, with `none` only lending it a valid address. An executable that
    // holds anything is replaced by an empty file.
    if (!writeFileIfChanged(bundlePath / "Contents" / "MacOS" / executable, std::span(&none, 0)))
      return false;
  }
  registerApplication(bundlePath);
  return true;
}

bool Workspace::installStandardApplications(const std::filesystem::path& root) {
  bool installed = true;
  for (const ProcessWorld::StandardApplication& s : ProcessWorld::standardApplications(root)) {
    const ApplicationDescription& d = s.description;
    Value info = Value::dictionary({{"CFBundleIdentifier", d.bundleIdentifier},
                                    {"CFBundleName", d.name},
                                    {"CFBundleExecutable", d.executablePath.filename().string()},
                                    {"CFBundlePackageType", d.fileType},
                                    {"CFBundleVersion", "1.0"}});
    if (!d.displayName.empty()) info.set("CFBundleDisplayName", d.displayName);
    if (d.agent) info.set("LSUIElement", true);
    // The call stands left of && so that it runs for every application; the other way round, one
    // failure would skip all that follow.
    installed = installApplication(d.bundlePath, info) && installed;
  }
  // The processes are started and the root is set even when an install failed; the result alone
  // tells of the failure.
  ProcessWorld::startStandardProcesses(root);
  {
    auto [r, lock] = workspaceRegistry().lock();
    r.systemRoot = root;
  }
  return installed;
}

// Only the registry is emptied: bundles on disk and running processes stay as they are.
void Workspace::resetForTesting() {
  auto [r, lock] = workspaceRegistry().lock();
  r.applications.clear();
  r.roots.reset();
  r.systemRoot.reset();
  r.desktopImages.clear();
  r.openedURLs.clear();
  r.selectedFiles.clear();
  r.launcher = nullptr;
  r.urlOpener = nullptr;
}

std::optional<URL> Workspace::desktopImageURLForDisplay(std::uint32_t displayID) {
  auto [r, lock] = workspaceRegistry().lock();
  auto it = r.desktopImages.find(displayID);
  if (it == r.desktopImages.end()) return std::nullopt;
  return it->second;
}

void Workspace::setDesktopImageURLForDisplay(std::uint32_t displayID, std::optional<URL> url) {
  auto [r, lock] = workspaceRegistry().lock();
  if (url) {
    r.desktopImages.insert_or_assign(displayID, std::move(*url));
  } else {
    // No URL means no entry, so the display answers nothing again.
    r.desktopImages.erase(displayID);
  }
}

bool Workspace::openURL(const std::string& url) {
  if (url.empty()) return false;
  // The opener is copied out under the lock and called after it is released, so it may use the
  // workspace itself.
  URLOpener opener;
  {
    auto [r, lock] = workspaceRegistry().lock();
    r.openedURLs.add(url);
    opener = r.urlOpener;
  }
  if (opener) return opener(url);  // it tells the person itself
  // Reached only without an opener; the request then counts as opened.
  log("Workspace: open " + url);
  return true;
}

void Workspace::setURLOpener(URLOpener opener) {
  auto [r, lock] = workspaceRegistry().lock();
  r.urlOpener = std::move(opener);
}

bool Workspace::selectFile(const std::string& path, const std::string& rootPath) {
  if (path.empty()) return false;
  log("Workspace: select " + path + (rootPath.empty() ? "" : " in " + rootPath));
  auto [r, lock] = workspaceRegistry().lock();
  // The root folder appears in the log line only; what is recorded is the path.
  r.selectedFiles.add(path);
  return true;
}

std::vector<std::string> Workspace::selectedFilesForTesting() {
  auto [r, lock] = workspaceRegistry().lock();
  return r.selectedFiles.entries();
}

std::vector<std::string> Workspace::openedURLsForTesting() {
  auto [r, lock] = workspaceRegistry().lock();
  return r.openedURLs.entries();
}

}  // namespace platform
