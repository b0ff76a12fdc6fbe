// Run-loop timers that run a callback instead of an action of their own. Every
// such timer has the same action, _categoryQNExecuteBlock, and carries a copy
// of its callback as its user information, so it behaves in every other way as
// a plain timer: it fires on the run loop it was added to, repeats or not, and
// keeps its callback until it is invalidated and released.
//
// A run-loop mode given as an empty view means "no mode": the timer is added
// in the common modes, so it also fires while menus or events are tracked.
//
// Operations whose names begin with an underscore keep the system's own
// names; they are public and may be called like any other.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Timer.h"

// Called with the timer that fired.
using QNTimerBlock = std::function<void(const std::shared_ptr<platform::Timer>& timer)>;

namespace QNBlocks {

// Not scheduled; fires first at |fireDate| (wall time), then every |interval|
// seconds when |repeats|.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> timerWithFireDate(platform::AbsoluteTime fireDate,
                                                                 platform::TimeInterval interval,
                                                                 QNTimerBlock block, bool repeats);

// Not scheduled; fires first |delay| seconds from now, then every
// |repeatInterval| seconds when |repeats|.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> timerFiringInTimeInterval(
    platform::TimeInterval delay, platform::TimeInterval repeatInterval, QNTimerBlock block,
    bool repeats);

// Not scheduled; fires every |interval| seconds, the first time |interval|
// seconds from now.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> timerRepeatingInTimeInterval(
    platform::TimeInterval interval, QNTimerBlock block);

// As timerWithFireDate, added to the current thread's run loop in |mode|.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> scheduledTimerWithFireDate(
    platform::AbsoluteTime fireDate, platform::TimeInterval interval, QNTimerBlock block,
    bool repeats, std::string_view mode);

// Fires first |delay| seconds from now, then every |repeatInterval| seconds;
// a repeat interval of 0 makes a one-shot timer. Added to the current
// thread's run loop in |mode|.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> scheduledTimerFiringInTimeInterval(
    platform::TimeInterval delay, platform::TimeInterval repeatInterval, QNTimerBlock block,
    std::string_view mode);

// Fires once, |delay| seconds from now. Added to the current thread's run loop
// in |mode|.
QN_KIT_EXPORT std::shared_ptr<platform::Timer> scheduledTimerFiringOnceInTimeInterval(
    platform::TimeInterval delay, QNTimerBlock block, std::string_view mode);

// The action of every callback timer: runs the callback held as the timer's
// user information, when there is one, with the timer.
QN_KIT_EXPORT void _categoryQNExecuteBlock(const std::shared_ptr<platform::Timer>& timer);

// Shared with the wall-clock timers, which make callback timers of their own.
namespace detail {

// The user information that carries |block| (nil for an empty block).
QN_KIT_EXPORT platform::Value userInfoForBlock(QNTimerBlock block);

// Adds |timer| to the current thread's run loop in |mode| (the common modes
// for an empty mode). A null timer is left alone.
QN_KIT_EXPORT void scheduleInCurrentRunLoop(const std::shared_ptr<platform::Timer>& timer,
                                            std::string_view mode);

}  // namespace detail

}  // namespace QNBlocks
