/*
 * Gives a synthesis session its lazily made parts and its repeat-key timers. The event source and
 * the two input states come into being on first request and are reused afterwards. Repeat timers
 * sit in two maps by code, one for key codes and one for auxiliary codes, and are invalidated
 * before they leave their map. Nothing here locks, so callers must serialize access.
 */
#include "app/engine/RXCoreSession.h"

#include <utility>

#include "platform/host/EventSource.h"
#include "platform/runtime/Timer.h"

RXCoreSession::RXCoreSession(std::optional<std::string> bundleIdentifier,
                             std::optional<std::int32_t> processIdentifier,
                             RXCoreSessionFlags flags)
    : appBundleIdentifier_(std::move(bundleIdentifier)),
      appPID_(processIdentifier),
      flags_(flags) {}

// A session nobody holds any more takes its repeating keys with it.
RXCoreSession::~RXCoreSession() { stopAllRepeatTimers(); }

const std::shared_ptr<platform::EventSource>& RXCoreSession::eventSource() {
  if (!eventSource_) {
    using platform::EventSourceStateID;
    // The HID flag is tested first and wins when both flags are set; with neither, the source is
    // private.
    EventSourceStateID state = EventSourceStateID::Private;
    if (flags_ & RXCoreSessionFlagHIDSystemState) {
      state = EventSourceStateID::HIDSystemState;
    } else if (flags_ & RXCoreSessionFlagCombinedSessionState) {
      state = EventSourceStateID::CombinedSessionState;
    }
    eventSource_ = platform::EventSource::create(state);
  }
  return eventSource_;
}

RXCoreInputState& RXCoreSession::inputState(RXCoreEventFlags flags) {
  std::optional<RXCoreInputState>& state = stateSlot(flags);
  if (!state) state.emplace();
  return *state;
}

RXCoreInputState* RXCoreSession::existingInputState(RXCoreEventFlags flags) {
  // Unlike inputState(), a lookup here leaves an empty slot empty and answers null.
  std::optional<RXCoreInputState>& state = stateSlot(flags);
  return state ? &*state : nullptr;
}

void RXCoreSession::stopRepeatTimer(bool auxiliary, std::uint16_t code) {
  RepeatTimers& timers = repeatTimers(auxiliary);
  if (auto it = timers.find(code); it != timers.end()) {
    // Erasing only drops this map's reference, so the timer is stopped first. An unknown code is
    // ignored.
    it->second->invalidate();
    timers.erase(it);
  }
}

void RXCoreSession::stopAllRepeatTimers() {
  for (RepeatTimers* timers : {&repeatKeycodesTimers_, &repeatAuxcodesTimers_}) {
    for (auto& [code, timer] : *timers) timer->invalidate();
    timers->clear();
  }
}
