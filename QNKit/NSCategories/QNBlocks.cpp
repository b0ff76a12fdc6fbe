/*
 * Makes timers that run a callback. The callback is wrapped in a holder object and stored as the
 * timer's user information, and one common action unwraps and calls it. The scheduled variants
 * build the timer the same way and then add it to the run loop of the calling thread, so that
 * thread has to run its loop for the callback to be reached.
 */
#include "QNKit/NSCategories/QNBlocks.h"

#include <utility>

#include "platform/core/Object.h"
#include "platform/runtime/RunLoop.h"

namespace {

// The copy of a callback that a timer keeps as its user information.
class TimerBlockHolder : public platform::Object {
 public:
  explicit TimerBlockHolder(QNTimerBlock block) : block_(std::move(block)) {}
  const QNTimerBlock& block() const { return block_; }

 private:
  const QNTimerBlock block_;
};

// Interval of the one-shot timers; a non-repeating timer never uses it.
constexpr platform::TimeInterval kOnceInterval = 0.1;

}  // namespace

namespace QNBlocks {

namespace detail {

platform::Value userInfoForBlock(QNTimerBlock block) {
  // An empty callback gives empty user information; the timer is still made and fires, but its
  // action finds nothing to run.
  if (!block) return platform::Value();
  return platform::Value(std::make_shared<TimerBlockHolder>(std::move(block)));
}

void scheduleInCurrentRunLoop(const std::shared_ptr<platform::Timer>& timer,
                              std::string_view mode) {
  if (!timer) return;
  platform::RunLoop::current().addTimer(timer, mode.empty() ? platform::kRunLoopCommonModes : mode);
}

}  // namespace detail

// Does nothing when the user information yields no holder.
void _categoryQNExecuteBlock(const std::shared_ptr<platform::Timer>& timer) {
  if (!timer) return;
  auto holder = timer->userInfo().asObject<TimerBlockHolder>();
  if (holder && holder->block()) holder->block()(timer);
}

std::shared_ptr<platform::Timer> timerWithFireDate(platform::AbsoluteTime fireDate,
                                                   platform::TimeInterval interval,
                                                   QNTimerBlock block, bool repeats) {
  auto timer = platform::Timer::create(interval, repeats, &_categoryQNExecuteBlock);
  if (!timer) return nullptr;
  timer->setUserInfo(detail::userInfoForBlock(std::move(block)));
  // The interval given at creation spaces the repeats; this date sets the first firing.
  timer->setFireDate(fireDate);
  return timer;
}

std::shared_ptr<platform::Timer> timerFiringInTimeInterval(platform::TimeInterval delay,
                                                           platform::TimeInterval repeatInterval,
                                                           QNTimerBlock block, bool repeats) {
  // A delay of 5 with a repeat interval of 60 fires 5, 65 and 125 seconds from now if it repeats.
  // The date is fixed when the timer is made, so time spent before scheduling it counts towards
  // the delay.
  return timerWithFireDate(platform::Clock::now() + delay, repeatInterval, std::move(block),
                           repeats);
}

std::shared_ptr<platform::Timer> timerRepeatingInTimeInterval(platform::TimeInterval interval,
                                                              QNTimerBlock block) {
  return timerFiringInTimeInterval(interval, interval, std::move(block), true);
}

std::shared_ptr<platform::Timer> scheduledTimerWithFireDate(platform::AbsoluteTime fireDate,
                                                            platform::TimeInterval interval,
                                                            QNTimerBlock block, bool repeats,
                                                            std::string_view mode) {
  auto timer = timerWithFireDate(fireDate, interval, std::move(block), repeats);
  detail::scheduleInCurrentRunLoop(timer, mode);
  return timer;
}

std::shared_ptr<platform::Timer> scheduledTimerFiringInTimeInterval(
    platform::TimeInterval delay, platform::TimeInterval repeatInterval, QNTimerBlock block,
    std::string_view mode) {
  // Repetition follows from the interval here, whereas timerFiringInTimeInterval takes it as a
  // separate argument: 30 repeats every 30 seconds, 0 fires once.
  return scheduledTimerWithFireDate(platform::Clock::now() + delay, repeatInterval,
                                    std::move(block), repeatInterval != 0, mode);
}

std::shared_ptr<platform::Timer> scheduledTimerFiringOnceInTimeInterval(
    platform::TimeInterval delay, QNTimerBlock block, std::string_view mode) {
  return scheduledTimerWithFireDate(platform::Clock::now() + delay, kOnceInterval, std::move(block),
                                    false, mode);
}

}  // namespace QNBlocks
