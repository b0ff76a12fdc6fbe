// Runs asynchronous jobs strictly one after another: a job is handed a
// completion callback and the next job starts only once that has been called.
// Where and when each job starts is up to a replaceable executor.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include "QNFoundation/Lock/QNLock.h"
#include "QNFoundation/QNFoundationExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QN_FOUNDATION_EXPORT QNAsyncSequentialQueue : public platform::Object {
 public:
  // Called by a job exactly once, from any thread, when it is done.
  using JobCompletion = std::function<void()>;
  using Job = std::function<void(JobCompletion completion)>;
  // Runs the job with its completion; an executor calls it exactly once.
  using JobStart = std::function<void()>;
  using JobExecutor =
      std::function<void(const std::shared_ptr<QNAsyncSequentialQueue>& queue, JobStart start)>;

  // A queue whose executor starts each job at once on the calling thread.
  static std::shared_ptr<QNAsyncSequentialQueue> init();
  static std::shared_ptr<QNAsyncSequentialQueue> initWithJobExecutor(JobExecutor executor);

  ~QNAsyncSequentialQueue() override;

  // Shared executors: each hands the start asynchronously to the main queue
  // (also when called on the main thread), to the default-priority global
  // queue, or to the user-interactive global queue. Jobs of one queue may then
  // run on different threads, but never two at a time.
  static JobExecutor mainThreadJobExecutor();
  static JobExecutor multiThreadedDefaultBackgroundJobExecutor();
  static JobExecutor multiThreadedInteractiveBackgroundJobExecutor();

  // The executor; each job starts with the one read at its start. Setting an
  // empty executor installs the default one, as the queue cannot run without.
  JobExecutor executeJob() const;
  void setExecuteJob(JobExecutor executor);

  // Appends a copy of |job| (an empty job appends nothing) and starts the next
  // job unless one is running.
  void addBlock(Job job);

  // Of the jobs added under one identifier before the first of them starts,
  // only the newest runs, once, at the position of that first one. A nil
  // identifier makes this the plain addBlock; an empty job does nothing.
  // Identifiers compare by value (platform::Value equality).
  void addBlock(Job job, const platform::Value& coalesceIdentifier);

  // Drops the waiting jobs; the running one is not affected.
  void cancelQueuedBlocks();

  // Forgets the job stored under |coalesceIdentifier|; its queued turns then
  // complete at once.
  void cancelQueuedBlocksForCoalesceIdentifier(const platform::Value& coalesceIdentifier);

  // Starts the next job if none is running. addBlock and every completion call
  // it; callers need not.
  void performNextBlock();

 private:
  QNAsyncSequentialQueue();

  std::shared_ptr<QNAsyncSequentialQueue> sharedSelf();
  // Takes the first waiting job and hands it to the executor; false when a job
  // is running or none waits.
  bool startNextBlock();
  void jobCompleted();
  Job takeCoalescedJob(const platform::Value& coalesceIdentifier);

  // Guarded by queueLock_.
  std::deque<Job> jobQueue_;
  bool jobQueueBusy_ = false;
  std::unordered_map<platform::Value, Job> jobsByCoalesceIdentifier_;

  std::atomic<std::shared_ptr<const JobExecutor>> executeJob_;
  mutable qn_lock_t queueLock_;
};
