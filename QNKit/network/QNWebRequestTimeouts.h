// The timeouts of the web requests of one run loop, kept on one timer.
//
// A request that hears from its server only moves its own deadline, and one
// that starts while others wait only sets the timer again for a deadline
// earlier than the one it waits for. When the timer fires it ends the
// requests whose deadline passed and waits for the earliest of the rest; when
// the last request leaves, the timer leaves the loop, so the loop keeps no
// deadline for nothing. The timer itself is kept and added again for the next
// request: a series of small requests makes no timer each.
//
// Deadlines are in awake time, as the timer's schedule is: a wall clock set
// back while a request waits does not put its timeout off.
//
// Scheduling and firing happen on the loop's thread; a request may be taken
// out from any thread (its last holder may let go of it anywhere).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/runtime/Clock.h"

namespace platform {
class RunLoop;
class Timer;
}  // namespace platform

class QNWebRequest;

class QNWebRequestTimeouts {
 public:
  // The calling thread's run loop's.
  static std::shared_ptr<QNWebRequestTimeouts> forCurrentRunLoop();

  explicit QNWebRequestTimeouts(std::weak_ptr<platform::RunLoop> loop);
  ~QNWebRequestTimeouts();
  QNWebRequestTimeouts(const QNWebRequestTimeouts&) = delete;
  QNWebRequestTimeouts& operator=(const QNWebRequestTimeouts&) = delete;

  // On the loop's thread: the request times out at `deadline` (awake time)
  // unless it is scheduled again or taken out first.
  void schedule(QNWebRequest& request, platform::TimeInterval deadline);
  // Moves the deadline of a request still scheduled; nothing otherwise.
  void reschedule(QNWebRequest& request, platform::TimeInterval deadline);
  // Any thread.
  void remove(QNWebRequest& request);

 private:
  struct Entry {
    QNWebRequest* request;
    platform::TimeInterval deadline;
  };

  std::vector<Entry>::iterator findLocked(const QNWebRequest& request);
  void scheduleLocked(QNWebRequest& request, platform::TimeInterval deadline);
  void dropIfTimerLostLocked();
  // Sets the timer for `deadline` (awake time).
  void armLocked(platform::TimeInterval deadline);
  void fire();

  const std::weak_ptr<platform::RunLoop> loop_;
  std::weak_ptr<QNWebRequestTimeouts> self_;
  // Taken before the timer's and the loop's locks.
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Entry> entries_;
  std::optional<platform::TimeInterval> armedFor_;  // none: the timer is out of the loop
  std::shared_ptr<platform::Timer> timer_;          // kept while valid, in the loop or not
};
