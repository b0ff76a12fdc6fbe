/*
 * Counts entered items under one mutex; the leave that brings the count to zero releases every
 * registered waiter and sends off the stored notify blocks. Each waiter is a record on its own
 * thread's stack, listed in the shared state while it waits. Items started through async() hold
 * that state themselves, so they can finish after the last group object is gone.
 */
#include "platform/runtime/DispatchGroup.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/DispatchQueue.h"

namespace platform {

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifies;
  struct Waiter {
    bool released = false;
    BackgroundActivity::BlockedWaiter blocked;
  };
  std::vector<Waiter*> waiters;

  bool waitImpl(const std::chrono::nanoseconds* realTimeout) {
    std::unique_lock lock(mutex);
    if (count == 0) return true;
    Waiter waiter;
    waiters.push_back(&waiter);
    waiter.blocked.block();
    // Waits for its own flag and not for a zero count: the group may be entered again before this
    // thread gets to run, and the wait must still end.
    auto released = [&] { return waiter.released; };
    if (!realTimeout) {
      cv.wait(lock, released);
      return true;
    }
    if (cv.wait_for(lock, *realTimeout, released)) return true;
    // The record dies with this call, so it has to leave the list while the mutex is still held,
    // or a later leave() would write to a dead stack frame.
    std::erase(waiters, &waiter);
    return false;
  }

  void leave() {
    decltype(notifies) ready;
    {
      std::lock_guard lock(mutex);
      if (count == 0) {
        log("DispatchGroup::leave: more leaves than enters; ignored");
        return;
      }
      if (--count > 0) return;
      // Taken out under the lock but queued after it is released, so no queue is called with the
      // group's mutex held.
      ready.swap(notifies);
      for (auto* waiter : waiters) {
        waiter->released = true;
        waiter->blocked.credit();
      }
      waiters.clear();
      cv.notify_all();
    }
    for (auto& [queue, block] : ready) queue->async(std::move(block));
  }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() { state_->leave(); }

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue,
                          std::function<void()> block) {
  if (!queue || !block) return;
  enter();
  queue->async([state = state_, block = std::move(block)]() mutable {
    block();
    // Destroys the block's captures before leaving, so they are gone by the time waiters and
    // notify blocks run.
    block = nullptr;
    state->leave();
  });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue,
                           std::function<void()> block) {
  if (!queue || !block) return;
  {
    std::lock_guard lock(state_->mutex);
    // Test and append share one lock, so the last leave cannot slip between them and strand the
    // block.
    if (state_->count > 0) {
      state_->notifies.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

void DispatchGroup::wait() { state_->waitImpl(nullptr); }

bool DispatchGroup::waitFor(std::chrono::nanoseconds realTimeout) {
  return state_->waitImpl(&realTimeout);
}

}  // namespace platform
