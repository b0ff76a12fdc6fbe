/*
 * Builds one-shot timers that keep aiming at the same wall-clock date. The block overload wraps
 * its callback as user information and hands it, with the shared callback action, to the action
 * overload, which creates the timer, sets its date and attaches a trampoline. The trampoline
 * listens for wakes and time-zone changes and sets the date again. The timer owns the trampoline,
 * while the observer closures and the trampoline's own block hold only weak references, so
 * releasing the timer ends the re-arming.
 */
#include "QNKit/NSCategories/QNAbsoluteTimeFire.h"

#include <utility>

#include "QNKit/Kernel/QNAssociatedTargetBlockTrampoline.h"
#include "QNKit/Kernel/QNRuntime.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

const char kQNAbsoluteTimeFireAbsoluteTimeKey[] = "kQNAbsoluteTimeFireAbsoluteTimeKey";

namespace {

// Registers |trampoline| (not retained) for |name| from any sender at |center|,
// grouped under the trampoline's address so that it can leave in one call.
void observe(platform::NotificationCenter& center, const char* name,
             const std::shared_ptr<QNAssociatedTargetBlockTrampoline>& trampoline) {
  // The center keeps the closure, so a strong reference in it would hold the trampoline past the
  // life of its timer.
  std::weak_ptr<QNAssociatedTargetBlockTrampoline> weakTrampoline = trampoline;
  center.addObserver(
      name, nullptr,
      [weakTrampoline](const platform::Notification& notification) {
        if (auto target = weakTrampoline.lock()) target->invoke(notification.object);
      },
      trampoline.get());
}

// Makes |timer| take |fireDate| again after each wake and time-zone change,
// for as long as the timer lives.
void attachRearmingTrampoline(const std::shared_ptr<platform::Timer>& timer,
                              platform::AbsoluteTime fireDate) {
  // The timer is going to own the trampoline, so a strong capture here would form a cycle and
  // neither would be freed.
  std::weak_ptr<platform::Timer> weakTimer = timer;
  auto trampoline = QNAssociatedTargetBlockTrampoline::initWithInvocationBlock(
      [weakTimer, fireDate](QNAssociatedTargetBlockTrampoline&,
                            const std::shared_ptr<platform::Object>&) {
        auto target = weakTimer.lock();
        // A timer that fired or was invalidated stays as it is.
        if (target && target->isValid()) target->setFireDate(fireDate);
      },
      [](QNAssociatedTargetBlockTrampoline& self) {
        // Each center holds one registration under the trampoline's address, the owner that
        // observe() passed, so both have to be asked.
        platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(&self);
        platform::NotificationCenter::workspaceCenter().removeObserversOwnedBy(&self);
      });
  if (!trampoline) return;
  observe(platform::NotificationCenter::defaultCenter(),
          platform::kSystemTimeZoneDidChangeNotification, trampoline);
  observe(platform::NotificationCenter::workspaceCenter(), platform::kWorkspaceDidWakeNotification,
          trampoline);
  // The timer is the trampoline's only owner from here on.
  QNRuntime::setRetainedAssociatedObject(*timer, platform::Value(std::move(trampoline)),
                                         kQNAbsoluteTimeFireAbsoluteTimeKey);
}

}  // namespace

namespace QNAbsoluteTimeFire {

std::shared_ptr<platform::Timer> initWithAbsoluteFireDate(platform::AbsoluteTime fireDate,
                                                          platform::Timer::Action action,
                                                          platform::Value userInfo) {
  // The date set below, not the zero interval, decides when the timer fires.
  auto timer = platform::Timer::create(0, false, std::move(action));
  if (!timer) return nullptr;
  timer->setUserInfo(std::move(userInfo));
  timer->setFireDate(fireDate);
  // The trampoline keeps its own copy of the date. If a caller later moves the timer to another
  // date, the next wake or zone change brings this one back.
  attachRearmingTrampoline(timer, fireDate);
  return timer;
}

std::shared_ptr<platform::Timer> initWithAbsoluteFireDate(platform::AbsoluteTime fireDate,
                                                          QNTimerBlock block) {
  // Action and user information belong together: the action finds the callback only through the
  // holder stored here.
  return initWithAbsoluteFireDate(fireDate, &QNBlocks::_categoryQNExecuteBlock,
                                  QNBlocks::detail::userInfoForBlock(std::move(block)));
}

std::shared_ptr<platform::Timer> timerWithAbsoluteFireDate(platform::AbsoluteTime fireDate,
                                                           QNTimerBlock block) {
  return initWithAbsoluteFireDate(fireDate, std::move(block));
}

std::shared_ptr<platform::Timer> scheduledTimerWithAbsoluteFireDate(platform::AbsoluteTime fireDate,
                                                                    QNTimerBlock block,
                                                                    std::string_view mode) {
  // A timer that could not be made is null; scheduling skips it and the caller gets the null back.
  auto timer = timerWithAbsoluteFireDate(fireDate, std::move(block));
  QNBlocks::detail::scheduleInCurrentRunLoop(timer, mode);
  return timer;
}

}  // namespace QNAbsoluteTimeFire
