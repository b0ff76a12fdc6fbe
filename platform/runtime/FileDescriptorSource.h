// A run-loop source served when a file descriptor becomes readable (the
// platform's file-descriptor source). Our run loop waits on a condition
// variable, not on descriptors, so one process-wide watcher thread waits in
// epoll on every watched descriptor and signals the source's RunLoopSource;
// the callback then runs on the thread of the run loop the source was added
// to. No thread blocks per descriptor. The watcher thread does not count as
// background work while it waits (tests waiting for another process use
// runMainUntilCondition).
//
// A source reports readiness once, then is disarmed until enable() (as a
// descriptor's callbacks are re-enabled after each one): the callback reads
// what it needs and re-arms. The descriptor is the caller's: it must stay
// open until the source is invalidated (destruction invalidates).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/Error.h"
#include "platform/core/LockedState.h"

namespace platform {

class RunLoopSource;

class FileDescriptorSource {
 public:
  // Armed at once. Null with the POSIX error when the descriptor cannot be
  // watched (closed, or a regular file).
  static std::shared_ptr<FileDescriptorSource> create(int fd, std::function<void()> onReadable,
                                                      Error* error);

  // Add it to a run loop to be served there.
  const std::shared_ptr<RunLoopSource>& runLoopSource() const { return runLoopSource_; }
  int fileDescriptor() const { return fd_; }

  // Arms the source for the next readiness report (after its callback ran).
  void enable();
  // The descriptor is no longer watched, so the caller may close it; called
  // on the source's thread, no callback runs after it.
  void invalidate();
  bool isValid() const;

  struct Private {};
  FileDescriptorSource(Private, int fd, std::function<void()> onReadable);
  ~FileDescriptorSource();
  FileDescriptorSource(const FileDescriptorSource&) = delete;
  FileDescriptorSource& operator=(const FileDescriptorSource&) = delete;

 private:
  struct State {
    bool valid = true;
    std::shared_ptr<std::function<void()>> onReadable;
  };

  void perform();

  const int fd_;
  std::uint64_t id_ = 0;  // the watcher's name for it
  std::shared_ptr<RunLoopSource> runLoopSource_;
  mutable LockedState<State> state_;
};

}  // namespace platform
