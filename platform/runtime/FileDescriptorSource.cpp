/*
 * Turns readiness of a file descriptor into a callback on a run loop. create() wraps a weak
 * reference in a RunLoopSource and registers it with the watcher, which files it under a numeric
 * id and gives epoll that id. When the descriptor becomes readable, the watcher thread looks the
 * id up and signals the RunLoopSource, whose callback leads to perform(). enable() then re-arms
 * the descriptor, and invalidate() ends the watch. Locks nest in one order: a source's state
 * first, then the watcher's table.
 */
#include "platform/runtime/FileDescriptorSource.h"

#include <pthread.h>
#include <sys/epoll.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

// The one thread that waits on every watched descriptor. Registrations are
// one-shot (EPOLLONESHOT): a ready descriptor is reported once and stays
// quiet until re-armed, so a source whose callback has not yet read does not
// spin the thread.
class DescriptorWatcher {
 public:
  static DescriptorWatcher& shared() {
    static NoDestructor<DescriptorWatcher> instance;
    return *instance;
  }

  DescriptorWatcher() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ >= 0) std::thread([this] { run(); }).detach();
  }

  // The registration's id, or 0 with errno set.
  std::uint64_t add(int fd, std::weak_ptr<RunLoopSource> source) {
    if (epoll_ < 0) return 0;
    // Ids start at 1 (0 + 1), which leaves 0 free to mean failure.
    const std::uint64_t id = nextId_.fetch_add(1) + 1;
    {
      // Filed before epoll knows the descriptor: one that is readable already can be reported at
      // once, and a report whose id is not in the table is dropped and, being one-shot, not
      // repeated.
      auto [sources, lock] = sources_.lock();
      sources.emplace(id, std::move(source));
    }
    epoll_event event = armed(id);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      const int failure = errno;
      forget(id);
      errno = failure;
      return 0;
    }
    return id;
  }

  void rearm(std::uint64_t id, int fd) {
    epoll_event event = armed(id);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
  }

  void remove(std::uint64_t id, int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    forget(id);
  }

 private:
  static epoll_event armed(std::uint64_t id) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    // The id travels instead of a pointer, so a report that arrives after remove() finds no entry
    // and is ignored.
    event.data.u64 = id;
    return event;
  }

  void forget(std::uint64_t id) {
    auto [sources, lock] = sources_.lock();
    sources.erase(id);
  }

  void run() {
    pthread_setname_np(pthread_self(), "fd-watcher");
    epoll_event events[32];
    for (;;) {
      // An interrupted wait returns -1; the inner loop then runs zero times and the wait starts
      // again.
      const int count = ::epoll_wait(epoll_, events, 32, -1);
      for (int i = 0; i < count; ++i) {
        std::shared_ptr<RunLoopSource> source;
        {
          auto [sources, lock] = sources_.lock();
          auto found = sources.find(events[i].data.u64);
          if (found != sources.end()) source = found->second.lock();
        }
        // Signalled outside the lock: a background loop's signal counts as work.
        if (source) source->signal();
      }
    }
  }

  const int epoll_;
  std::atomic<std::uint64_t> nextId_{0};
  LockedState<std::unordered_map<std::uint64_t, std::weak_ptr<RunLoopSource>>> sources_;
};

}  // namespace

FileDescriptorSource::FileDescriptorSource(Private, int fd, std::function<void()> onReadable)
    : fd_(fd) {
  auto [state, lock] = state_.lock();
  state.onReadable = std::make_shared<std::function<void()>>(std::move(onReadable));
}

FileDescriptorSource::~FileDescriptorSource() { invalidate(); }

std::shared_ptr<FileDescriptorSource> FileDescriptorSource::create(int fd,
                                                                   std::function<void()> onReadable,
                                                                   Error* error) {
  auto source = std::make_shared<FileDescriptorSource>(Private{}, fd, std::move(onReadable));
  // A strong capture would form a cycle, since the source owns the RunLoopSource that holds this
  // callback.
  std::weak_ptr<FileDescriptorSource> weak = source;
  source->runLoopSource_ = RunLoopSource::create([weak] {
    if (auto strong = weak.lock()) strong->perform();
  });
  source->id_ = DescriptorWatcher::shared().add(fd, source->runLoopSource_);
  if (source->id_ == 0) {
    const int failure = errno;
    if (error) *error = posixError(failure, "cannot watch descriptor");
    source->runLoopSource_->invalidate();
    {
      auto [state, lock] = source->state_.lock();
      // Makes the destructor's invalidate() return early. Otherwise it would delete the descriptor
      // from epoll, which, if the add failed because another source watches the same descriptor,
      // would end that source's watch.
      state.valid = false;
    }
    return nullptr;
  }
  return source;
}

void FileDescriptorSource::enable() {
  auto [state, lock] = state_.lock();
  if (state.valid) DescriptorWatcher::shared().rearm(id_, fd_);
}

void FileDescriptorSource::invalidate() {
  // Declared outside the locked block so that the callback and its captures are destroyed after
  // the lock is released.
  std::shared_ptr<std::function<void()>> released;
  {
    auto [state, lock] = state_.lock();
    if (!state.valid) return;
    state.valid = false;
    released = std::move(state.onReadable);
    // Done under the state lock, so enable() cannot re-arm the descriptor once it has been removed
    // and the caller may have closed it.
    DescriptorWatcher::shared().remove(id_, fd_);
  }
  if (runLoopSource_) runLoopSource_->invalidate();
}

bool FileDescriptorSource::isValid() const {
  auto [state, lock] = state_.lock();
  return state.valid;
}

void FileDescriptorSource::perform() {
  std::shared_ptr<std::function<void()>> onReadable;
  {
    auto [state, lock] = state_.lock();
    if (!state.valid) return;
    // The shared copy keeps the function alive if it calls invalidate() on its own source, and
    // calling it unlocked lets it use enable().
    onReadable = state.onReadable;
  }
  (*onReadable)();
}

}  // namespace platform
