/*
 * Keeps callbacks sorted by deadline and runs them once awake time reaches it, from a detached
 * timer thread on the real clock or from the thread that changes a virtual one. Both paths end in
 * runDueEntries(), which takes due entries out under mutex_ and calls them after releasing it, so
 * a callback may schedule or cancel. Every change to the entries also publishes the earliest
 * deadline to the clock.
 */
#include "platform/runtime/DispatchScheduler.h"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/NoDestructor.h"

namespace platform {

DispatchScheduler& DispatchScheduler::shared() {
  static NoDestructor<DispatchScheduler> scheduler;  // lives as long as the process
  return *scheduler;
}

DispatchScheduler::DispatchScheduler() {
  Clock::addListener([this] {
    {
      std::lock_guard lock(mutex_);
      ++changes_;
      cv_.notify_all();
    }
    if (Clock::isVirtual()) runDueEntries();
  });
}

void DispatchScheduler::publishLocked() {
  Clock::setDeadline(this, entries_.empty()
                               ? std::nullopt
                               : std::optional<TimeInterval>(entries_.begin()->first.first));
}

DispatchScheduler::EntryId DispatchScheduler::schedule(TimeInterval awake,
                                                       std::function<void()> due, bool runIfDue) {
  EntryId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    // The id in the key keeps entries with equal deadlines apart and runs them in the order they
    // were scheduled. Ids start at 1, which leaves 0 free for callers to mean no entry.
    entries_.emplace(std::make_pair(awake, id), std::move(due));
    byId_.emplace(id, awake);
    publishLocked();
    if (!threadStarted_) {
      threadStarted_ = true;
      std::thread([this] { threadMain(); }).detach();
    }
    // The thread waits for the earliest deadline, and with the virtual clock
    // for nothing but a clock change (the clock's listener wakes it): only a
    // new earliest deadline on the real clock changes its wait. Waking it
    // for every entry cost a system call per animation.
    if (entries_.begin()->first.second == id && !Clock::isVirtual()) {
      ++changes_;
      cv_.notify_all();
    }
  }
  if (runIfDue && Clock::isVirtual() && awake <= Clock::awakeTime()) runDueEntries();
  return id;
}

void DispatchScheduler::cancel(EntryId id) {
  // Declared before the lock so that it is destroyed after the unlock. The callable may hold the
  // last reference to a timer source, whose destructor can call cancel() and would deadlock on
  // mutex_.
  std::function<void()> released;
  std::lock_guard lock(mutex_);
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  // byId_ supplies the time half of the key, so no scan is needed. Both maps must change together
  // under mutex_ for this lookup to succeed.
  auto entry = entries_.find({it->second, id});
  released = std::move(entry->second);
  entries_.erase(entry);
  byId_.erase(it);
  publishLocked();
}

void DispatchScheduler::clear() {
  decltype(entries_) released;
  std::lock_guard lock(mutex_);
  released.swap(entries_);
  byId_.clear();
  publishLocked();
}

std::size_t DispatchScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void DispatchScheduler::runDue() {
  if (!Clock::isVirtual()) {
    std::lock_guard lock(mutex_);
    ++changes_;
    cv_.notify_all();
    return;
  }
  runDueEntries();
}

void DispatchScheduler::runDueEntries() {
  TimeInterval now = Clock::awakeTime();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    while (!entries_.empty() && entries_.begin()->first.first <= now) {
      auto node = entries_.extract(entries_.begin());
      byId_.erase(node.key().second);
      due.push_back(std::move(node.mapped()));
    }
    if (due.empty()) return;
    publishLocked();
  }
  for (auto& fn : due) fn();
}

void DispatchScheduler::threadMain() {
  pthread_setname_np(pthread_self(), "dispatch-timers");
  std::unique_lock lock(mutex_);
  for (;;) {
    // Comparing against a remembered count filters out spurious wakeups, and a change made while
    // the lock was free is not lost, because the entries are read afresh on each pass.
    std::uint64_t seen = changes_;
    auto changed = [&] { return changes_ != seen; };
    if (Clock::isVirtual() || entries_.empty()) {
      // Virtual time moves only through the clock, which runs due entries itself.
      cv_.wait(lock, changed);
      continue;
    }
    TimeInterval next = entries_.begin()->first.first;
    TimeInterval wait = next - Clock::awakeTime();
    if (wait > 0) {
      auto until = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(std::min(wait, kDistantFuture)));
      // True means something changed before the deadline, so the earliest entry is worked out
      // again; a timeout falls through to run what is due.
      if (cv_.wait_until(lock, until, changed)) continue;
    }
    lock.unlock();
    runDueEntries();
    lock.lock();
  }
}

}  // namespace platform
