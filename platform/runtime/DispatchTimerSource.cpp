/*
 * Turns scheduler deadlines into handler calls on the source's queue: scheduleLocked() registers
 * the next fire, onDue() works out the one after and queues deliver(), and deliver() runs the
 * handler. generation_ rises with every reschedule and on cancel, so a callback the scheduler had
 * already taken out recognises itself as stale. The source's mutex_ may be held while calling
 * schedule() or cancel() on the scheduler, but not runDue(), which can call onDue() on the same
 * thread.
 */
#include "platform/runtime/DispatchTimerSource.h"

#include <cmath>
#include <utility>

#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/DispatchScheduler.h"

namespace platform {

DispatchTimerSource::DispatchTimerSource(Private, std::shared_ptr<DispatchQueue> queue)
    : queue_(std::move(queue)) {}

DispatchTimerSource::~DispatchTimerSource() {
  // entry_ can still be set here if the scheduler was cleared, which drops the reference its entry
  // held; cancel() ignores an id it no longer knows.
  if (entry_) DispatchScheduler::shared().cancel(entry_);
}

std::shared_ptr<DispatchTimerSource> DispatchTimerSource::create(
    std::shared_ptr<DispatchQueue> queue) {
  if (!queue) return nullptr;
  return std::make_shared<DispatchTimerSource>(Private{}, std::move(queue));
}

void DispatchTimerSource::setTimer(TimeInterval startDelay, TimeInterval interval, TimeInterval) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    nextFire_ = Clock::awakeTime() + std::max(0.0, startDelay);
    interval_ = interval;
    if (!resumed_) return;
    scheduleLocked();
  }
  DispatchScheduler::shared().runDue();
}

void DispatchTimerSource::setEventHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  // Shared ownership lets deliver() copy the pointer and run the handler unlocked, even if it is
  // replaced or cancelled meanwhile.
  handler_ = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void DispatchTimerSource::resume() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    if (resumed_) {
      log("DispatchTimerSource::resume: the source is already running; ignored");
      return;
    }
    resumed_ = true;
    scheduleLocked();
  }
  DispatchScheduler::shared().runDue();
}

void DispatchTimerSource::cancel() {
  std::shared_ptr<const std::function<void()>> released;
  std::uint64_t entry;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    released = std::move(handler_);
    entry = std::exchange(entry_, 0);
    ++generation_;
  }
  // The scheduler's entry holds this source; drop it last.
  if (entry) DispatchScheduler::shared().cancel(entry);
}

bool DispatchTimerSource::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void DispatchTimerSource::scheduleLocked() {
  std::uint64_t old = std::exchange(entry_, 0);
  std::uint64_t generation = ++generation_;
  if (nextFire_) {
    // The entry keeps the source alive while it is running.
    entry_ = DispatchScheduler::shared().schedule(
        *nextFire_, [self = shared_from_this(), generation] { self->onDue(generation); },
        /*runIfDue=*/false);
  }
  if (old) DispatchScheduler::shared().cancel(old);
}

void DispatchTimerSource::onDue(std::uint64_t generation) {
  bool enqueue = false;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || generation != generation_ || !nextFire_) return;
    // The scheduler has already removed this entry, so there is nothing left to cancel.
    entry_ = 0;
    if (interval_ > 0) {
      TimeInterval now = Clock::awakeTime();
      // Skips the fires that were missed and keeps the original rhythm: due at 10 with interval 2
      // and now 15, missed is floor(2.5) + 1 = 3, so the next fire is 16.
      double missed = std::floor((now - *nextFire_) / interval_) + 1;
      *nextFire_ += std::max(1.0, missed) * interval_;
      // Rounding can leave the sum at or before now, which would make the timer fire again at
      // once.
      if (*nextFire_ <= now) *nextFire_ = now + interval_;
    } else {
      nextFire_.reset();
    }
    if (!eventPending_) {
      eventPending_ = true;
      enqueue = true;
    }
  }
  if (enqueue) queue_->async([self = shared_from_this()] { self->deliver(); });
  std::lock_guard lock(mutex_);
  // mutex_ was free while queueing, so a setTimer() or cancel() in between has moved generation_
  // on, and its decision stands.
  if (!cancelled_ && generation == generation_) scheduleLocked();
  // The next fire lies after now, so nothing is due that runDue() must catch.
}

void DispatchTimerSource::deliver() {
  std::shared_ptr<const std::function<void()>> handler;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the handler runs, so a fire during a long handler queues one more event
    // instead of being lost.
    eventPending_ = false;
    if (cancelled_) return;
    handler = handler_;
  }
  if (handler && *handler) (*handler)();
}

}  // namespace platform
