// Run loops: one per thread, made on first use. A run in a mode serves the
// timers, sources and performed blocks of that mode (and of the common modes
// when the mode is one of them), and blocks on a condition variable (or in its
// RunLoopWaiter, when one is installed) when there is nothing to do — it never
// spins.
//
// With the virtual clock a background run loop waits until somebody advances
// time. Counted background work (BackgroundActivity) that runs a background
// loop does not count while the loop sleeps, and counts again from the moment
// it wakes. The main run loop, when it has nothing to do and no background work is
// outstanding, steps virtual time itself to the next pending deadline (or to
// the end of its run), so "run until a date" works on virtual time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/runtime/Clock.h"

namespace platform {

inline constexpr std::string_view kRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline constexpr std::string_view kRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr std::string_view kEventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
inline constexpr std::string_view kModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

class Timer;
class RunLoopSource;
class RunLoopWaiter;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  static RunLoop& current();
  static RunLoop& main();
  static std::shared_ptr<RunLoop> currentShared();
  static std::shared_ptr<RunLoop> mainShared();

  // A timer belongs to one run loop (in any number of modes); the loop holds it
  // until it is invalidated. `mode` may be kRunLoopCommonModes.
  void addTimer(std::shared_ptr<Timer> timer, std::string_view mode);
  bool containsTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) const;
  // Takes the timer out of the mode without invalidating it; out of every
  // mode it sets no deadline and may be added again (setFireDate first).
  void removeTimer(const std::shared_ptr<Timer>& timer, std::string_view mode);

  // From any thread; runs on this loop's thread in the common modes (or the
  // given modes) during the next pass. Blocks run in the order performed.
  void performBlock(std::function<void()> block);
  void performBlock(std::function<void()> block, std::vector<std::string> modes);

  void addSource(std::shared_ptr<RunLoopSource> source, std::string_view mode);
  void removeSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode);
  bool containsSource(const std::shared_ptr<RunLoopSource>& source, std::string_view mode) const;

  enum class RunResult { Finished, Stopped, TimedOut, HandledSource };
  // Runs passes until the timeout (awake time), stop(), the mode running empty
  // (Finished, also at once), or — with returnAfterSourceHandled — a pass that
  // ran a source or a performed block. Timers do not end a run.
  RunResult runInMode(std::string_view mode, TimeInterval seconds, bool returnAfterSourceHandled);
  // One run until a source was handled or the date passed; false (at once)
  // when the mode has nothing in it.
  bool runModeBeforeDate(std::string_view mode, AbsoluteTime limitDate);
  // Repeated runs in the default mode until the date (stop() ends only the
  // current run); returns at once when the default mode has nothing in it.
  void runUntilDate(AbsoluteTime limitDate);
  // Runs the default mode until stop() or until it has nothing in it.
  void run();
  // From any thread: ends the innermost run; when none is running, the next
  // run ends at once.
  void stop();
  // The mode of the innermost run; empty when not running.
  std::string currentMode() const;
  void wakeUp();
  bool isMain() const { return isMain_; }

  // The waiter the loop blocks in from now on, in place of its condition
  // variable (see RunLoopWaiter); a loop has one at most. False, changing
  // nothing, when it has one already.
  bool installWaiter(std::shared_ptr<RunLoopWaiter> waiter);
  bool hasWaiter() const;

  // One pass in `mode` without waiting and without moving time: runs the
  // performed blocks, signalled sources and due timers. True if anything ran.
  bool runPendingWork(std::string_view mode);
  // Waits (real time) until this loop has work ready in `mode`, wakeUp() is
  // called, or — on the main loop — background work runs out. False on timeout.
  bool waitForWork(std::string_view mode, std::chrono::nanoseconds realTimeout);
  // Test reset: drops performed blocks, invalidates timers, removes sources,
  // clears a pending stop.
  void discardAll();

  // Binding to threads (used by Thread and platform::initialize()).
  struct Private {};
  RunLoop(Private, bool isMain);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  static std::shared_ptr<RunLoop> createForThread();
  static void adoptForCurrentThread(std::shared_ptr<RunLoop> loop);
  // The owning thread ended: pending blocks are dropped, timers invalidated,
  // later performs dropped.
  void threadFinished();
  bool isFinished() const;

 private:
  friend class Timer;
  friend class RunLoopSource;

  struct PendingBlock {
    std::function<void()> fn;
    std::vector<std::string> modes;  // empty: the common modes
    bool counted = false;
  };
  struct ModeItems {
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<std::shared_ptr<RunLoopSource>> sources;
    // Every timer and source above, so that adding one (which must not add
    // it twice) costs the same however many a mode holds.
    std::unordered_set<const void*> members;
  };

  // A mode looked up once for a whole run, not by name at every pass: its
  // name (the key in modes_, kept until the thread ends), its items and, for
  // one of the common modes, the common set's.
  struct ModeRef {
    const std::string* name = nullptr;
    ModeItems* own = nullptr;
    ModeItems* common = nullptr;
    bool isCommon = false;
  };

  void enqueue(PendingBlock block);
  bool isCommonMode(std::string_view mode) const;
  // Adds the mode's entry (and the common set's) when missing.
  ModeRef internLocked(std::string_view mode);
  bool blockEligible(const PendingBlock& block, const ModeRef& mode) const;
  template <typename F>
  void forEachItems(const ModeRef& mode, F&& f) const;
  bool modeIsEmptyLocked(const ModeRef& mode) const;
  bool hasReadyWorkLocked(const ModeRef& mode, TimeInterval now) const;
  bool hasDueTimerLocked(const ModeRef& mode, TimeInterval now) const;
  TimeInterval earliestTimerLocked(const ModeRef& mode) const;

  bool pass(const ModeRef& mode, bool* handledSource);
  bool doBlocks(const ModeRef& mode);
  bool doSources(const ModeRef& mode);
  bool doTimers(const ModeRef& mode);
  void endTimerBusyLocked();
  // Blocks until wakePending_ (or the real-time deadline), in the waiter if
  // there is one.
  void blockLocked(std::unique_lock<std::mutex>& lock,
                   std::optional<std::chrono::steady_clock::time_point> deadline);
  void wakeBlockedLocked();
  // After a change of timers or sources: wakes the loop only if it is blocked.
  void wakeIfBlocked();
  void wakeIfBlockedLocked();
  // A new loop that wakes on every change of the clock.
  static std::shared_ptr<RunLoop> createListening(bool isMain);
  void onClockChanged();

  // Whether the timer or source is in the mode.
  bool contains(const void* item, std::string_view mode) const;
  template <typename T>
  void detach(std::vector<std::shared_ptr<T>> ModeItems::*list, const T* item);
  template <typename T>
  void addOnce(std::vector<std::shared_ptr<T>> ModeItems::*list, std::shared_ptr<T> item,
               std::string_view mode);
  void detachTimer(const Timer* timer);
  void detachSource(const RunLoopSource* source);

  const bool isMain_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PendingBlock> blocks_;
  std::map<std::string, ModeItems, std::less<>> modes_;
  std::vector<ModeRef> modeStack_;
  std::vector<std::shared_ptr<RunLoopSource>> readySources_;  // storage kept between passes
  static constexpr std::size_t kSpareMembers = 4;
  std::vector<std::unordered_set<const void*>::node_type> spareMembers_;
  bool stopRequested_ = false;
  bool wakePending_ = false;
  bool waiting_ = false;
  bool waitingInWaiter_ = false;
  std::shared_ptr<RunLoopWaiter> waiter_;
  bool timerBusy_ = false;
  bool finished_ = false;
  Clock::ListenerToken clockListener_ = 0;
};

}  // namespace platform
