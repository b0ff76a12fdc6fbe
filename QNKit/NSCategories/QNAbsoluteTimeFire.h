// One-shot run-loop timers for a wall-clock date. A plain timer measures
// elapsed awake time, so it fires late after the machine slept; these timers
// set their fire date again to the same absolute date after every wake and
// every change of the system time zone, until they fired or were invalidated.
//
// The re-arming observer lives as the timer's associated object under
// kQNAbsoluteTimeFireAbsoluteTimeKey and stops observing when the timer goes
// away.
#pragma once

#include <memory>
#include <string_view>

#include "QNKit/NSCategories/QNBlocks.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Timer.h"

// The key of a wall-clock timer's re-arming observer (identified by address).
QN_KIT_EXPORT extern const char kQNAbsoluteTimeFireAbsoluteTimeKey[];

namespace QNAbsoluteTimeFire {

// A non-repeating timer for |fireDate| (wall time) that runs |action| (the
// target and its action) with itself, carrying |userInfo|. Not scheduled.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> initWithAbsoluteFireDate(
    platform::AbsoluteTime fireDate, platform::Timer::Action action, platform::Value userInfo);

// The same with a copy of |block| as user information, run by the action of
// the callback timers.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> initWithAbsoluteFireDate(
    platform::AbsoluteTime fireDate, QNTimerBlock block);

// A new callback timer for |fireDate|, not scheduled.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> timerWithAbsoluteFireDate(
    platform::AbsoluteTime fireDate, QNTimerBlock block);

// timerWithAbsoluteFireDate, added to the current thread's run loop in |mode|
// (the common modes when the mode is empty).
QN_KIT_EXPORT std::shared_ptr<platform::Timer> scheduledTimerWithAbsoluteFireDate(
    platform::AbsoluteTime fireDate, QNTimerBlock block, std::string_view mode);

}  // namespace QNAbsoluteTimeFire
