// A timer source: after resume(), the event handler runs on the source's queue
// at the start time and then every interval (awake time). An interval of zero
// or less fires once. Events that fall behind are merged into one. The source
// stays alive while resumed and not cancelled, like the platform's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runtime/Clock.h"

namespace platform {

class DispatchQueue;

class DispatchTimerSource : public std::enable_shared_from_this<DispatchTimerSource> {
 public:
  // Created suspended.
  static std::shared_ptr<DispatchTimerSource> create(std::shared_ptr<DispatchQueue> queue);

  // The first event `startDelay` from now; leeway is ignored.
  void setTimer(TimeInterval startDelay, TimeInterval interval, TimeInterval leeway);
  void setEventHandler(std::function<void()> handler);
  // Starts delivery; a second resume is logged and ignored.
  void resume();
  // No event runs after cancel() returns, except one already running.
  void cancel();
  bool isCancelled() const;

  struct Private {};
  DispatchTimerSource(Private, std::shared_ptr<DispatchQueue> queue);
  ~DispatchTimerSource();

 private:
  void scheduleLocked();
  void onDue(std::uint64_t generation);
  void deliver();

  mutable std::mutex mutex_;
  const std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<const std::function<void()>> handler_;
  std::optional<TimeInterval> nextFire_;  // awake time
  TimeInterval interval_ = 0;
  bool resumed_ = false;
  bool cancelled_ = false;
  bool eventPending_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t entry_ = 0;
};

}  // namespace platform
