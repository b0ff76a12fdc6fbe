// Waiting for any process (not only a child) to end, through a process
// descriptor (pidfd_open and poll), the kernel's process-exit event.
#pragma once

#include <sys/types.h>

namespace platform {

class ProcessExit {
 public:
  // Blocks until the process has ended, with no time limit. False at once
  // when it cannot be watched (no such process, or no process descriptors);
  // true once it ended.
  static bool waitForExit(pid_t pid);
};

}  // namespace platform
