/*
 * Starts an application bundle's executable as a detached process and answers a record of the
 * running application. The path is resolved and checked first; a failed check or launch is logged
 * and answered with nothing.
 */
#include "platform/ipc/ApplicationProcessLauncher.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/core/Log.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The executable, resolved, when it is an executable regular file inside the
// bundle's Contents/MacOS folder.
std::optional<fs::path> bundleExecutable(const ApplicationDescription& description) {
  if (description.bundlePath.empty() || description.executablePath.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path folder = fs::canonical(description.bundlePath / "Contents" / "MacOS", ec);
  if (ec) return std::nullopt;
  const fs::path executable = fs::canonical(description.executablePath, ec);
  // Both paths are resolved, so links and ".." parts are gone before they are compared. The file
  // must lie directly in the folder; one in a subfolder of MacOS is refused too. A path that does
  // not exist fails in canonical() already.
  if (ec || executable.parent_path() != folder) return std::nullopt;
  if (!fs::is_regular_file(executable, ec) || ::access(executable.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return executable;
}

}  // namespace

std::optional<RunningApplication> launchApplicationProcess(
    const ApplicationDescription& description, LaunchOptions options) {
  (void)options;  // a program of its own comes to the front by itself
  const std::optional<fs::path> executable = bundleExecutable(description);
  if (!executable) {
    log("Cannot launch " + description.bundlePath.string() +
        ": its executable is missing or lies outside Contents/MacOS");
    return std::nullopt;
  }
  Error error;
  // Launches the resolved path that was checked, not the one in the description.
  const std::optional<pid_t> pid = Task::launchDetached(*executable, {}, &error);
  if (!pid) {
    log("Cannot launch " + description.bundlePath.string() + ": " + error.description());
    return std::nullopt;
  }
  RunningApplication application;
  application.processIdentifier = *pid;
  application.description = description;
  // Taken after the launch succeeded, from the platform's Clock.
  application.launchDate = Clock::now();
  return application;
}

}  // namespace platform
