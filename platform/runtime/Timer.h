// Run-loop timers. A timer's schedule runs on awake time, so it fires late
// after the machine slept; fireDate() answers the wall-clock equivalent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"

namespace platform {

class RunLoop;

class Timer : public Object {
 public:
  using Action = std::function<void(const std::shared_ptr<Timer>&)>;

  // First fire `interval` seconds from now. A repeating timer's interval is at
  // least 0.1 ms.
  static std::shared_ptr<Timer> create(TimeInterval interval, bool repeats, Action action);
  // Also added to the current run loop in the default mode.
  static std::shared_ptr<Timer> scheduled(TimeInterval interval, bool repeats, Action action);

  AbsoluteTime fireDate() const;
  void setFireDate(AbsoluteTime date);
  TimeInterval timeInterval() const;
  bool repeats() const;
  bool isValid() const;
  // From any thread: the timer never fires again and its run loop lets go of it.
  void invalidate();
  // Runs the action now; a non-repeating timer is invalidated afterwards, a
  // repeating one keeps its schedule.
  void fire();
  Value userInfo() const;
  void setUserInfo(Value userInfo);

  std::string description() const override;

  struct Private {};
  Timer(Private, TimeInterval interval, bool repeats, Action action);
  ~Timer() override;

 private:
  friend class RunLoop;

  bool attach(const std::shared_ptr<RunLoop>& loop);
  // Taken out of the last mode of `loop`: no deadline until added again.
  void detach(const RunLoop* loop);
  bool isDue(TimeInterval awakeNow) const;
  TimeInterval awakeFireTime() const;
  // Called by the owning run loop for a due timer.
  void fireFromLoop(TimeInterval awakeNow);
  void publishDeadlineLocked();

  mutable std::mutex mutex_;
  std::weak_ptr<Timer> self_;
  std::weak_ptr<RunLoop> loop_;
  TimeInterval awakeFire_;
  const TimeInterval interval_;
  const bool repeats_;
  bool valid_ = true;
  bool firing_ = false;  // not due again while its action runs
  std::uint64_t scheduleGeneration_ = 0;
  std::shared_ptr<const Action> action_;  // released on invalidate
  Value userInfo_;
};

}  // namespace platform
