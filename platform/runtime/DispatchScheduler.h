// Deadlines on awake time for dispatch `after` and timer sources. With the
// real clock a thread of its own waits for the earliest one; with the virtual
// clock due entries run on the thread that moves the clock, before it returns,
// so their work is queued (and counted) by the time the clock call ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/runtime/Clock.h"

namespace platform {

template <typename>
class NoDestructor;

class DispatchScheduler {
 public:
  using EntryId = std::uint64_t;

  static DispatchScheduler& shared();

  // `due` runs once awake time reaches `awake`; it should only queue work.
  // With the virtual clock an entry already due runs before schedule()
  // returns, unless `runIfDue` is false (the caller then calls runDue()).
  EntryId schedule(TimeInterval awake, std::function<void()> due, bool runIfDue = true);
  // Runs the entries that are due (virtual clock; the real clock's thread
  // does it by itself).
  void runDue();
  void cancel(EntryId id);
  // Drops every pending entry (test reset).
  void clear();
  std::size_t pendingCount() const;

 private:
  template <typename>
  friend class NoDestructor;
  DispatchScheduler();
  void runDueEntries();
  void publishLocked();
  void threadMain();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::pair<TimeInterval, EntryId>, std::function<void()>> entries_;
  std::map<EntryId, TimeInterval> byId_;
  EntryId nextId_ = 1;
  bool threadStarted_ = false;
  std::uint64_t changes_ = 0;
};

}  // namespace platform
