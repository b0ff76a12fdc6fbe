/*
 * Builds input events and tracks which keys and modifier flags are down in two shared keyboard
 * states. noteEvent() feeds a state from keyboard events; flagsState() and keyState() read it
 * back. The create methods set their own fields first and then pass the event through stamped(),
 * which adds the live flags, state ID and user data. Creating an event changes neither state: that
 * takes a later noteEvent(). One lock guards both states, while each source's user data has its
 * own mutex.
 */
#include "platform/host/EventSource.h"

#include <bitset>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/Displays.h"

namespace platform {
namespace {

constexpr std::size_t kKeyCount = 128;

struct KeyboardState {
  EventFlags flags = 0;
  std::bitset<kKeyCount> keys;
};

struct States {
  KeyboardState combined;
  KeyboardState hid;
};

LockedState<States>& states() {
  static NoDestructor<LockedState<States>> s;
  static const ResetRegistration reset(ResetStage::Host, &EventSource::resetForTesting);
  return *s;
}

// The pointer refers into the locked States, so it may be used only while the caller holds the
// lock. Null means the source has no shared state, and callers must check for it.
KeyboardState* stateLocked(States& s, EventSourceStateID stateID) {
  switch (stateID) {
    case EventSourceStateID::CombinedSessionState:
      return &s.combined;
    case EventSourceStateID::HIDSystemState:
      return &s.hid;
    case EventSourceStateID::Private:
      break;
  }
  return nullptr;
}

// The modifier flag a modifier key holds down; 0 for other keys.
EventFlags modifierFlagOfKey(std::uint16_t keycode) {
  // Two keycodes can share one flag, as 56 and 60 do, so the flag alone does not tell which key is
  // down.
  switch (keycode) {
    case 54:
    case 55:
      return kEventFlagMaskCommand;
    case 56:
    case 60:
      return kEventFlagMaskShift;
    case 57:
      return kEventFlagMaskAlphaShift;
    case 58:
    case 61:
      return kEventFlagMaskAlternate;
    case 59:
    case 62:
      return kEventFlagMaskControl;
    case 63:
      return kEventFlagMaskSecondaryFn;
    case 114:
      return kEventFlagMaskHelp;
    default:
      return 0;
  }
}

}  // namespace

std::shared_ptr<EventSource> EventSource::create(EventSourceStateID stateID) {
  states();  // the reset hook exists before any state is read
  // Private{} is the empty tag struct the constructor takes, not the state ID of the same name.
  return std::make_shared<EventSource>(Private{}, stateID);
}

std::int64_t EventSource::userData() const {
  std::lock_guard lock(mutex_);
  return userData_;
}

void EventSource::setUserData(std::int64_t userData) {
  std::lock_guard lock(mutex_);
  userData_ = userData;
}

void EventSource::setAsSourceOf(Event& event) const {
  event.setIntegerValueField(kEventSourceStateID, static_cast<std::int64_t>(stateID_));
  event.setIntegerValueField(kEventSourceUserData, userData());
}

// Replaces any flags the event already had. The states lock and the source's mutex are taken one
// after the other, never nested.
Event EventSource::stamped(Event event) const {
  event.setFlags(flagsState(stateID_));
  setAsSourceOf(event);
  return event;
}

Event EventSource::createEvent() const { return stamped(Event(kEventNull)); }

Event EventSource::createKeyboardEvent(std::uint16_t keycode, bool keyDown) const {
  Event event(keyDown ? kEventKeyDown : kEventKeyUp);
  event.setIntegerValueField(kKeyboardEventKeycode, keycode);
  return stamped(std::move(event));
}

Event EventSource::createMouseEvent(EventType type, Point location, std::int64_t button) const {
  Event event(type, location);
  event.setIntegerValueField(kMouseEventButtonNumber, button);
  return stamped(std::move(event));
}

Event EventSource::createScrollWheelEvent(ScrollEventUnit unit, std::uint32_t wheelCount,
                                          std::int32_t wheel1, std::int32_t wheel2,
                                          std::int32_t wheel3) const {
  constexpr std::int64_t kPointsPerLine = 10;
  constexpr EventField kLineFields[] = {kScrollWheelEventDeltaAxis1, kScrollWheelEventDeltaAxis2,
                                        kScrollWheelEventDeltaAxis3};
  constexpr EventField kFixedFields[] = {kScrollWheelEventFixedPtDeltaAxis1,
                                         kScrollWheelEventFixedPtDeltaAxis2,
                                         kScrollWheelEventFixedPtDeltaAxis3};
  constexpr EventField kPointFields[] = {kScrollWheelEventPointDeltaAxis1,
                                         kScrollWheelEventPointDeltaAxis2,
                                         kScrollWheelEventPointDeltaAxis3};
  Event event(kEventScrollWheel, Displays::pointerLocation());
  const std::int32_t wheels[] = {wheel1, wheel2, wheel3};
  for (std::uint32_t i = 0; i < 3 && i < wheelCount; ++i) {
    // Widened to 64 bits before the multiplication, which could overflow 32 bits for large wheel
    // values.
    const std::int64_t w = wheels[i];
    std::int64_t lines = w;
    std::int64_t points = w * kPointsPerLine;
    if (unit == ScrollEventUnit::Pixel) {
      points = w;
      // 25 pixels give 2 lines and 25 points. -4 pixels divide to 0 lines, so the next step makes
      // that -1 and a small movement still counts. In line units, 3 gives 3 lines and 30 points.
      lines = w / kPointsPerLine;
      if (lines == 0 && w != 0) lines = w > 0 ? 1 : -1;
    }
    event.setIntegerValueField(kLineFields[i], lines);
    event.setIntegerValueField(kFixedFields[i], lines);
    event.setIntegerValueField(kPointFields[i], points);
  }
  return stamped(std::move(event));
}

EventFlags EventSource::flagsState(EventSourceStateID stateID) {
  auto [s, lock] = states().lock();
  const KeyboardState* state = stateLocked(s, stateID);
  return state ? state->flags : 0;
}

bool EventSource::keyState(EventSourceStateID stateID, std::uint16_t keycode) {
  auto [s, lock] = states().lock();
  const KeyboardState* state = stateLocked(s, stateID);
  // The range check comes first because bitset::test throws for a position past the end.
  return state && keycode < kKeyCount && state->keys.test(keycode);
}

void EventSource::noteEvent(EventSourceStateID stateID, const Event& event) {
  const EventType type = event.type();
  if (type != kEventKeyDown && type != kEventKeyUp && type != kEventFlagsChanged) return;
  const std::int64_t keycode = event.integerValueField(kKeyboardEventKeycode);
  auto [s, lock] = states().lock();
  KeyboardState* state = stateLocked(s, stateID);
  if (!state) return;
  if (type == kEventFlagsChanged) {
    // The flags are replaced whole, even when the keycode is out of range and no key is updated.
    state->flags = event.flags();
    if (keycode >= 0 && std::size_t(keycode) < kKeyCount) {
      const EventFlags flag = modifierFlagOfKey(std::uint16_t(keycode));
      // A flags-changed event does not say down or up. For a modifier key its flag decides:
      // keycode 56 with flags 0x20000 is set, with flags 0 cleared. A key without a flag is
      // toggled instead.
      state->keys.set(std::size_t(keycode),
                      flag ? (event.flags() & flag) != 0 : !state->keys.test(std::size_t(keycode)));
    }
    return;
  }
  // Key down and up leave the state's flags alone. The sign is tested before the cast, which would
  // turn a negative keycode into a huge position.
  if (keycode >= 0 && std::size_t(keycode) < kKeyCount)
    state->keys.set(std::size_t(keycode), type == kEventKeyDown);
}

void EventSource::resetForTesting() {
  auto [s, lock] = states().lock();
  s.combined = {};
  s.hid = {};
}

}  // namespace platform
