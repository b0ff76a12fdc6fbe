// The workspace's look-ups of installed applications: an application's
// bundle folder by bundle identifier or by name, over the host's registry of
// installed applications (bundle folders with an Info.plist). The simulated
// host, or a test, registers the applications it has installed. Launching an
// application starts it in the host's process world.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
#include "platform/host/ProcessWorld.h"

namespace platform {

class Workspace {
 public:
  // Installed applications: the registered ones in registration order
  // (registering a folder again changes nothing), then those found in the
  // application roots.
  static void registerApplication(const std::filesystem::path& bundlePath);
  static void unregisterApplication(const std::filesystem::path& bundlePath);
  static std::vector<std::filesystem::path> installedApplications();

  // Folders searched for applications at each look-up, in order: every
  // "*.app" folder in them or in their subfolders (sorted by name, at most
  // kApplicationRootDepth levels down, never inside another bundle). By
  // default "/Applications" and "~/Applications"; none under a state-root
  // override (tests name theirs). The first root is the local Applications
  // folder that installers put new applications in.
  static constexpr int kApplicationRootDepth = 3;
  static void setApplicationRoots(std::vector<std::filesystem::path> roots);
  static std::vector<std::filesystem::path> applicationRoots();

  // The first installed application whose CFBundleIdentifier equals the
  // identifier (without regard to case); nothing when none does or the
  // folder is gone.
  static std::optional<std::filesystem::path> pathForApplicationWithBundleIdentifier(
      std::string_view bundleIdentifier);
  // The first installed application whose folder is named `name` or
  // `name`.app; nothing when none is.
  static std::optional<std::filesystem::path> pathForApplicationNamed(std::string_view name);

  // Launches the application bundle at the path (it comes to the front);
  // an already running one is brought to the front. False when the folder
  // holds no application bundle (no Info.plist with an identifier or an
  // executable).
  static bool launchApplicationAtPath(const std::filesystem::path& bundlePath);
  // The running application of a launch, when one was made.
  static std::optional<RunningApplication> launchApplicationAtPath(
      const std::filesystem::path& bundlePath, LaunchOptions options);
  // Starts an application for launchApplicationAtPath; nothing when it
  // could not be started.
  using ApplicationLauncher = std::function<std::optional<RunningApplication>(
      const ApplicationDescription& description, LaunchOptions options)>;
  // Who starts applications: the simulated host's process world unless a
  // process that runs outside the simulated desktop sets a launcher of real
  // programs (launchApplicationProcess). Null restores the process world.
  static void setApplicationLauncher(ApplicationLauncher launcher);
  // The process description of the application bundle at the path.
  static std::optional<ApplicationDescription> applicationDescriptionAtPath(
      const std::filesystem::path& bundlePath);

  // A path of the simulated machine's system folders ("/System/...",
  // "/Applications/...") as it lies on this machine: below the folder the
  // standard applications were installed in, when the path itself does not
  // exist and the one below that folder does (or is a running application's
  // bundle). Other paths are answered unchanged.
  static std::filesystem::path resolvedSystemPath(const std::filesystem::path& path);
  // Whether something is at the path: a file or folder on this machine, or
  // the bundle of a running application (the simulated machine's processes
  // need no files).
  static bool isPresentAtPath(const std::filesystem::path& path);

  // The name the file viewer shows (of the resolved system path): for an application bundle its
  // CFBundleDisplayName or the folder name without ".app", for a running
  // application's bundle its visible name, else the last path component.
  static std::string displayNameAtPath(const std::filesystem::path& path);
  // The file's icon. A placeholder image that names the file until the
  // drawing layer supplies real images.
  static std::shared_ptr<Object> iconForFile(const std::filesystem::path& path);

  // Writes an application bundle (Contents/Info.plist with the given keys,
  // an empty executable) and registers it. False when it cannot be written.
  static bool installApplication(const std::filesystem::path& bundlePath,
                                 const Value& infoDictionary);
  // Installs the host's standard applications below `root`, starts the ones
  // that run from the start (see ProcessWorld::standardApplications), and
  // makes `root` the folder system paths resolve into.
  static bool installStandardApplications(const std::filesystem::path& root);

  // The desktop picture of a display (desktopImageURLForScreen): the file
  // the simulated host shows on it; none until one is set.
  static std::optional<URL> desktopImageURLForDisplay(std::uint32_t displayID);
  static void setDesktopImageURLForDisplay(std::uint32_t displayID, std::optional<URL> url);

  // Opens the URL with the user's application for it (a web page in the
  // browser). The simulated desktop has no browser: the request is logged,
  // recorded, and handed to the URL opener when one is set (the program sets
  // the real desktop's, SimulatedDesktop); its answer is the result. False
  // for an empty URL.
  static bool openURL(const std::string& url);
  using URLOpener = std::function<bool(const std::string& url)>;
  // Called outside the workspace's lock; none: recorded only.
  static void setURLOpener(URLOpener opener);
  // Shows the file selected in a file viewer window, of the root folder when
  // one is given (else of the file's folder). The simulated desktop has no
  // file viewer: the request is logged and recorded. False for an empty path.
  static bool selectFile(const std::string& path, const std::string& rootPath);

  // Test-only.

  // No applications, desktop pictures or opened URLs (between tests).
  static void resetForTesting();
  // The URLs opened while recording is on, in order.
  static std::vector<std::string> openedURLsForTesting();
  // The files selected while recording is on, in order.
  static std::vector<std::string> selectedFilesForTesting();
};

// The placeholder image of a file's icon.
class WorkspaceFileIcon : public Object {
 public:
  explicit WorkspaceFileIcon(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  std::string className() const override { return "WorkspaceFileIcon"; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform
