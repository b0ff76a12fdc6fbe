/*
 * Reports the end of a process once, through the run loop of the thread that starts the watch. The
 * start step wires one of two sources to that loop: a descriptor source for a process that could
 * be opened, or an already signalled source for one that is gone. Both call the same closure,
 * which reaches the shared state through a weak pointer and so does nothing once the watch is
 * destroyed. Report and cancel meet in one step that takes the callback out, so whichever comes
 * first decides whether it runs.
 */
#include "platform/ipc/ProcessExitWatch.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/runtime/FileDescriptorSource.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {

// The callback and the source that will report; the first of the report and
// cancel takes the callback and ends the source, so the loop lets go of it.
struct ProcessExitWatch::Pending {
  LockedState<std::function<void()>> onExit;
  // Set before the source is added to a loop, then only read.
  std::shared_ptr<FileDescriptorSource> exitSource;  // a process that runs
  std::shared_ptr<RunLoopSource> goneSource;         // a process already gone

  explicit Pending(std::function<void()> callback) : onExit(std::move(callback)) {}

  // The exchange leaves an empty function behind, so a second caller gets nothing to run. The lock
  // is released before the sources are invalidated and before report() runs the callback, so the
  // callback may itself cancel or destroy the watch.
  std::function<void()> end() {
    std::function<void()> callback;
    {
      auto [pending, lock] = onExit.lock();
      callback = std::exchange(pending, nullptr);
    }
    if (exitSource) exitSource->invalidate();
    if (goneSource) goneSource->invalidate();
    return callback;
  }
  void report() {
    if (auto callback = end()) callback();
  }
};

ProcessExitWatch::ProcessExitWatch(Private, pid_t pid) : pid_(pid) {}

// Cancelling here, before the members are destroyed, invalidates the source while the descriptor
// it watches is still open.
ProcessExitWatch::~ProcessExitWatch() { cancel(); }

std::unique_ptr<ProcessExitWatch> ProcessExitWatch::watch(pid_t pid, std::function<void()> onExit,
                                                          Error* error) {
  if (pid <= 0) {
    if (error) *error = posixError(EINVAL, "no process to watch: " + std::to_string(pid));
    return nullptr;
  }
  UniqueFd descriptor = ProcessExit::openProcessDescriptor(pid);
  // errno is read straight after the open, before another call can change it.
  const int failure = descriptor ? 0 : errno;
  return start(pid, std::move(descriptor), failure, std::move(onExit), error);
}

std::unique_ptr<ProcessExitWatch> ProcessExitWatch::watchDescriptor(pid_t pid,
                                                                    UniqueFd processDescriptor,
                                                                    std::function<void()> onExit,
                                                                    Error* error) {
  if (pid <= 0 || !processDescriptor) {
    if (error) *error = posixError(EINVAL, "no process to watch: " + std::to_string(pid));
    return nullptr;
  }
  return start(pid, std::move(processDescriptor), 0, std::move(onExit), error);
}

std::unique_ptr<ProcessExitWatch> ProcessExitWatch::start(pid_t pid, UniqueFd processDescriptor,
                                                          int openFailure,
                                                          std::function<void()> onExit,
                                                          Error* error) {
  auto watch = std::make_unique<ProcessExitWatch>(Private{}, pid);
  watch->pending_ = std::make_shared<Pending>(std::move(onExit));
  // Pending owns the source and the source holds this closure; a strong pointer here would close a
  // ring of ownership.
  std::weak_ptr<Pending> pending = watch->pending_;
  auto report = [pending] {
    if (auto strong = pending.lock()) strong->report();
  };
  const std::shared_ptr<RunLoop> loop = RunLoop::currentShared();

  watch->processDescriptor_ = std::move(processDescriptor);
  if (!watch->processDescriptor_) {
    // ESRCH means the process has ended, which is an event to report; any other open error means
    // it cannot be watched.
    if (openFailure != ESRCH) {
      if (error) *error = posixError(openFailure, "cannot watch process " + std::to_string(pid));
      return nullptr;
    }
    // Gone already: reported from the loop like any other end.
    auto gone = RunLoopSource::create(report);
    watch->pending_->goneSource = gone;
    loop->addSource(gone, kRunLoopCommonModes);
    gone->signal();
    return watch;
  }
  // The source is given the bare number while the watch keeps ownership, so the descriptor has to
  // outlive the source's use of it. On failure the watch is destroyed here and its callback is
  // dropped without running.
  auto exited = FileDescriptorSource::create(watch->processDescriptor_.get(), report, error);
  if (!exited) return nullptr;
  watch->pending_->exitSource = exited;
  loop->addSource(exited->runLoopSource(), kRunLoopCommonModes);
  return watch;
}

// The callback that end() returns is discarded unrun; cancelling again finds it empty.
void ProcessExitWatch::cancel() {
  if (pending_) pending_->end();
}

}  // namespace platform
