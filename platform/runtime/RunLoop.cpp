/*
 * Serves performed blocks, signalled sources and due timers on the thread that owns the loop, and
 * sleeps between passes. Other threads change the queues and flags under mutex_, then wake the
 * loop through wakePending_ and either the condition variable or the installed waiter. runInMode
 * looks its mode up once, then repeats pass(), tests its end conditions and blocks, while user
 * callbacks run with the mutex released. Pending work on a background loop is also counted in
 * BackgroundActivity, which the main loop consults before it moves virtual time forward.
 */
#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/RunLoopWaiter.h"
#include "platform/runtime/Timer.h"

namespace platform {
namespace {

// Stands for "no deadline": std::min picks a finite time over it, and subtracting the current time
// leaves it infinite, which runInMode turns into a wait without a timeout.
constexpr TimeInterval kForever = std::numeric_limits<double>::infinity();

// The destructor runs when the thread ends, so the loop drops its work even if other threads still
// hold a shared_ptr to it. The main loop outlives its thread's holder and is left alone.
struct LoopHolder {
  std::shared_ptr<RunLoop> loop;
  ~LoopHolder() {
    if (loop && !loop->isMain()) loop->threadFinished();
  }
};
thread_local LoopHolder tLoop;

// Needs a finite value, since an infinite one has no integer representation in the cast. A reading
// of 2.5 gives the point 2.5 seconds after the steady clock's epoch.
std::chrono::steady_clock::time_point realTimeFor(TimeInterval awake) {
  // Real awake time is the steady clock's reading.
  auto since = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(awake));
  return std::chrono::steady_clock::time_point(since);
}

}  // namespace

RunLoop::RunLoop(Private, bool isMain) : isMain_(isMain) {}

// Gives back what the loop still holds elsewhere: its clock listener, the deadlines of timers left
// in a mode, and the counts begun for blocks that never ran and for a due timer.
RunLoop::~RunLoop() {
  Clock::removeListener(clockListener_);
  for (auto& [name, items] : modes_) {
    for (auto& timer : items.timers) Clock::setDeadline(timer.get(), std::nullopt);
  }
  long counted = 0;
  for (auto& block : blocks_) counted += block.counted ? 1 : 0;
  if (counted) BackgroundActivity::end(counted);
  if (timerBusy_) BackgroundActivity::end();
}

std::shared_ptr<RunLoop> RunLoop::createListening(bool isMain) {
  auto loop = std::make_shared<RunLoop>(Private{}, isMain);
  // A strong reference in the listener would keep the loop alive for as long as the clock knows
  // the listener. Locking the weak one also holds the loop for the length of the callback.
  std::weak_ptr<RunLoop> weak = loop;
  loop->clockListener_ = Clock::addListener([weak] {
    if (auto l = weak.lock()) l->onClockChanged();
  });
  return loop;
}

std::shared_ptr<RunLoop> RunLoop::createForThread() { return createListening(false); }

std::shared_ptr<RunLoop> RunLoop::mainShared() {
  // The local static makes the first call thread-safe, and NoDestructor keeps the loop usable
  // while other statics are being destroyed.
  static NoDestructor<std::shared_ptr<RunLoop>> loop(createListening(true));
  return *loop;
}

RunLoop& RunLoop::main() { return *mainShared(); }

// Replacing an earlier loop just releases this thread's reference to it; threadFinished is not
// called on it, because the holder itself is not destroyed.
void RunLoop::adoptForCurrentThread(std::shared_ptr<RunLoop> loop) { tLoop.loop = std::move(loop); }

std::shared_ptr<RunLoop> RunLoop::currentShared() {
  if (!tLoop.loop) tLoop.loop = isMainThread() ? mainShared() : createForThread();
  return tLoop.loop;
}

RunLoop& RunLoop::current() {
  // Skips copying the shared_ptr on later calls. The reference is good while this thread's holder
  // keeps the loop.
  if (!tLoop.loop) currentShared();
  return *tLoop.loop;
}

// ---- Modes ----------------------------------------------------------------

bool RunLoop::isCommonMode(std::string_view mode) const {
  // The common set counts as one of its own members, so a run in kRunLoopCommonModes also serves
  // blocks queued without modes.
  if (mode == kRunLoopDefaultMode || mode == kRunLoopCommonModes) return true;
  // The main loop's common modes also hold event tracking and modal panels.
  return isMain_ && (mode == kEventTrackingRunLoopMode || mode == kModalPanelRunLoopMode);
}

// The returned pointers stay valid while further modes are added, because std::map does not move
// its nodes. Clearing modes_ in threadFinished is what ends their life.
RunLoop::ModeRef RunLoop::internLocked(std::string_view mode) {
  auto entry = [this](std::string_view name) {
    auto it = modes_.find(name);
    if (it == modes_.end()) it = modes_.emplace(std::string(name), ModeItems{}).first;
    return it;
  };
  auto it = entry(mode);
  ModeRef ref{&it->first, &it->second, nullptr, isCommonMode(mode)};
  // For kRunLoopCommonModes itself `common` stays null, since `own` is already that set and its
  // items would be visited twice.
  if (ref.isCommon && mode != kRunLoopCommonModes) ref.common = &entry(kRunLoopCommonModes)->second;
  return ref;
}

// A block queued for kRunLoopCommonModes runs in the default mode, but one queued for the default
// mode does not run while the loop is in kRunLoopCommonModes.
bool RunLoop::blockEligible(const PendingBlock& block, const ModeRef& mode) const {
  if (block.modes.empty()) return mode.isCommon;
  for (auto& m : block.modes) {
    if (m == *mode.name || (mode.isCommon && m == kRunLoopCommonModes)) return true;
  }
  return false;
}

template <typename F>
void RunLoop::forEachItems(const ModeRef& mode, F&& f) const {
  // Visits the mode's own items before the common ones. An item added to both is seen twice, so
  // doSources and doTimers drop duplicates themselves.
  f(*mode.own);
  if (mode.common) f(*mode.common);
}

bool RunLoop::modeIsEmptyLocked(const ModeRef& mode) const {
  // The main queue is a source of the main loop's common modes.
  if (isMain_ && mode.isCommon) return false;
  bool empty = true;
  forEachItems(mode, [&](const ModeItems& items) {
    if (!items.timers.empty() || !items.sources.empty()) empty = false;
  });
  if (!empty) return false;
  // A block waiting for this mode keeps a run from ending as Finished even with no timer or source
  // present.
  return std::none_of(blocks_.begin(), blocks_.end(),
                      [&](const PendingBlock& b) { return blockEligible(b, mode); });
}

bool RunLoop::hasDueTimerLocked(const ModeRef& mode, TimeInterval now) const {
  bool due = false;
  forEachItems(mode, [&](const ModeItems& items) {
    for (auto& t : items.timers) due = due || t->isDue(now);
  });
  return due;
}

// Takes each source's mutex while mutex_ is held, so code holding a source's mutex must not call
// into the loop. wakePending_ is not looked at here; callers test it separately.
bool RunLoop::hasReadyWorkLocked(const ModeRef& mode, TimeInterval now) const {
  if (std::any_of(blocks_.begin(), blocks_.end(),
                  [&](const PendingBlock& b) { return blockEligible(b, mode); })) {
    return true;
  }
  bool ready = false;
  forEachItems(mode, [&](const ModeItems& items) {
    for (auto& s : items.sources) ready = ready || s->isSignalled();
  });
  return ready || hasDueTimerLocked(mode, now);
}

// Gives kForever when the mode holds no timers.
TimeInterval RunLoop::earliestTimerLocked(const ModeRef& mode) const {
  TimeInterval earliest = kForever;
  forEachItems(mode, [&](const ModeItems& items) {
    for (auto& t : items.timers) earliest = std::min(earliest, t->awakeFireTime());
  });
  return earliest;
}

// ---- Timers and sources -----------------------------------------------------

void RunLoop::addTimer(std::shared_ptr<Timer> timer, std::string_view mode) {
  if (!timer || mode.empty()) return;
  // shared_from_this requires a loop owned by a shared_ptr, which createListening provides. The
  // timer is bound before it is listed, so one bound to another loop never enters a mode here.
  if (!timer->attach(shared_from_this())) {
    log("RunLoop::addTimer: the timer belongs to another run loop or is invalid; not added");
    return;
  }
  {
    std::lock_guard lock(timer->mutex_);
    timer->publishDeadlineLocked();
  }
  addOnce(&ModeItems::timers, std::move(timer), mode);
}

bool RunLoop::containsTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) const {
  return contains(timer.get(), mode);
}

void RunLoop::removeTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) {
  if (!timer) return;
  std::shared_ptr<Timer> released;  // destroyed without the lock
  bool stillAdded = false;
  {
    std::lock_guard lock(mutex_);
    auto it = modes_.find(mode);
    // An unknown mode yields an empty node handle, which tests false just as a timer missing from
    // the mode does.
    auto node = it == modes_.end() ? decltype(ModeItems::members)::node_type()
                                   : it->second.members.extract(timer.get());
    if (node) {
      // Kept for the next timer or source added: one that comes and goes
      // with every small request then costs no allocation.
      if (spareMembers_.size() < kSpareMembers) spareMembers_.push_back(std::move(node));
      auto& timers = it->second.timers;
      // The search needs no end check, because `members` holds exactly the pointers in the two
      // lists.
      auto found = std::find(timers.begin(), timers.end(), timer);
      released = std::move(*found);
      timers.erase(found);
    }
    // The timer's tie to the loop is cut when its last mode goes. One added to the default and the
    // tracking mode stays attached after removal from the first.
    for (auto& [name, items] : modes_)
      stillAdded = stillAdded || items.members.contains(timer.get());
  }
  if (released && !stillAdded) released->detach(this);
}

void RunLoop::detachTimer(const Timer* timer) { detach(&ModeItems::timers, timer); }

// Looks in the named mode alone: an item added to kRunLoopCommonModes is not reported for the
// default mode.
bool RunLoop::contains(const void* item, std::string_view mode) const {
  std::lock_guard lock(mutex_);
  auto it = modes_.find(mode);
  return it != modes_.end() && it->second.members.contains(item);
}

template <typename T>
void RunLoop::detach(std::vector<std::shared_ptr<T>> ModeItems::*list, const T* item) {
  // Declared before the lock, so it is destroyed after the unlock; a destructor that calls back
  // into the loop then finds mutex_ free.
  std::vector<std::shared_ptr<T>> released;  // destroyed without the lock
  std::lock_guard lock(mutex_);
  for (auto& [name, items] : modes_) {
    if (!items.members.erase(item)) continue;
    std::erase_if(items.*list, [&](std::shared_ptr<T>& entry) {
      if (entry.get() != item) return false;
      released.push_back(std::move(entry));
      return true;
    });
  }
}

template <typename T>
void RunLoop::addOnce(std::vector<std::shared_ptr<T>> ModeItems::*list, std::shared_ptr<T> item,
                      std::string_view mode) {
  std::lock_guard lock(mutex_);
  ModeItems& items = *internLocked(mode).own;
  bool inserted = false;
  if (!spareMembers_.empty()) {
    auto node = std::move(spareMembers_.back());
    spareMembers_.pop_back();
    // A node handle's value may be rewritten while it is outside a set, which lets the old
    // allocation serve a new item.
    node.value() = item.get();
    auto result = items.members.insert(std::move(node));
    inserted = result.inserted;
    // A duplicate insert hands the node back, so it returns to the spares.
    if (!inserted) spareMembers_.push_back(std::move(result.node));
  } else {
    inserted = items.members.insert(item.get()).second;
  }
  if (inserted) (items.*list).push_back(std::move(item));
  // Runs for a duplicate as well, so adding an item again makes a blocked loop recompute its wake
  // time.
  wakeIfBlockedLocked();
}

void RunLoop::addSource(std::shared_ptr<RunLoopSource> source, std::string_view mode) {
  if (!source || mode.empty()) return;
  if (!source->attach(shared_from_this())) {
    log("RunLoop::addSource: the source belongs to another run loop or is invalid; not added");
    return;
  }
  addOnce(&ModeItems::sources, std::move(source), mode);
}

// A null source matches nothing, as addSource never stores one. Detaching waits until no mode
// holds the source and the loop's lock is released.
void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode) {
  bool stillAdded = false;
  std::shared_ptr<RunLoopSource> released;
  {
    std::lock_guard lock(mutex_);
    if (auto it = modes_.find(mode); it != modes_.end()) {
      auto& sources = it->second.sources;
      if (it->second.members.erase(source.get())) {
        auto s = std::find(sources.begin(), sources.end(), source);
        released = std::move(*s);
        sources.erase(s);
      }
    }
    for (auto& [name, items] : modes_)
      stillAdded = stillAdded || items.members.contains(source.get());
  }
  if (released && !stillAdded) released->detach();
}

bool RunLoop::containsSource(const std::shared_ptr<RunLoopSource>& source,
                             std::string_view mode) const {
  return contains(source.get(), mode);
}

void RunLoop::detachSource(const RunLoopSource* source) { detach(&ModeItems::sources, source); }

// ---- Performed blocks -------------------------------------------------------

void RunLoop::performBlock(std::function<void()> block) {
  enqueue(PendingBlock{std::move(block), {}, false});
}

void RunLoop::performBlock(std::function<void()> block, std::vector<std::string> modes) {
  // enqueue takes an empty list to mean the common modes, so passing this one on would run the
  // block there.
  if (modes.empty()) return;  // no mode would ever run it
  enqueue(PendingBlock{std::move(block), std::move(modes), false});
}

void RunLoop::enqueue(PendingBlock block) {
  if (!block.fn) return;
  std::unique_lock lock(mutex_);
  // threadFinished sets the flag under the same mutex, so a block is either queued in time for
  // discardAll to drop it or refused here.
  if (finished_) {
    lock.unlock();
    log("RunLoop::performBlock: the run loop's thread has finished; the block is dropped");
    return;
  }
  block.counted = !isMain_;
  // Counted before the block becomes visible in the queue, so there is no moment when it is
  // pending but uncounted.
  if (block.counted) BackgroundActivity::begin();
  blocks_.push_back(std::move(block));
  wakePending_ = true;
  wakeBlockedLocked();
}

bool RunLoop::doBlocks(const ModeRef& mode) {
  bool ran = false;
  std::unique_lock lock(mutex_);
  // Only the blocks queued before this pass; later ones wait for the next.
  std::size_t budget = blocks_.size();
  std::size_t i = 0;
  // With A, B, C queued and B not eligible, the budget is 3: A runs, B is stepped over, C runs,
  // and a block A queued waits. The size test is needed too, since a nested run inside a block can
  // shrink the queue.
  while (budget-- > 0 && i < blocks_.size()) {
    if (!blockEligible(blocks_[i], mode)) {
      ++i;
      continue;
    }
    auto fn = std::move(blocks_[i].fn);
    bool counted = blocks_[i].counted;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
    lock.unlock();
    {
      std::optional<BackgroundActivity::WorkScope> scope;
      if (counted) scope.emplace();
      fn();
      // Destroys the captured objects while the work scope is open and the mutex is free, as their
      // destructors may run code of their own.
      fn = nullptr;
    }
    ran = true;
    lock.lock();
  }
  return ran;
}

bool RunLoop::doSources(const ModeRef& mode) {
  std::vector<std::shared_ptr<RunLoopSource>> ready;
  {
    std::lock_guard lock(mutex_);
    // The list's storage serves every pass; a nested run makes its own.
    ready.swap(readySources_);
    forEachItems(mode, [&](const ModeItems& items) {
      for (auto& s : items.sources) {
        if (s->isSignalled() && std::find(ready.begin(), ready.end(), s) == ready.end()) {
          ready.push_back(s);
        }
      }
    });
  }
  bool ran = false;
  // The strong references keep a source alive even if its callback removes it from the loop.
  for (auto& source : ready) {
    bool counted = false;
    // Asked again because an earlier callback may have invalidated this source or a nested run may
    // have served it. The signal is cleared before perform_, so one raised during the callback
    // survives for the next pass.
    if (!source->takeSignal(&counted)) continue;
    std::optional<BackgroundActivity::WorkScope> scope;
    if (counted) scope.emplace();
    source->perform_();
    ran = true;
  }
  // Releases the sources before the lock is taken; clear() keeps the vector's capacity for reuse.
  ready.clear();
  std::lock_guard lock(mutex_);
  if (readySources_.capacity() < ready.capacity()) readySources_.swap(ready);
  return ran;
}

bool RunLoop::doTimers(const ModeRef& mode) {
  TimeInterval now = Clock::awakeTime();
  std::vector<std::shared_ptr<Timer>> due;
  {
    std::lock_guard lock(mutex_);
    forEachItems(mode, [&](const ModeItems& items) {
      for (auto& t : items.timers) {
        if (t->isDue(now) && std::find(due.begin(), due.end(), t) == due.end()) due.push_back(t);
      }
    });
  }
  // Earlier fire times go first and equal ones keep list order: 3.0, 1.0, 3.0 become 1.0 and then
  // the two 3.0 timers as they were found.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->awakeFireTime() < b->awakeFireTime();
  });
  for (auto& timer : due) timer->fireFromLoop(now);
  return !due.empty();
}

// The flag pairs one end with the begin in onClockChanged, so calling this when nothing is counted
// does nothing.
void RunLoop::endTimerBusyLocked() {
  if (timerBusy_) {
    timerBusy_ = false;
    BackgroundActivity::end();
  }
}

bool RunLoop::pass(const ModeRef& mode, bool* handledSource) {
  bool handled = doBlocks(mode);
  // doSources stands on the left so that it runs even when a block was handled. Timers stay out of
  // `handled`, which is why they do not end a run.
  handled = doSources(mode) || handled;
  bool fired = doTimers(mode);
  if (handledSource) *handledSource = handled;
  std::lock_guard lock(mutex_);
  // A timer that came due after doTimers keeps the loop counted as busy.
  if (timerBusy_ && !hasDueTimerLocked(mode, Clock::awakeTime())) endTimerBusyLocked();
  return handled || fired;
}

// ---- Running ----------------------------------------------------------------

RunLoop::RunResult RunLoop::runInMode(std::string_view mode, TimeInterval seconds,
                                      bool returnAfterSourceHandled) {
  ModeRef modeName;
  {
    std::lock_guard lock(mutex_);
    // Consumes a stop made while nothing was running, before any work is done.
    if (stopRequested_) {
      stopRequested_ = false;
      return RunResult::Stopped;
    }
    modeName = internLocked(mode);
    if (modeIsEmptyLocked(modeName)) return RunResult::Finished;
    modeStack_.push_back(modeName);
  }
  // With the awake clock at 100, 5 seconds give 105, while a negative timeout gives 100: one pass
  // and then TimedOut.
  TimeInterval deadline =
      seconds >= kDistantFuture ? kForever : Clock::awakeTime() + std::max(0.0, seconds);
  RunResult result;
  for (;;) {
    bool handled = false;
    pass(modeName, &handled);
    std::unique_lock lock(mutex_);
    // Tested before the stop flag and without clearing it, so a stop that arrives in the same pass
    // ends the next run or, when nested, the enclosing one.
    if (handled && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    if (stopRequested_) {
      stopRequested_ = false;
      result = RunResult::Stopped;
      break;
    }
    if (modeIsEmptyLocked(modeName)) {
      result = RunResult::Finished;
      break;
    }
    TimeInterval now = Clock::awakeTime();
    // Comes before the test for ready work, so a source that keeps signalling itself cannot hold
    // the run past its deadline.
    if (now >= deadline) {
      result = RunResult::TimedOut;
      break;
    }
    // Tested under the lock that is then held up to the wait, so a wake-up sent during the pass
    // leads to another pass and is not slept through.
    if (wakePending_ || hasReadyWorkLocked(modeName, now)) {
      wakePending_ = false;
      continue;
    }
    if (Clock::isVirtual()) {
      if (isMain_) {
        // Woken whenever background work runs out, to look for new deadlines.
        BackgroundActivity::setMainWaitsForIdle(true);
        if (BackgroundActivity::isIdle()) {
          // Nothing anywhere can make progress before the next deadline.
          TimeInterval target =
              std::min(deadline, Clock::nextDeadlineAfter(now).value_or(kForever));
          // At 10 with a deadline of 60 and a next clock deadline of 25, time moves to 25; without
          // that clock deadline it moves to 60. If neither is finite the loop blocks.
          if (target < kForever) {
            BackgroundActivity::setMainWaitsForIdle(false);
            // The clock's listeners include onClockChanged, which locks mutex_, so the lock is let
            // go before time moves.
            lock.unlock();
            Clock::advanceAwakeTo(target);
            continue;
          }
        }
      }
      endTimerBusyLocked();
      // A virtual deadline has no matching real time, so this wait has no timeout and relies on a
      // wake-up, such as the one from onClockChanged.
      blockLocked(lock, std::nullopt);
    } else {
      endTimerBusyLocked();
      // At 10 with a deadline of 40 and a timer at 12.5, the loop sleeps until the steady clock
      // reads 12.5.
      TimeInterval wakeAt = std::min(deadline, earliestTimerLocked(modeName));
      blockLocked(
          lock, wakeAt - now < kDistantFuture ? std::optional(realTimeFor(wakeAt)) : std::nullopt);
    }
    wakePending_ = false;
    if (isMain_) BackgroundActivity::setMainWaitsForIdle(false);
  }
  modeStack_.pop_back();
  endTimerBusyLocked();
  return result;
}

void RunLoop::blockLocked(std::unique_lock<std::mutex>& lock,
                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Counted work that turns a background loop (a job waiting on its
  // request) does not count while the loop sleeps, and counts again as soon
  // as it wakes, before it handles what woke it: had it stopped counting for
  // the whole run, the work would be uncounted from the moment the source that
  // woke it was handled until the run returned, and "idle" could be seen
  // while the work goes on.
  std::optional<BackgroundActivity::BlockedWaiter> asleep;
  if (!isMain_) {
    asleep.emplace();
    asleep->block();
  }
  waiting_ = true;
  if (waiter_) {
    // The waiter may return early; the caller's next pass looks again.
    auto waiter = waiter_;
    // Set before the lock is released, so that a wake-up from then on goes to interrupt() and not
    // to a condition variable nobody waits on.
    waitingInWaiter_ = true;
    if (!wakePending_) {
      lock.unlock();
      waiter->wait(deadline);
      lock.lock();
    }
    waitingInWaiter_ = false;
  } else if (deadline) {
    // The predicate absorbs spurious wake-ups and returns at once if a wake-up was already
    // pending.
    cv_.wait_until(lock, *deadline, [&] { return wakePending_; });
  } else {
    cv_.wait(lock, [&] { return wakePending_; });
  }
  waiting_ = false;
}

// Callers set wakePending_ first, because the condition variable's predicate would otherwise send
// the loop back to sleep.
void RunLoop::wakeBlockedLocked() {
  if (!waiting_) return;
  // Tests where the loop sleeps now, not whether a waiter is installed: waitForWork uses the
  // condition variable even when there is one.
  if (waitingInWaiter_) {
    waiter_->interrupt();
  } else {
    cv_.notify_all();
  }
}

bool RunLoop::installWaiter(std::shared_ptr<RunLoopWaiter> waiter) {
  std::lock_guard lock(mutex_);
  if (waiter_ || !waiter) return false;
  waiter_ = std::move(waiter);
  return true;
}

bool RunLoop::hasWaiter() const {
  std::lock_guard lock(mutex_);
  return waiter_ != nullptr;
}

bool RunLoop::runModeBeforeDate(std::string_view mode, AbsoluteTime limitDate) {
  // A date already past gives a negative timeout, which still allows one pass. A stopped run
  // returns true, so runUntilDate carries on after it.
  auto result = runInMode(mode, limitDate - Clock::now(), true);
  return result != RunResult::Finished;
}

void RunLoop::runUntilDate(AbsoluteTime limitDate) {
  while (Clock::now() < limitDate) {
    if (!runModeBeforeDate(kRunLoopDefaultMode, limitDate)) return;
  }
}

void RunLoop::run() {
  for (;;) {
    auto result = runInMode(kRunLoopDefaultMode, kDistantFuture, false);
    if (result == RunResult::Stopped || result == RunResult::Finished) return;
  }
}

// A blocked loop makes one more pass after waking before it looks at the flag.
void RunLoop::stop() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  wakePending_ = true;
  wakeBlockedLocked();
}

std::string RunLoop::currentMode() const {
  std::lock_guard lock(mutex_);
  return modeStack_.empty() ? std::string() : *modeStack_.back().name;
}

void RunLoop::wakeUp() {
  std::lock_guard lock(mutex_);
  // Set even when the loop is not blocked, so a run in progress makes another pass before it
  // sleeps.
  wakePending_ = true;
  wakeBlockedLocked();
}

void RunLoop::wakeIfBlocked() {
  std::lock_guard lock(mutex_);
  wakeIfBlockedLocked();
}

void RunLoop::wakeIfBlockedLocked() {
  // A loop that is not blocked looks at its timers and sources again, under
  // this lock, before it blocks: only a blocked one needs the wake-up.
  if (!waiting_) return;
  wakePending_ = true;
  wakeBlockedLocked();
}

void RunLoop::onClockChanged() {
  std::lock_guard lock(mutex_);
  // A background loop in a run with a timer now due is busy until it has
  // fired it, so test support does not see "idle" in between.
  if (!isMain_ && !timerBusy_ && !modeStack_.empty() &&
      hasDueTimerLocked(modeStack_.back(), Clock::awakeTime())) {
    timerBusy_ = true;
    BackgroundActivity::begin();
  }
  wakePending_ = true;
  wakeBlockedLocked();
}

// The mode is pushed so that currentMode() and onClockChanged see it during the pass. A pending
// stop is neither obeyed nor cleared.
bool RunLoop::runPendingWork(std::string_view mode) {
  ModeRef ref;
  {
    std::lock_guard lock(mutex_);
    ref = internLocked(mode);
    modeStack_.push_back(ref);
  }
  bool ran = pass(ref, nullptr);
  std::lock_guard lock(mutex_);
  modeStack_.pop_back();
  return ran;
}

bool RunLoop::waitForWork(std::string_view mode, std::chrono::nanoseconds realTimeout) {
  std::unique_lock lock(mutex_);
  const ModeRef ref = internLocked(mode);
  if (isMain_) BackgroundActivity::setMainWaitsForIdle(true);
  auto ready = [&] {
    // On the main loop this holds at once if background work is already idle, so a true result
    // does not promise work in the mode.
    return wakePending_ || (isMain_ && BackgroundActivity::isIdle()) ||
           hasReadyWorkLocked(ref, Clock::awakeTime());
  };
  waiting_ = true;
  bool woke = cv_.wait_for(lock, realTimeout, ready);
  waiting_ = false;
  wakePending_ = false;
  if (isMain_) BackgroundActivity::setMainWaitsForIdle(false);
  return woke;
}

void RunLoop::discardAll() {
  std::deque<PendingBlock> blocks;
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<std::shared_ptr<RunLoopSource>> sources;
  {
    std::lock_guard lock(mutex_);
    // Everything is taken out under the lock and handled after it, since detachSource locks mutex_
    // again and the mutex is not recursive.
    blocks.swap(blocks_);
    for (auto& [name, items] : modes_) {
      for (auto& t : items.timers) timers.push_back(t);
      for (auto& s : items.sources) sources.push_back(s);
    }
    stopRequested_ = false;
    wakePending_ = false;
  }
  long counted = 0;
  for (auto& block : blocks) counted += block.counted ? 1 : 0;
  if (counted) BackgroundActivity::end(counted);
  for (auto& t : timers) t->invalidate();
  for (auto& s : sources) {
    // The source loses its loop and its count but stays valid, so it can be added again.
    s->detach();
    detachSource(s.get());
  }
}

void RunLoop::threadFinished() {
  {
    std::lock_guard lock(mutex_);
    // Set before the queue is emptied, so no block can slip in after discardAll.
    finished_ = true;
  }
  discardAll();
  std::lock_guard lock(mutex_);
  // Invalidates the pointers in any ModeRef, so no run may still be using this loop.
  modes_.clear();
}

bool RunLoop::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace platform
