/*
 * Runs jobs on detached threads that take them from the lanes under one lock. A submit wakes an
 * idle worker or else may start a thread, and a worker that leaves work behind in the lanes may
 * start another before it runs its own job. Workers that report themselves blocked make room for
 * replacements. A thread-local chain of scopes records the contexts a thread is running in.
 */
#include "platform/runtime/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/BackgroundActivity.h"

namespace platform {
namespace {
thread_local bool tIsWorker = false;
thread_local WorkerPool::ContextScope* tContext = nullptr;
}  // namespace

// Scopes must end in the reverse order of their start, on the same thread, since each puts back
// the one it covered.
WorkerPool::ContextScope::ContextScope(const void* context) : context_(context), outer_(tContext) {
  tContext = this;
}

WorkerPool::ContextScope::~ContextScope() { tContext = outer_; }

const void* WorkerPool::currentContext() { return tContext ? tContext->context_ : nullptr; }

bool WorkerPool::isInContext(const void* context) {
  for (auto* scope = tContext; scope; scope = scope->outer_) {
    if (scope->context_ == context) return true;
  }
  return false;
}

WorkerPool& WorkerPool::shared() {
  static NoDestructor<WorkerPool> pool;  // its threads live as long as the process
  return *pool;
}

bool WorkerPool::isWorkerThread() { return tIsWorker; }

// hardware_concurrency() may answer 0 when the number is unknown; the lower bound of four covers
// that.
WorkerPool::WorkerPool()
    : maxRunning_(std::max(4, static_cast<int>(std::thread::hardware_concurrency()))) {}

void WorkerPool::submit(int lane, std::function<void()> job, const void* context, bool counted) {
  push(lane, Job{std::move(job), nullptr, context, counted});
}

void WorkerPool::submit(int lane, std::shared_ptr<Task> task) {
  push(lane, Job{nullptr, std::move(task)});
}

void WorkerPool::push(int lane, Job job) {
  // A lane out of range becomes the nearest one: 9 goes to lane 5, -1 to lane 0.
  lane = std::clamp(lane, 0, kLaneCount - 1);
  std::lock_guard lock(mutex_);
  lanes_[lane].push_back(std::move(job));
  ++queued_;
  if (idle_ > 0) {
    cv_.notify_one();
  } else {
    maybeSpawnLocked();
  }
}

void WorkerPool::maybeSpawnLocked() {
  if (queued_ == 0 || idle_ > 0) return;
  // With a limit of 8, ten threads of which three are blocked count as seven, so one more may
  // start.
  if (threads_ - blocked_ >= maxRunning_ || threads_ >= kMaxThreads) return;
  // Counted before the thread runs, so the next caller under the lock already sees it.
  ++threads_;
  std::thread([this] { workerMain(); }).detach();
}

void WorkerPool::workerBlocked() {
  std::lock_guard lock(mutex_);
  ++blocked_;
  maybeSpawnLocked();
}

void WorkerPool::workerUnblocked() {
  std::lock_guard lock(mutex_);
  --blocked_;
}

int WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::workerMain() {
  tIsWorker = true;
  pthread_setname_np(pthread_self(), "dispatch-worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queued_ == 0) {
      ++idle_;
      // The condition is tested again on waking, because a busy worker may have taken the job
      // first.
      cv_.wait(lock, [this] { return queued_ > 0; });
      --idle_;
    }
    Job job;
    for (int lane = kLaneCount - 1; lane >= 0; --lane) {
      if (!lanes_[lane].empty()) {
        job = std::move(lanes_[lane].front());
        lanes_[lane].pop_front();
        break;
      }
    }
    --queued_;
    // More work than idle workers: let another thread help.
    if (queued_ > 0) maybeSpawnLocked();
    lock.unlock();
    if (job.task) {
      job.task->runPoolTask();
    } else {
      ContextScope context(job.context);
      if (job.counted) {
        BackgroundActivity::WorkScope work;
        job.fn();
        job.fn = nullptr;  // captures go while the work still counts
      } else {
        job.fn();
      }
    }
    job = Job{};  // release captures outside the lock
    lock.lock();
  }
}

}  // namespace platform
