// Waiting for any process (not only a child) to end, through a process
// descriptor (pidfd_open and poll), the kernel's process-exit event.
#pragma once

#include <sys/types.h>

#include "platform/core/UniqueFd.h"
#include "platform/runtime/Clock.h"

namespace platform {

class ProcessExit {
 public:
  enum class WaitResult {
    Exited,        // the process has ended
    NotWatchable,  // no such process, or no process descriptors: at once
    TimedOut,      // still running when the time limit passed
  };

  // Blocks until the process has ended, with no time limit. False at once
  // when it cannot be watched (no such process, or no process descriptors);
  // true once it ended.
  static bool waitForExit(pid_t pid);
  // The same, for at most `timeLimit` seconds of the platform clock. Under
  // the virtual clock the limit passes when virtual time reaches it: a
  // waiting thread does not count as busy, so test support steps time to it.
  static WaitResult waitForExit(pid_t pid, TimeInterval timeLimit);

  // The process's descriptor (close-on-exec), readable once the process has
  // ended; none, with errno set, when it cannot be opened (ESRCH: gone).
  static UniqueFd openProcessDescriptor(pid_t pid);
};

}  // namespace platform
