/*
 * Holds operations in the order added and passes the ready ones to a dispatch queue, within a
 * concurrency limit. startReady() does the choosing and is called again whenever something may
 * have changed: an operation is added, the limit is set, an operation reports a readiness change,
 * or one finishes. A started operation runs execute() on a dispatch thread and then finished(),
 * which frees its slot. The State is shared with the dispatched blocks, so work goes on after the
 * OperationQueue object is gone. The State's mutex is not held while an operation's own methods
 * are called.
 */
#include "platform/runtime/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Platform.h"

namespace platform {

struct OperationQueue::State : std::enable_shared_from_this<State> {
  explicit State(bool isMain) : isMain(isMain) {}

  const bool isMain;
  mutable std::mutex mutex;
  std::condition_variable idleCv;
  std::vector<std::shared_ptr<Operation>> operations;  // added, not finished, in order
  // Used for identity only; an entry is removed together with the owning one in operations.
  std::vector<const Operation*> started;
  long maxConcurrent = kDefaultMaxConcurrentOperationCount;
  long running = 0;
  // A queue with operations keeps going after its owner let go of it.
  std::shared_ptr<State> keepAlive;
  std::vector<BackgroundActivity::BlockedWaiter*> waiters;

  // Starts every ready operation the concurrency bound allows.
  void startReady() {
    std::vector<std::shared_ptr<Operation>> candidates;
    {
      std::lock_guard lock(mutex);
      for (auto& op : operations) {
        if (std::find(started.begin(), started.end(), op.get()) == started.end()) {
          candidates.push_back(op);
        }
      }
    }
    for (auto& op : candidates) {
      // Asked without the queue's mutex, since it locks the operation and its dependencies in
      // turn.
      if (!op->isReady()) continue;
      {
        std::lock_guard lock(mutex);
        // With a limit of 2 and 2 running, nothing more starts; a limit of 0 holds back new
        // starts, and a negative one skips the test.
        if (maxConcurrent >= 0 && running >= maxConcurrent) return;
        // Another thread in startReady() may have taken this operation since the candidates were
        // copied.
        if (std::find(started.begin(), started.end(), op.get()) != started.end()) continue;
        started.push_back(op.get());
        ++running;
      }
      auto queue = isMain ? DispatchQueue::main() : DispatchQueue::global(kQosClassDefault);
      // The captured self keeps the State alive until finished() has returned.
      queue->async([self = shared_from_this(), op] {
        op->execute();
        self->finished(op);
      });
    }
  }

  void finished(const std::shared_ptr<Operation>& op) {
    // Holds the State's reference to itself until this function ends, past both the unlock and the
    // startReady() call.
    std::shared_ptr<State> released;
    {
      std::lock_guard lock(mutex);
      --running;
      std::erase(started, op.get());
      std::erase(operations, op);
      if (operations.empty()) {
        // Ends the deliberate cycle set up in addOperation(), now that no work needs the State.
        released = std::move(keepAlive);
        for (auto* waiter : waiters) waiter->credit();
        waiters.clear();
        idleCv.notify_all();
      }
    }
    // Needed even though dependants were told inside execute(), as this operation still held its
    // slot then. In a serial queue where B depends on A, that earlier attempt saw 1 running of 1
    // and gave up; here running is 0 and B starts.
    startReady();
  }
};

OperationQueue::OperationQueue() : OperationQueue(false) {}

OperationQueue::OperationQueue(bool isMain) : state_(std::make_shared<State>(isMain)) {
  if (isMain) state_->maxConcurrent = 1;
}

OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::mainQueue() {
  static NoDestructor<OperationQueue> queue(true);
  return *queue;
}

long OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(long count) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->isMain) return;  // the main queue stays serial
    state_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  // A higher limit may let waiting operations start now; a lower one does not stop those already
  // running.
  state_->startReady();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  {
    std::lock_guard lock(operation->mutex_);
    // Tested and set under the operation's own lock, so of two queues adding the same operation at
    // once, one gets it.
    if (operation->enqueued_ || operation->state_ != Operation::State::Pending) {
      log("OperationQueue::addOperation: the operation is in a queue already or has started; "
          "not added");
      return;
    }
    operation->enqueued_ = true;
    // Weak because the State owns the operation, and a strong capture would tie the two together.
    std::weak_ptr<State> weak = state_;
    operation->readinessChanged_ = [weak] {
      if (auto state = weak.lock()) state->startReady();
    };
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->operations.push_back(std::move(operation));
    // The State refers to itself while it has operations, so destroying the OperationQueue does
    // not drop them.
    state_->keepAlive = state_;
  }
  // Also covers a cancel or readiness change that came after the handler was set but before the
  // operation was in the list.
  state_->startReady();
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
  auto operation = Operation::create(std::move(block));
  addOperation(operation);
  return operation;
}

void OperationQueue::cancelAllOperations() {
  std::vector<std::shared_ptr<Operation>> operations;
  {
    std::lock_guard lock(state_->mutex);
    // Works on a copy because cancel() can call back into startReady(), which locks this mutex.
    operations = state_->operations;
  }
  for (auto op = operations.rbegin(); op != operations.rend(); ++op) (*op)->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  if (state_->isMain && isMainThread()) {
    log("OperationQueue::waitUntilAllOperationsAreFinished: called on the main operation queue "
        "from the main thread, which would never return; not waiting");
    return;
  }
  std::unique_lock lock(state_->mutex);
  if (state_->operations.empty()) return;
  BackgroundActivity::BlockedWaiter blocked;
  state_->waiters.push_back(&blocked);
  blocked.block();
  // The condition is an empty list, so operations added during the wait can prolong it.
  state_->idleCv.wait(lock, [&] { return state_->operations.empty(); });
}

long OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<long>(state_->operations.size());
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operationsForTesting() const {
  std::lock_guard lock(state_->mutex);
  return state_->operations;
}

void OperationQueue::resetMainQueueForTesting() {
  State& state = *mainQueue().state_;
  std::shared_ptr<State> released;
  std::lock_guard lock(state.mutex);
  state.operations.clear();
  state.started.clear();
  // The main queue's limit is 1, so a leftover count of 1 would keep later operations from
  // starting.
  state.running = 0;
  released = std::move(state.keepAlive);
  for (auto* waiter : state.waiters) waiter->credit();
  state.waiters.clear();
  state.idleCv.notify_all();
}

namespace {

// Goes with the run loop's leftover work, which the same stage drops.
const ResetRegistration kMainOperationQueueReset(ResetStage::Runtime,
                                                 &OperationQueue::resetMainQueueForTesting);

}  // namespace

}  // namespace platform
