/*
 * Keeps one timer's schedule, validity and action behind a lock, while a run loop decides when it
 * fires. Attaching ties the timer to one loop at a time; for a due timer the loop calls
 * fireFromLoop(), which moves a repeating schedule on before the action and invalidates a one-shot
 * after it. The clock is given a deadline only for a valid timer that has a loop. Actions run
 * without the lock, so they may call the timer's own methods.
 */
#include "platform/runtime/Timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/runtime/RunLoop.h"

namespace platform {
namespace {
// The shortest interval a timer keeps; zero or negative ones are raised to it.
constexpr TimeInterval kMinimumInterval = 0.0001;
}  // namespace

Timer::Timer(Private, TimeInterval interval, bool repeats, Action action)
    : awakeFire_(Clock::awakeTime() + std::max(interval, kMinimumInterval)),
      interval_(std::max(interval, kMinimumInterval)),
      repeats_(repeats),
      action_(std::make_shared<const Action>(std::move(action))) {}

Timer::~Timer() { Clock::setDeadline(this, std::nullopt); }

std::shared_ptr<Timer> Timer::create(TimeInterval interval, bool repeats, Action action) {
  auto timer = std::make_shared<Timer>(Private{}, interval, repeats, std::move(action));
  // A weak reference lets the timer pass itself to its action without keeping itself alive.
  timer->self_ = timer;
  return timer;
}

std::shared_ptr<Timer> Timer::scheduled(TimeInterval interval, bool repeats, Action action) {
  auto timer = create(interval, repeats, std::move(action));
  RunLoop::current().addTimer(timer, kRunLoopDefaultMode);
  return timer;
}

AbsoluteTime Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  // The offset between wall clock and awake time is taken anew at each call. A fire at awake time
  // 130, asked for at awake time 100 and wall time 5000, gives 5030.
  return awakeFire_ + (Clock::now() - Clock::awakeTime());
}

void Timer::setFireDate(AbsoluteTime date) {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    awakeFire_ = Clock::awakeTime() + (date - Clock::now());
    // Tells fireFromLoop() that the date was set while the action ran, which keeps a one-shot
    // timer valid.
    ++scheduleGeneration_;
    loop = loop_.lock();
    // Out of every loop it has no deadline to move: it sets one when added.
    if (loop) publishDeadlineLocked();
  }
  if (loop) loop->wakeIfBlocked();
}

TimeInterval Timer::timeInterval() const { return repeats_ ? interval_ : 0.0; }

bool Timer::repeats() const { return repeats_; }

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

void Timer::invalidate() {
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<const Action> action;  // released without the lock
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    // Destroying captures may run code that calls this timer, which would deadlock under the lock.
    // An action that is running holds its own reference and is not cut off.
    action = std::move(action_);
    loop = loop_.lock();
    loop_.reset();
    Clock::setDeadline(this, std::nullopt);
  }
  if (loop) loop->detachTimer(this);
}

void Timer::fire() {
  std::shared_ptr<const Action> action;
  std::shared_ptr<Timer> self;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    // The two references keep action and timer alive even if the action invalidates the timer or
    // drops its last owner.
    action = action_;
    self = self_.lock();
  }
  if (action && *action && self) (*action)(self);
  if (!repeats_) invalidate();
}

Value Timer::userInfo() const {
  std::lock_guard lock(mutex_);
  return userInfo_;
}

void Timer::setUserInfo(Value userInfo) {
  std::lock_guard lock(mutex_);
  userInfo_ = std::move(userInfo);
}

std::string Timer::description() const {
  std::lock_guard lock(mutex_);
  return fmt::format("<Timer: {}> interval {}, repeats {}, valid {}",
                     static_cast<const void*>(this), interval_, repeats_ ? "yes" : "no",
                     valid_ ? "yes" : "no");
}

bool Timer::attach(const std::shared_ptr<RunLoop>& loop) {
  std::lock_guard lock(mutex_);
  if (!valid_) return false;
  auto current = loop_.lock();
  // Adding the timer again to the loop it is in succeeds; a second live loop is refused.
  if (current && current != loop) return false;
  loop_ = loop;
  return true;
}

void Timer::detach(const RunLoop* loop) {
  std::lock_guard lock(mutex_);
  // A loop the timer has already left must not cut its link to a newer one.
  if (loop_.lock().get() != loop) return;
  loop_.reset();
  publishDeadlineLocked();
}

bool Timer::isDue(TimeInterval awakeNow) const {
  std::lock_guard lock(mutex_);
  return valid_ && !firing_ && awakeFire_ <= awakeNow;
}

TimeInterval Timer::awakeFireTime() const {
  std::lock_guard lock(mutex_);
  return awakeFire_;
}

void Timer::publishDeadlineLocked() {
  bool scheduled = valid_ && !loop_.expired();
  Clock::setDeadline(this, scheduled ? std::optional<TimeInterval>(awakeFire_) : std::nullopt);
}

void Timer::fireFromLoop(TimeInterval awakeNow) {
  std::shared_ptr<const Action> action;
  std::shared_ptr<Timer> self;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    // Checked again under the lock, as the timer may have been invalidated or moved since it was
    // found due.
    if (!valid_ || firing_ || awakeFire_ > awakeNow) return;
    if (repeats_) {
      // A timer that fell behind fires once and resumes on its grid after now.
      double missed = std::floor((awakeNow - awakeFire_) / interval_) + 1;
      // With a fire time of 100, an interval of 10 and now at 125, missed is floor(2.5) + 1 = 3
      // and the next fire is at 130; those of 110 and 120 are skipped.
      awakeFire_ += missed * interval_;
      // Rounding can leave the sum at or before now, which would make the timer due again at once.
      if (awakeFire_ <= awakeNow) awakeFire_ = awakeNow + interval_;
      publishDeadlineLocked();
    }
    generation = ++scheduleGeneration_;
    firing_ = true;
    action = action_;
    self = self_.lock();
  }
  if (action && *action && self) (*action)(self);
  bool rescheduled;
  {
    std::lock_guard lock(mutex_);
    firing_ = false;
    rescheduled = scheduleGeneration_ != generation;
  }
  // A one-shot timer is done unless its action gave it a new fire date.
  if (!repeats_ && !rescheduled) invalidate();
}

}  // namespace platform
