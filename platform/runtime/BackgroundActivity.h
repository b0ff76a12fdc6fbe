// A process-wide count of outstanding background work: blocks queued or
// running on non-main dispatch queues, blocks and signalled sources waiting on
// non-main run loops, due timers a background run loop has yet to fire. Test
// support waits for it to reach zero ("idle") before it moves virtual time.
#pragma once

#include <chrono>

namespace platform {

class BackgroundActivity {
 public:
  static void begin(long n = 1);
  static void end(long n = 1);
  static long outstanding();
  static bool isIdle() { return outstanding() == 0; }
  // Blocks the caller (real time) until idle; false on timeout.
  static bool waitUntilIdle(std::chrono::nanoseconds realTimeout);

  // Marks the calling thread as running one counted unit of work; the unit
  // ends (end()) when the scope closes.
  class WorkScope {
   public:
    WorkScope();
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
  };

  // One thread blocked in a platform wait (semaphore, group, sync on a busy
  // queue, waiting perform). While blocked, the counted work it was running
  // does not count as busy, and a pool worker lets the pool start another
  // thread. The thread that wakes it calls credit() first, so the work counts
  // again before the waiter can run: "idle" is never seen in between.
  //
  // block() and credit() are called under the lock of the wait's primitive.
  class BlockedWaiter {
   public:
    BlockedWaiter() = default;
    ~BlockedWaiter();
    BlockedWaiter(const BlockedWaiter&) = delete;
    BlockedWaiter& operator=(const BlockedWaiter&) = delete;

    void block();
    void credit();

   private:
    int units_ = 0;
    bool blocked_ = false;
    bool poolWorker_ = false;
    bool credited_ = false;
  };

  // Whether a waiter on the main run loop wants a wake-up when idle is reached.
  static void setMainWaitsForIdle(bool waits);
};

}  // namespace platform
