// The timeouts of the web requests of one run loop, kept on one timer.
//
// A request that starts, or hears from its server, only moves its own
// deadline; the timer is set again only for a deadline earlier than the one
// it waits for. A run of short requests, each ending long before its
// deadline, then costs no timer work at all. When the timer fires it ends
// the requests whose deadline passed and waits for the earliest of the rest.
//
// Scheduling and firing happen on the loop's thread; a request may be taken
// out from any thread (its last holder may let go of it anywhere). The
// entries are guarded by `mutex_`; the timer belongs to the loop's thread.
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

  // On the loop's thread: the request times out at `deadline` unless it is
  // scheduled again or taken out first.
  void schedule(QNWebRequest& request, platform::AbsoluteTime deadline);
  // Moves the deadline of a request still scheduled; nothing otherwise.
  void reschedule(QNWebRequest& request, platform::AbsoluteTime deadline);
  // Any thread.
  void remove(QNWebRequest& request);

 private:
  struct Entry {
    QNWebRequest* request;
    platform::AbsoluteTime deadline;
  };

  void scheduleLocked(std::unique_lock<std::mutex>& lock, QNWebRequest& request,
                      platform::AbsoluteTime deadline);
  void dropIfTimerLostLocked();
  // Sets the timer for `date` (loop thread, without the lock).
  void arm(platform::AbsoluteTime date);
  void fire();

  const std::weak_ptr<platform::RunLoop> loop_;
  std::weak_ptr<QNWebRequestTimeouts> self_;
  std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_
  // What the timer waits for; none: no valid timer. Loop thread only.
  std::optional<platform::AbsoluteTime> armedFor_;
  std::shared_ptr<platform::Timer> timer_;
};
