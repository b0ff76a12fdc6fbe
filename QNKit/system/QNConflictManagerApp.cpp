/*
 * Builds the record of a conflicting process and later ends the processes it names. appForUserPID
 * turns a pid into a name, a location and the pids to end, tracing an XPC service back to its host
 * application, and takes hold of each process at once. terminate goes through quitOrKill for each
 * pid, which first compares the process with the one held. The held descriptors are what ties the
 * two stages together, so a pid that was never held is refused.
 */
#include "QNKit/system/QNConflictManagerApp.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include "QNKit/system/QNApplicationCore.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"
#include "platform/ipc/ProcessTable.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"

namespace {

using platform::Value;

// The Process Manager's "no eligible process": a quit that could not be sent.
constexpr std::int64_t kProcessNotFoundError = -600;

// Only the path's side is lowercased: the extension must be passed in lower case with its dot, so
// that "Foo.APP" matches ".app".
bool hasExtension(const std::filesystem::path& path, std::string_view extension) {
  return platform::asciiLowercase(path.extension().string()) == extension;
}

std::string recordString(const Value& value) { return value.isString() ? value.asString() : ""; }

// The name of an XPC service's host application bundle.
std::string hostApplicationName(const platform::Bundle& bundle) {
  // Passed as the default value, so a missing translation can be told from a real one. The name
  // then falls back to the untranslated entry and at last to the bundle's file name:
  // "/Applications/Foo.app" gives "Foo".
  static const std::string kMissing = "\x01";
  std::string name = bundle.localizedStringForKey("CFBundleName", kMissing, "InfoPlist");
  if (name != kMissing && !name.empty()) return name;
  name = recordString(bundle.objectForInfoDictionaryKey("CFBundleName"));
  if (!name.empty()) return name;
  return bundle.bundlePath().stem().string();
}

platform::Error refusal(int code, std::int32_t pid, const char* why) {
  return platform::posixError(code, "not ending process " + std::to_string(pid) + ": " + why);
}

}  // namespace

std::shared_ptr<QNConflictManagerApp> QNConflictManagerApp::appForUserPID(
    std::int32_t userPID, const std::optional<std::string>& localizedName) {
  if (userPID <= 0) return nullptr;
  auto core = QNApplicationCore::sharedCore();
  std::int32_t appPID = userPID;
  std::int32_t xpcPID = 0;
  std::string name;
  std::string location;
  // Without information the record is still made: it has no location, is named after the pid, and
  // lists the pid as an application process.
  const Value info = core->processInfoForPIDNumber(Value(userPID));
  if (info) {
    location = recordString(info[kQNApplicationCoreApplicationPathKey]);
    if (location.empty()) location = recordString(info["CFBundleExecutable"]);
    name = localizedName.value_or(recordString(info[kQNApplicationCoreApplicationNameKey]));
  }
  // A service lives in <host>.app/Contents/XPCServices/<service>.xpc and
  // counts as its host application.
  if (!location.empty() && hasExtension(location, ".xpc")) {
    // The service moves to the XPC list, and the application pid stays 0 until a host is found;
    // otherwise terminate would treat the service as an application and never kill it.
    xpcPID = userPID;
    appPID = 0;
    // Three steps up: "/Applications/Foo.app/Contents/XPCServices/Bar.xpc" leads through
    // XPCServices and Contents to "/Applications/Foo.app".
    const std::filesystem::path host =
        std::filesystem::path(location).parent_path().parent_path().parent_path();
    std::error_code ec;
    if (hasExtension(host, ".app") && std::filesystem::is_directory(host, ec)) {
      const platform::Bundle bundle(host);
      const std::string identifier = bundle.bundleIdentifier();
      if (!identifier.empty()) {
        const Value hostInfo = core->processInfoForApplicationWithBundleIdentifier(identifier);
        // When this gives no pid above 0, appPIDs stays absent and only the service is there to
        // end; name and location are the host's all the same.
        appPID = static_cast<std::int32_t>(
            hostInfo[kQNApplicationCoreApplicationProcessIdentifierKey].integerValue());
        name = hostApplicationName(bundle);
        location = host.string();
      }
    }
  }
  if (name.empty()) name = "Process " + std::to_string(userPID);

  auto app = std::make_shared<QNConflictManagerApp>();
  app->userPID = userPID;
  app->name = std::move(name);
  if (appPID > 0) app->appPIDs = std::vector<std::int32_t>{appPID};
  if (xpcPID > 0) app->xpcPIDs = std::vector<std::int32_t>{xpcPID};
  if (!location.empty()) app->location = platform::URL::fileURLWithPath(location);
  if (appPID > 0) app->holdProcess(appPID);
  if (xpcPID > 0) app->holdProcess(xpcPID);
  return app;
}

// Holding the same pid again replaces the earlier hold, so later checks compare with the process
// as it is at the latest call.
void QNConflictManagerApp::holdProcess(std::int32_t pid) {
  if (pid <= 0) return;
  HeldProcess held;
  held.descriptor = platform::ProcessTable::openProcessDescriptor(pid);
  held.executable = platform::ProcessTable::executablePath(pid);
  held_[pid] = std::move(held);
}

// A pid can be given to a new process, but the descriptor stays with the one it was opened for, so
// its end is noticed even when the pid is in use again. Comparing executables also catches a
// process that kept its pid but loaded another program.
bool QNConflictManagerApp::isStillHeldProcess(std::int32_t pid, platform::Error* error) const {
  auto fail = [&](int code, const char* why) {
    platform::Error refused = refusal(code, pid, why);
    platform::log("QNConflictManagerApp: " + refused.localizedDescription());
    if (error) *error = std::move(refused);
    return false;
  };
  if (pid <= 0) return fail(EINVAL, "no single process");
  auto it = held_.find(pid);
  if (it == held_.end() || !it->second.descriptor.isValid())
    return fail(ESRCH, "it was not held when the conflict was found");
  if (platform::ProcessTable::hasEnded(it->second.descriptor))
    return fail(ESRCH, "the process found in conflict has ended");
  if (it->second.executable != platform::ProcessTable::executablePath(pid))
    return fail(ESRCH, "the process runs another program now");
  return true;
}

bool QNConflictManagerApp::quitOrKill(std::int32_t pid, bool killWhenRefused,
                                      platform::Error* error) {
  if (!isStillHeldProcess(pid, error)) return false;
  auto core = QNApplicationCore::sharedCore();
  const Value info = core->processInfoForPIDNumber(Value(pid));
  if (!info) return true;  // gone from the system's view: nothing to ask
  // True means that the quit was sent, not that the process has ended.
  if (core->quitProcessWithProcessInfo(info)) return true;
  if (!killWhenRefused) {
    if (error)
      *error = platform::Error(std::string(platform::kOSStatusErrorDomain), kProcessNotFoundError);
    return false;
  }
  // Through the descriptor taken with the record: never a later process.
  if (!isStillHeldProcess(pid, error)) return false;
  const int failure = platform::ProcessTable::sendSignal(held_[pid].descriptor, pid, SIGKILL);
  if (failure != 0) {
    if (error) *error = platform::posixError(failure, "cannot end process " + std::to_string(pid));
    return false;
  }
  // Told to the core only once the signal has gone out; a failed kill returns above and leaves the
  // core's view unchanged.
  core->notifyOfApplicationQuitWithProcessInfo(info);
  return true;
}

// Tries every process even after a failure and keeps only the first error: if the application
// refuses and its service is killed, the answer is false with the application's error.
// Applications are only asked, as they may have unsaved work; services may be killed.
bool QNConflictManagerApp::terminate(platform::Error* error) {
  bool succeeded = true;
  auto act = [&](std::int32_t pid, bool killWhenRefused) {
    platform::Error failure;
    if (!quitOrKill(pid, killWhenRefused, &failure) && succeeded) {
      succeeded = false;
      if (error) *error = std::move(failure);
    }
  };
  for (std::int32_t pid : appPIDs.value_or(std::vector<std::int32_t>{})) act(pid, false);
  for (std::int32_t pid : xpcPIDs.value_or(std::vector<std::int32_t>{})) act(pid, true);
  return succeeded;
}

bool QNConflictManagerApp::showInFinder() const {
  if (!location) return false;
  return platform::Workspace::selectFile(location->path(), "");
}

std::string QNConflictManagerApp::description() const {
  return "<QNConflictManagerApp: " + name + " (pid " + std::to_string(userPID) + ")>";
}
