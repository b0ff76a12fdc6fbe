// Watching any process (not only a child) for its end from a run loop, in
// place of a kernel event queue's process-exit event on a run-loop source: a
// process descriptor (pidfd_open) served by the run time's descriptor watcher
// (platform/runtime/FileDescriptorSource.h), so no thread blocks per process.
//
// The callback runs once, on the run loop of the thread that started the
// watch (common modes). A process already gone is reported at that loop's
// next pass, never inside watch(). A process that ended but was not yet
// reaped (a zombie child) counts as ended. A pid names whichever process holds
// it when the watch starts.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"

namespace platform {

class ProcessExitWatch {
 public:
  // Null with EINVAL for a pid <= 0 (they name process groups, not a
  // process), or the POSIX error when the process cannot be watched.
  static std::unique_ptr<ProcessExitWatch> watch(pid_t pid, std::function<void()> onExit,
                                                 Error* error);
  // The same for a process held already by a descriptor that reads as ready
  // once it has ended (ProcessTable::openProcessDescriptor): a pid taken over
  // by a later process meanwhile is never mistaken for it. The watch owns
  // the descriptor. Null with EINVAL for a pid <= 0 or no descriptor.
  static std::unique_ptr<ProcessExitWatch> watchDescriptor(pid_t pid, UniqueFd processDescriptor,
                                                           std::function<void()> onExit,
                                                           Error* error);

  pid_t processIdentifier() const { return pid_; }
  // No callback runs after this on the watching thread; destruction cancels.
  void cancel();

  ~ProcessExitWatch();
  ProcessExitWatch(const ProcessExitWatch&) = delete;
  ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;

  struct Private {};
  explicit ProcessExitWatch(Private, pid_t pid);

 private:
  struct Pending;
  static std::unique_ptr<ProcessExitWatch> start(pid_t pid, UniqueFd processDescriptor,
                                                 int openFailure, std::function<void()> onExit,
                                                 Error* error);

  const pid_t pid_;
  UniqueFd processDescriptor_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace platform
