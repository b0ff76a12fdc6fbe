/*
 * Runs a block once and tells interested parties when it is done. The state moves from Pending to
 * Executing to Finished under the operation's mutex, and execute() makes both moves, whether
 * called by start() or by a queue. Dependencies are linked both ways: the dependant holds its
 * dependency strongly, and the dependency keeps a weak link back to report its end. Changes that
 * may make an operation ready call readinessChanged_ after unlocking, because the queue's handler
 * calls isReady(), which takes the same mutex.
 */
#include "platform/runtime/Operation.h"

#include <algorithm>
#include <utility>

#include "platform/core/Log.h"
#include "platform/runtime/BackgroundActivity.h"

namespace platform {

Operation::Operation(Private, std::function<void()> block) : block_(std::move(block)) {}

std::shared_ptr<Operation> Operation::create(std::function<void()> block) {
  return std::make_shared<Operation>(Private{}, std::move(block));
}

void Operation::addDependency(std::shared_ptr<Operation> operation) {
  if (!operation || operation.get() == this) return;
  {
    // The two mutexes are taken one after the other, not together, so two threads linking a pair
    // of operations in opposite directions cannot deadlock.
    std::lock_guard lock(operation->mutex_);
    // A finished operation has already handed out its dependants list and would not report again;
    // isReady() sees it as finished anyway.
    if (operation->state_ != State::Finished) {
      operation->dependants_.push_back(std::static_pointer_cast<Operation>(shared_from_this()));
    }
  }
  std::lock_guard lock(mutex_);
  if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end()) {
    dependencies_.push_back(std::move(operation));
  }
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    std::erase(dependencies_, operation);
    changed = readinessChanged_;
  }
  if (changed) changed();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mutex_);
  return dependencies_;
}

void Operation::cancel() {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || state_ == State::Finished) return;
    cancelled_ = true;
    changed = readinessChanged_;
  }
  if (changed) changed();
}

bool Operation::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> dependencies;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Pending) return false;
    // Cancellation overrides unfinished dependencies, so even an operation in a dependency cycle
    // can be brought to its end.
    if (cancelled_) return true;
    dependencies = dependencies_;
  }
  // Checked without this operation's lock, so a dependency cycle cannot deadlock.
  return std::all_of(dependencies.begin(), dependencies.end(),
                     [](const std::shared_ptr<Operation>& d) { return d->isFinished(); });
}

bool Operation::isExecuting() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Executing;
}

bool Operation::isFinished() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Finished;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(block);
}

void Operation::start() {
  bool enqueued;
  {
    std::lock_guard lock(mutex_);
    // Copied out first because isReady() locks the same non-recursive mutex.
    enqueued = enqueued_;
  }
  {
    if (enqueued || !isReady()) {
      log("Operation::start: the operation is not ready, already started or in a queue; ignored");
      return;
    }
  }
  execute();
}

void Operation::waitUntilFinished() {
  std::unique_lock lock(mutex_);
  if (state_ == State::Finished) return;
  BackgroundActivity::BlockedWaiter blocked;
  // The waiter lives on this stack frame. execute() clears the list in the same locked section
  // that sets Finished, so no pointer to it remains when the wait returns.
  waiters_.push_back(&blocked);
  blocked.block();
  finishedCv_.wait(lock, [&] { return state_ == State::Finished; });
}

void Operation::execute() {
  std::function<void()> block;
  bool run;
  {
    std::lock_guard lock(mutex_);
    // If two threads both pass the check in start(), the second one stops here.
    if (state_ != State::Pending) return;
    state_ = State::Executing;
    // Cancellation is sampled once; a cancel() that comes later sets the flag but does not stop
    // the block.
    run = !cancelled_;
    block = std::move(block_);
  }
  if (run && block) block();
  // Releases what the block captured before anyone can see the operation as finished.
  block = nullptr;
  std::function<void()> completion;
  std::vector<std::weak_ptr<Operation>> dependants;
  {
    std::lock_guard lock(mutex_);
    state_ = State::Finished;
    completion = std::move(completion_);
    // Taken in the same locked section that sets Finished, so a concurrent addDependency() either
    // gets into this list or sees the finished state.
    dependants.swap(dependants_);
    readinessChanged_ = nullptr;
    for (auto* waiter : waiters_) waiter->credit();
    waiters_.clear();
    finishedCv_.notify_all();
  }
  // Waiters were woken above, so waitUntilFinished() may return before this block has run;
  // dependants are told after it.
  if (completion) completion();
  for (auto& weak : dependants) {
    if (auto dependant = weak.lock()) dependant->dependencyFinished();
  }
}

void Operation::dependencyFinished() {
  std::function<void()> changed;
  {
    std::lock_guard lock(mutex_);
    changed = readinessChanged_;
  }
  if (changed) changed();
}

}  // namespace platform
