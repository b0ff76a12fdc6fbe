// A block operation: runs once, after its dependencies finished, unless it was
// cancelled first. A cancelled operation is ready at once and finishes without
// running its block; its completion block still runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Object.h"
#include "platform/runtime/BackgroundActivity.h"

namespace platform {

class OperationQueue;

class Operation : public Object {
 public:
  static std::shared_ptr<Operation> create(std::function<void()> block);

  // The operation holds its dependencies until it finished.
  void addDependency(std::shared_ptr<Operation> operation);
  void removeDependency(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Subclasses that do more on cancellation (a job that finishes at once when
  // cancelled before it starts) call this first.
  virtual void cancel();
  bool isCancelled() const;
  bool isReady() const;
  bool isExecuting() const;
  bool isFinished() const;

  // Runs on the operation's thread after it finished.
  void setCompletionBlock(std::function<void()> block);

  // Runs the operation on the calling thread; logged and ignored when it is not
  // ready, already started, or belongs to a queue.
  void start();
  void waitUntilFinished();

  struct Private {};
  Operation(Private, std::function<void()> block);

 private:
  friend class OperationQueue;
  enum class State { Pending, Executing, Finished };

  void execute();
  void dependencyFinished();

  mutable std::mutex mutex_;
  std::condition_variable finishedCv_;
  std::vector<BackgroundActivity::BlockedWaiter*> waiters_;
  std::function<void()> block_;
  std::function<void()> completion_;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependants_;
  std::function<void()> readinessChanged_;  // set by the queue that holds it
  State state_ = State::Pending;
  bool cancelled_ = false;
  bool enqueued_ = false;
};

}  // namespace platform
