/*
 * Lets a thread answer the fanotify permission events of one file, holding back a single answer
 * until release(). Two promises link it to the test: one tells reached() that the access has come,
 * the other lets it go. If the constructor can't set up the watch, it keeps the reason and starts
 * no thread.
 */
#include "platform/testing/FileAccessGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "platform/core/UniqueFd.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform::testing {

struct FileAccessGate::State {
  int held = 1;
  UniqueFd watch;
  UniqueFd stopRead, stopWrite;
  std::string why;
  std::promise<void> reached;
  std::promise<void> release;
  bool released = false;
  std::thread thread;

  void serve() {
    const std::shared_future<void> released = release.get_future().share();
    int seen = 0;
    pollfd fds[2] = {{watch.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
           got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        // This program's own accesses pass uncounted. With held = 2 the first access from outside
        // goes through and the second waits. The count equals held only once, so the promise is
        // set once. While the thread waits here, later events stay unanswered too.
        if (event->pid != ::getpid() && ++seen == held) {
          reached.set_value();
          released.wait();
        }
        const fanotify_response answer{event->fd, FAN_ALLOW};
        // The kernel matches the answer to its event by this descriptor, so it is closed only
        // afterwards.
        [[maybe_unused]] ssize_t ignored = ::write(watch.get(), &answer, sizeof answer);
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  }
};

FileAccessGate::FileAccessGate(const std::filesystem::path& file, Access access, int held)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.held = held;
  s.watch = UniqueFd(
      ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC));
  const std::uint64_t mask = (access == Access::Open ? FAN_OPEN_PERM : FAN_ACCESS_PERM) | FAN_ONDIR;
  int stop[2];
  if (!s.watch.isValid() ||
      ::fanotify_mark(s.watch.get(), FAN_MARK_ADD, mask, AT_FDCWD, file.c_str()) != 0 ||
      ::pipe2(stop, O_CLOEXEC) != 0) {
    // The error is read before closing the watch, which could change errno.
    s.why = std::strerror(errno);
    s.watch.reset();
    return;
  }
  s.stopRead.reset(stop[0]);
  s.stopWrite.reset(stop[1]);
  s.thread = std::thread([&s] { s.serve(); });
}

FileAccessGate::~FileAccessGate() {
  // The thread may be waiting for the release, and join() would then never return.
  release();
  if (state_->thread.joinable()) {
    [[maybe_unused]] ssize_t ignored = ::write(state_->stopWrite.get(), "x", 1);
    state_->thread.join();
  }
}

const std::string& FileAccessGate::unavailable() const { return state_->why; }

// Can be called once for each gate, as a promise gives out its future only once.
bool FileAccessGate::reached() {
  return state_->reached.get_future().wait_for(outcomeWaitLimit()) == std::future_status::ready;
}

void FileAccessGate::release() {
  if (!state_->released) {
    state_->released = true;
    state_->release.set_value();
  }
}

}  // namespace platform::testing
