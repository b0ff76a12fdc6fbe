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

  // Wraps a blocking wait (semaphore, group, sync on a busy queue): counted
  // work that waits does not count as busy, and a pool worker that waits lets
  // the pool start another thread.
  class BlockingScope {
   public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

   private:
    int released_;
    bool poolWorker_;
  };

  // Whether a waiter on the main run loop wants a wake-up when idle is reached.
  static void setMainWaitsForIdle(bool waits);
};

}  // namespace platform
