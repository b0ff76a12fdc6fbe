/*
 * Ties an object to the place that first asks, a serial queue or else a thread, and tells later
 * callers whether they run in that same place. A broken rule is logged and ends the process.
 */
#include "platform/runtime/SequenceChecker.h"

#include <fmt/format.h>

#include <cstdlib>

#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Platform.h"

namespace platform {

bool SequenceChecker::calledOnValidSequence() const {
  const DispatchQueue* queue = DispatchQueue::currentSerialQueue();
  const std::thread::id thread = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  if (!bound_) {
    bound_ = true;
    queue_ = queue;
    thread_ = thread;
    return true;
  }
  // The thread is ignored once a queue is bound, since one queue's blocks may run on different
  // workers.
  return queue_ ? queue == queue_ : thread == thread_;
}

void SequenceChecker::detachFromSequence() {
  std::lock_guard lock(mutex_);
  bound_ = false;
  queue_ = nullptr;
  thread_ = std::thread::id();
}

namespace internal {

void threadRuleBroken(const char* what, const char* file, int line) {
  log(fmt::format("Thread rule broken: {} at {}:{}", what, file, line));
  std::abort();
}

bool calledOnMainThread() { return isMainThread(); }

}  // namespace internal
}  // namespace platform
