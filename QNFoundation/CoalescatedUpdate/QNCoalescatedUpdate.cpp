#include "QNFoundation/CoalescatedUpdate/QNCoalescatedUpdate.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/core/Log.h"

QNCoalescatedUpdate::QNCoalescatedUpdate() : dispatchQueue_(platform::DispatchQueue::main()) {}

QNCoalescatedUpdate::QNCoalescatedUpdate(UpdateBlock updateBlock, const ObjectRef& owner)
    : QNCoalescatedUpdate() {
  updateBlock_ = std::move(updateBlock);
  owner_ = owner;
}

QNCoalescatedUpdate::~QNCoalescatedUpdate() = default;

void QNCoalescatedUpdate::setNeedsUpdate() { setNeedsUpdateWithObject(nullptr); }

void QNCoalescatedUpdate::setNeedsUpdateWithObject(const ObjectRef& object) {
  std::shared_ptr<platform::DispatchQueue> queue;
  platform::TimeInterval interval;
  platform::AbsoluteTime lastUpdateTime;
  {
    std::lock_guard lock(monitor());
    if (object) {
      if (!updateObjects_) updateObjects_.emplace();
      if (std::find(updateObjects_->begin(), updateObjects_->end(), object) ==
          updateObjects_->end()) {
        updateObjects_->push_back(object);
      }
    }
    if (scheduledUpdate_) return;  // the update already scheduled serves this request
    scheduledUpdate_ = true;
    queue = dispatchQueue_;
    interval = minimumUpdateInterval_;
    lastUpdateTime = lastUpdateTime_;
  }

  // The queued run keeps the update alive until it has run.
  auto self = std::static_pointer_cast<QNCoalescatedUpdate>(weak_from_this().lock());
  if (!self) {
    // Nothing could keep an update that is not shared-owned alive until its
    // run; leave it unscheduled rather than queue a dangling pointer.
    std::lock_guard lock(monitor());
    scheduledUpdate_ = false;
    platform::log("QNCoalescatedUpdate: not scheduling an update of an object without an owner");
    return;
  }
  if (interval > 0) {
    platform::TimeInterval elapsed = platform::Clock::now() - lastUpdateTime;
    if (elapsed > interval) {
      queue->async([self] { self->runScheduledUpdate(true); });
    } else {
      // A wall clock set back makes |elapsed| negative; never wait longer than
      // one interval for it.
      platform::TimeInterval delay = std::min(interval - elapsed, interval);
      queue->after(delay, [self] { self->runScheduledUpdate(true); });
    }
  } else {
    queue->async([self] { self->runScheduledUpdate(false); });
  }
}

void QNCoalescatedUpdate::runScheduledUpdate(bool spaced) {
  // The callback is read once, with the pending objects: read twice, a
  // callback cleared on another thread in between would leave the update
  // scheduled for good, so that no later request could schedule one.
  UpdateBlock block;
  std::optional<ObjectList> objects;
  bool due = false;
  {
    std::lock_guard lock(monitor());
    block = updateBlock_;
    if (block) {
      due = takePendingObjectsLocked(nullptr, false, &objects);
    } else {
      // Without a callback the pending objects stay for a later update, but
      // the schedule ends here: a request made once a callback is set must be
      // able to schedule anew.
      scheduledUpdate_ = false;
    }
  }
  if (due) block(*this, owner(), objects);
  if (spaced) {
    std::lock_guard lock(monitor());
    lastUpdateTime_ = platform::Clock::now();
  }
}

void QNCoalescatedUpdate::updateNowIfScheduledForObject(const ObjectRef& object,
                                                        bool onlyThatObject) {
  UpdateBlock block;
  std::optional<ObjectList> objects;
  {
    std::lock_guard lock(monitor());
    block = updateBlock_;
    if (!block || !takePendingObjectsLocked(object, onlyThatObject, &objects)) return;
  }
  block(*this, owner(), objects);
}

bool QNCoalescatedUpdate::takePendingObjectsLocked(const ObjectRef& object, bool onlyThatObject,
                                                   std::optional<ObjectList>* objects) {
  if (!object) {
    if (!scheduledUpdate_) return false;
    *objects = std::exchange(updateObjects_, std::nullopt);
    scheduledUpdate_ = false;
    return true;
  }
  if (!updateObjects_) return false;
  auto found = std::find(updateObjects_->begin(), updateObjects_->end(), object);
  if (found == updateObjects_->end()) return false;
  if (onlyThatObject) {
    *objects = ObjectList{object};
    updateObjects_->erase(found);
    if (updateObjects_->empty()) scheduledUpdate_ = false;
  } else {
    *objects = std::exchange(updateObjects_, std::nullopt);
    scheduledUpdate_ = false;
  }
  return true;
}

QNCoalescatedUpdate::ObjectRef QNCoalescatedUpdate::owner() const {
  std::lock_guard lock(monitor());
  return owner_.lock();
}

void QNCoalescatedUpdate::setOwner(const ObjectRef& owner) {
  std::lock_guard lock(monitor());
  owner_ = owner;
}

QNCoalescatedUpdate::UpdateBlock QNCoalescatedUpdate::updateBlock() const {
  std::lock_guard lock(monitor());
  return updateBlock_;
}

void QNCoalescatedUpdate::setUpdateBlock(UpdateBlock updateBlock) {
  std::lock_guard lock(monitor());
  updateBlock_ = std::move(updateBlock);
}

std::shared_ptr<platform::DispatchQueue> QNCoalescatedUpdate::dispatchQueue() const {
  std::lock_guard lock(monitor());
  return dispatchQueue_;
}

void QNCoalescatedUpdate::setDispatchQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  std::lock_guard lock(monitor());
  // Updates always need somewhere to run; null means the default, the main queue.
  dispatchQueue_ = queue ? std::move(queue) : platform::DispatchQueue::main();
}

platform::TimeInterval QNCoalescatedUpdate::minimumUpdateInterval() const {
  std::lock_guard lock(monitor());
  return minimumUpdateInterval_;
}

void QNCoalescatedUpdate::setMinimumUpdateInterval(platform::TimeInterval interval) {
  std::lock_guard lock(monitor());
  minimumUpdateInterval_ = interval;
}
