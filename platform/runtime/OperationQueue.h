// Operation queues: operations start in the order added once ready, at most
// maxConcurrentOperationCount at a time (1 makes the queue serial; -1, the
// default, leaves the bound to the worker pool). The main operation queue runs
// its operations one at a time on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Operation.h"

namespace platform {

template <typename>
class NoDestructor;

class OperationQueue {
 public:
  static constexpr long kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  static OperationQueue& mainQueue();

  long maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(long count);

  // An operation that is finished, executing or in a queue already is logged
  // and not added.
  void addOperation(std::shared_ptr<Operation> operation);
  std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);
  // Cancels the queued operations, the last added first: an operation added
  // after its dependencies is cancelled before them, so a cancelled
  // dependency never lets it start before its own cancellation.
  void cancelAllOperations();
  // Waits until every operation added so far finished. On the main queue from
  // the main thread this would never return: logged and returns at once.
  void waitUntilAllOperationsAreFinished();
  // Operations added and not yet finished.
  long operationCount() const;
  // The same operations, in the order added.
  std::vector<std::shared_ptr<Operation>> operationsForTesting() const;

  // The per-test reset drops the main queue's pending blocks, among them
  // those that run its operations: the main queue forgets its operations
  // with them, or the one left "running" would hold it for good.
  static void resetMainQueueForTesting();

 private:
  struct State;
  template <typename>
  friend class NoDestructor;
  explicit OperationQueue(bool isMain);
  std::shared_ptr<State> state_;
};

}  // namespace platform
