/*
 * Blocks the calling thread until a process ends or a time limit passes, by polling a process
 * descriptor beside an eventfd. Under the real clock poll's own timeout measures the limit; under
 * the virtual clock poll has no timeout, and a clock listener writes to the eventfd once virtual
 * time is due. Waiter and listener share one deadline record, whose mutex guards the eventfd's
 * closing.
 */
#include "platform/ipc/ProcessExit.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/runtime/BackgroundActivity.h"

namespace platform {
namespace {

// Wakes a virtual-clock wait once virtual awake time reaches its deadline.
struct VirtualDeadline {
  std::mutex mutex;
  int wake = -1;  // eventfd, -1 once the waiter has gone
  TimeInterval at = 0;

  void wakeIfDue() {
    std::lock_guard lock(mutex);
    // A clock that is no longer virtual also wakes the waiter, so that pollExit goes round again
    // and computes a real timeout in place of -1.
    if (wake < 0 || (Clock::isVirtual() && Clock::awakeTime() < at)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
  }
};

ProcessExit::WaitResult pollExit(int pidfd, int wakefd, TimeInterval deadline) {
  for (;;) {
    int timeout = -1;
    if (!Clock::isVirtual()) {
      const TimeInterval left = deadline - Clock::awakeTime();
      if (left <= 0) return ProcessExit::WaitResult::TimedOut;
      // Rounding up keeps a rest below one millisecond from becoming a zero timeout and a busy
      // loop: 0.0004 s gives 1 ms. The cap of 3,600,000 ms keeps the cast within int; a longer
      // wait goes round the loop again.
      timeout = static_cast<int>(std::min(std::ceil(left * 1000), 3'600'000.0));
    } else if (Clock::awakeTime() >= deadline) {
      return ProcessExit::WaitResult::TimedOut;
    }
    pollfd descriptors[2] = {{pidfd, POLLIN, 0}, {wakefd, POLLIN, 0}};
    const int ready = ::poll(descriptors, wakefd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return ProcessExit::WaitResult::NotWatchable;
    // Looked at before the wake descriptor, so an exit wins when both are ready.
    if (ready > 0 && descriptors[0].revents) return ProcessExit::WaitResult::Exited;
    if (ready > 0 && descriptors[1].revents) {
      // Reading resets the eventfd's counter; left unread, it would make the next poll return at
      // once.
      std::uint64_t count = 0;
      [[maybe_unused]] auto got = ::read(wakefd, &count, sizeof count);
    }
  }
}

}  // namespace

bool ProcessExit::waitForExit(pid_t pid) {
  return waitForExit(pid, kDistantFuture) == WaitResult::Exited;
}

ProcessExit::WaitResult ProcessExit::waitForExit(pid_t pid, TimeInterval timeLimit) {
  if (pid <= 0) return WaitResult::NotWatchable;
  const UniqueFd process = openProcessDescriptor(pid);
  if (!process) return WaitResult::NotWatchable;
  // A negative limit counts as zero, and a distant one stays unbounded, with no eventfd or
  // listener.
  const TimeInterval deadline =
      timeLimit >= kDistantFuture ? kDistantFuture : Clock::awakeTime() + std::max(0.0, timeLimit);
  auto virtualDeadline = std::make_shared<VirtualDeadline>();
  virtualDeadline->at = deadline;
  const bool bounded = deadline < kDistantFuture;
  if (bounded) virtualDeadline->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Clock::ListenerToken token{};
  if (bounded) {
    token = Clock::addListener([weak = std::weak_ptr<VirtualDeadline>(virtualDeadline)] {
      if (auto due = weak.lock()) due->wakeIfDue();
    });
    Clock::setDeadline(virtualDeadline.get(), deadline);
  }
  WaitResult result;
  {
    // Blocked here, the thread does no work the test pump waits for.
    BackgroundActivity::BlockedWaiter blocked;
    blocked.block();
    result = pollExit(process.get(), virtualDeadline->wake, deadline);
    blocked.credit();
  }
  if (bounded) {
    Clock::setDeadline(virtualDeadline.get(), std::nullopt);
    Clock::removeListener(token);
    // A listener running now either finishes its write first or finds -1, so it cannot write to a
    // closed descriptor or one whose number was reused.
    std::lock_guard lock(virtualDeadline->mutex);
    if (virtualDeadline->wake >= 0) ::close(virtualDeadline->wake);
    virtualDeadline->wake = -1;
  }
  return result;
}

UniqueFd ProcessExit::openProcessDescriptor(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace platform
