// The bounded pool of worker threads behind the global concurrent queues and
// the serial queues. Work is taken highest lane first; within a lane, in order.
// Threads start on demand up to about one running per core; a worker blocked
// in a platform wait does not count, so waits on other pool work cannot starve
// the pool (up to a hard ceiling of threads).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

template <typename>
class NoDestructor;

class WorkerPool {
 public:
  // Something the pool runs without wrapping it in a fresh std::function.
  class Task {
   public:
    virtual ~Task() = default;
    virtual void runPoolTask() = 0;
  };

  static constexpr int kLaneCount = 6;
  static constexpr int kMaxThreads = 64;

  static WorkerPool& shared();
  static bool isWorkerThread();

  // `context` is what currentContext() answers while the job runs; a counted
  // job ends one unit of BackgroundActivity when it returns.
  void submit(int lane, std::function<void()> job, const void* context, bool counted);
  void submit(int lane, std::shared_ptr<Task> task);

  // The chain of contexts (queues) the calling thread is running in, innermost
  // first: a serial queue running a block that calls sync on another queue
  // holds both.
  class ContextScope {
   public:
    explicit ContextScope(const void* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

   private:
    friend class WorkerPool;
    const void* context_;
    ContextScope* outer_;
  };
  static const void* currentContext();
  static bool isInContext(const void* context);

  void workerBlocked();
  void workerUnblocked();

  int threadCount() const;

 private:
  struct Job {
    std::function<void()> fn;
    std::shared_ptr<Task> task;
    const void* context = nullptr;
    bool counted = false;
  };
  template <typename>
  friend class NoDestructor;
  WorkerPool();
  void push(int lane, Job job);
  void maybeSpawnLocked();
  void workerMain();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> lanes_[kLaneCount];
  std::size_t queued_ = 0;
  int threads_ = 0;
  int idle_ = 0;
  int blocked_ = 0;
  int maxRunning_;
};

}  // namespace platform
