// The actions on one process record, and the launch of a descriptor's
// application, which rests on them.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/system/QNApp.h"
#include "QNKit/system/QNProcess.h"
#include "QNKit/system/QNProcessManager.h"
#include "platform/core/Error.h"
#include "platform/host/ProcessWorld.h"
#include "platform/ipc/ProcessExitWatch.h"
#include "platform/ipc/ProcessTable.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/storage/Workspace.h"

namespace {

// Launch Services' statuses for an application that cannot be found or started.
constexpr std::int64_t kLSApplicationNotFoundErr = -10814;
constexpr std::int64_t kLSLaunchFailedErr = -10810;

// Wraps a bare status, so callers can tell the cases apart by domain and code.
std::shared_ptr<platform::Error> osStatusError(std::int64_t code) {
  return std::make_shared<platform::Error>(std::string(platform::kOSStatusErrorDomain), code);
}

std::shared_ptr<platform::Error> posixError(int code, const std::string& what) {
  return std::make_shared<platform::Error>(platform::posixError(code, what));
}

// Completions are optional, so each action reports through here instead of calling its completion
// directly. Returning void, it also serves in the early exits as "return complete(...)".
void complete(const QNProcessCompletion& completion, std::shared_ptr<platform::Error> error) {
  if (completion) completion(std::move(error));
}

}  // namespace

void WaitForTerminationCallBack(const QNProcessCompletion& completion) {
  // Called for its refresh alone, the list is dropped. It comes first so that the completion finds
  // the record already marked once the pid has left the process table.
  QNProcessManager::sharedManager()->runningProcesses();
  complete(completion, nullptr);
}

// Yields nothing for a process that is not an application. Hiding, showing and activating then
// report kQNProcessWorkspaceRefusedError, the same as when the workspace declines.
std::optional<platform::ProcessSerialNumber> QNProcess::applicationProcess() {
  auto application = runningApplication();
  if (!application) return std::nullopt;
  return application->processSerialNumber;
}

void QNProcess::sendAppleEventWithAppleEventClass(std::uint32_t eventClass, std::uint32_t eventID,
                                                  const QNProcessCompletion& completion) {
  // running() stays true in the terminating state. The quit action relies on this, as it sets that
  // state before it sends its event.
  if (!running()) return complete(completion, osStatusError(kQNProcessNotRunningError));
  // The event goes to the process by its pid; a process without a serial
  // number cannot receive one.
  platform::ProcessSerialNumber psn;
  if (pid_ <= 0 || !processSerialNumber(&psn))
    return complete(completion, osStatusError(platform::kProcNotFound));
  const std::int32_t status = platform::ProcessWorld::sendAppleEvent(psn, eventClass, eventID);
  // A status other than 0 is handed on unchanged as the error's code.
  complete(completion, status == 0 ? nullptr : osStatusError(status));
}

void QNProcess::hideWithCompletionHandler(const QNProcessCompletion& completion) {
  auto psn = applicationProcess();
  // The record's own hidden flag is not set here. It follows when the workspace's hide
  // notification reaches the manager.
  const bool agreed = psn && platform::ProcessWorld::showHideProcess(*psn, false) == 0;
  complete(completion, agreed ? nullptr : osStatusError(kQNProcessWorkspaceRefusedError));
}

void QNProcess::showWithCompletionHandler(const QNProcessCompletion& completion) {
  auto psn = applicationProcess();
  const bool agreed = psn && platform::ProcessWorld::showHideProcess(*psn, true) == 0;
  complete(completion, agreed ? nullptr : osStatusError(kQNProcessWorkspaceRefusedError));
}

void QNProcess::showHideWithCompletionHandler(const QNProcessCompletion& completion) {
  auto psn = applicationProcess();
  // Decided by the workspace's present answer, not by the record's flag, which may lag behind.
  // Without a serial number the hide branch is taken, and it reports the refusal.
  if (psn && !platform::ProcessWorld::isProcessVisible(*psn))
    showWithCompletionHandler(completion);
  else
    hideWithCompletionHandler(completion);
}

void QNProcess::activateAllWindows(bool allWindows, const QNProcessCompletion& completion) {
  // Other applications are always overridden. Bringing all windows forward is added only on
  // request.
  const std::uint32_t options =
      platform::kApplicationActivateIgnoringOtherApps |
      (allWindows ? platform::kApplicationActivateAllWindows : std::uint32_t{0});
  auto psn = applicationProcess();
  const bool agreed = psn && platform::ProcessWorld::activateApplication(*psn, options) == 0;
  complete(completion, agreed ? nullptr : osStatusError(kQNProcessWorkspaceRefusedError));
}

void QNProcess::activateAllWindowsAndReopen(bool allWindows,
                                            const QNProcessCompletion& completion) {
  std::shared_ptr<platform::Error> failure;
  // Capturing a local by reference works because activateAllWindows calls its completion before it
  // returns. It would dangle if that call became asynchronous.
  activateAllWindows(allWindows, [&failure](std::shared_ptr<platform::Error> error) {
    failure = std::move(error);
  });
  // The reopen event is sent only after a successful activation, so the caller's completion runs
  // once, either here or from the event.
  if (failure) return complete(completion, std::move(failure));
  sendAppleEventWithAppleEventClass(platform::kCoreEventClass, platform::kAEReopenApplication,
                                    completion);
}

void QNProcess::quitWithCompletionHandler(const QNProcessCompletion& completion) {
  auto self = std::static_pointer_cast<QNProcess>(shared_from_this());
  std::shared_ptr<QNProcessManager> manager;
  {
    // Released before the manager is called, because the manager calls setState on this record,
    // which takes the same mutex.
    std::lock_guard lock(mutex_);
    manager = manager_.lock();
  }
  if (!manager) manager = QNProcessManager::sharedManager();
  // Marked before the event goes out, so that the completion below can undo it. If sending fails,
  // the state goes from 1 to 2 and straight back to 1. If it succeeds, the state stays 2 until the
  // end is noticed or the manager's window runs out.
  manager->notifyOfPendingTerminationOfProcess(self);
  sendAppleEventWithAppleEventClass(platform::kCoreEventClass, platform::kAEQuitApplication,
                                    [self, completion](std::shared_ptr<platform::Error> error) {
                                      // A quit that never reached the process leaves it running.
                                      if (error && self->state() == QNProcessStateTerminating)
                                        self->setState(QNProcessStateRunning);
                                      complete(completion, std::move(error));
                                    });
}

void QNProcess::forceTerminateWithCompletionHandler(const QNProcessCompletion& completion) {
  const std::string what = "cannot end process " + std::to_string(pid_);
  // kill() gives 0 and negative pids a meaning for whole groups of processes, so these are refused
  // before any signal is sent.
  if (pid_ <= 0) return complete(completion, posixError(EINVAL, what));
  // Without the descriptor taken at the start the pid may name another
  // process by now: nothing is sent.
  if (!holdsProcess()) return complete(completion, posixError(ESRCH, what));
  // The result is an errno value, with 0 for a signal that was sent. The record's state is not
  // changed here, but by the manager's next update that misses the pid.
  const int failure = platform::ProcessTable::sendSignal(processDescriptor_, pid_, SIGKILL);
  complete(completion, failure == 0 ? nullptr : posixError(failure, what));
}

void QNProcess::waitForTermination(QNProcessCompletion completion) {
  // Keeps the record, and with it the descriptor, alive until the main queue runs the block.
  auto self = std::static_pointer_cast<QNProcess>(shared_from_this());
  platform::DispatchQueue::main()->async([self, completion = std::move(completion)] {
    platform::UniqueFd descriptor;
    // The watch takes ownership of the descriptor it is given, so it gets a duplicate and the
    // record keeps its own. F_DUPFD_CLOEXEC keeps the duplicate from passing to programs started
    // by exec.
    if (self->holdsProcess())
      descriptor.reset(::fcntl(self->processDescriptor_.get(), F_DUPFD_CLOEXEC, 0));
    // A process that has ended, or that cannot be watched, completes at once.
    if (!descriptor) return WaitForTerminationCallBack(completion);
    // Nothing else owns the watch once this block returns. The callback holds the holder and the
    // holder holds the watch, which keeps the watch alive until the process ends.
    auto holder = std::make_shared<std::unique_ptr<platform::ProcessExitWatch>>();
    platform::Error error;
    *holder = platform::ProcessExitWatch::watchDescriptor(
        self->pid_, std::move(descriptor),
        [holder, completion] {
          // Moving the watch into a local breaks that cycle, so it is destroyed when this call
          // returns, after the completion has run.
          auto ended = std::move(*holder);
          WaitForTerminationCallBack(completion);
        },
        &error);
    // When no watch could be set up the completion still gets nil, so nil alone does not prove
    // that the process has ended.
    if (!*holder) WaitForTerminationCallBack(completion);
  });
}

void QNApp::launchIfNecessaryAndActivateAllWindows(bool allWindows,
                                                   QNProcessCompletion completion) {
  const std::optional<std::string> identifier = bundleIdentifier();
  if (identifier) {
    auto processes = QNProcessManager::sharedManager()->processesWithBundleIdentifier(*identifier);
    // Only the first match is considered. If it has stopped running, the application is launched
    // instead.
    if (!processes.empty() && processes.front()->running())
      return processes.front()->activateAllWindows(allWindows, completion);
  }
  // Stays empty both for a descriptor without an identifier and for an identifier the workspace
  // cannot place. Both report kLSApplicationNotFoundErr.
  std::optional<std::filesystem::path> path;
  if (identifier) path = platform::Workspace::pathForApplicationWithBundleIdentifier(*identifier);
  if (!path) return complete(completion, osStatusError(kLSApplicationNotFoundErr));
  platform::LaunchOptions options;
  // With allWindows false the application is launched without asking for activation.
  options.activate = allWindows;
  // Only success or failure is kept, so every failed launch reports kLSLaunchFailedErr.
  const bool launched = platform::Workspace::launchApplicationAtPath(*path, options).has_value();
  complete(completion, launched ? nullptr : osStatusError(kLSLaunchFailedErr));
}
