#include "platform/ipc/ProcessExit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/runtime/BackgroundActivity.h"

namespace platform {

bool ProcessExit::waitForExit(pid_t pid) {
  if (pid <= 0) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  {
    // Blocked here, the thread does no work the test pump waits for.
    BackgroundActivity::BlockedWaiter blocked;
    blocked.block();
    pollfd descriptor{fd, POLLIN, 0};
    while (::poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
    }
    blocked.credit();
  }
  ::close(fd);
  return true;
}

}  // namespace platform
