// Event sources and the live keyboard state they read.
//
// Two shared states are kept: the HID system state follows the events that
// enter at the HID level (hardware and HID posts), the combined session
// state follows every event that reaches the session's receivers. A source
// with the private state sees neither. Flags-changed events set a state's
// modifier flags and the modifier key's state; key down and up events set
// their key's state. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/host/Event.h"

namespace platform {

enum class EventSourceStateID : std::int32_t {
  Private = -1,
  CombinedSessionState = 0,
  HIDSystemState = 1
};

enum class ScrollEventUnit : std::uint32_t { Pixel = 0, Line = 1 };

class EventSource : public Object {
 public:
  static std::shared_ptr<EventSource> create(EventSourceStateID stateID);

  EventSourceStateID stateID() const { return stateID_; }
  // Stamped into every event the source makes.
  std::int64_t userData() const;
  void setUserData(std::int64_t userData);

  // Events stamped with the source's state, user data and the state's live
  // modifier flags (none for the private state), at the clock's awake time.
  // The empty event (type kEventNull, no fields set) ready to be filled in.
  Event createEvent() const;
  Event createKeyboardEvent(std::uint16_t keycode, bool keyDown) const;
  Event createMouseEvent(EventType type, Point location, std::int64_t button) const;
  // A wheel event at the pointer of up to three wheels (the rest ignored).
  // Line units set the line deltas (fields 11-13) and, ten points a line, the
  // point deltas (96-98); pixel units set the point deltas and as line deltas
  // whole tens of pixels, at least one line for any movement. The fixed-point
  // deltas (93-95) carry the line deltas.
  Event createScrollWheelEvent(ScrollEventUnit unit, std::uint32_t wheelCount, std::int32_t wheel1,
                               std::int32_t wheel2 = 0, std::int32_t wheel3 = 0) const;

  // Makes this the source of an event made elsewhere: its state id and user
  // data; flags and the rest stay.
  void setAsSourceOf(Event& event) const;

  static EventFlags flagsState(EventSourceStateID stateID);
  static bool keyState(EventSourceStateID stateID, std::uint16_t keycode);

  // The host side: the event passed the state's point of the path.
  static void noteEvent(EventSourceStateID stateID, const Event& event);

  // Test-only.

  // Nothing held. Runs before every test.
  static void resetForTesting();

  struct Private {};
  EventSource(Private, EventSourceStateID stateID) : stateID_(stateID) {}

 private:
  Event stamped(Event event) const;

  const EventSourceStateID stateID_;
  mutable std::mutex mutex_;
  std::int64_t userData_ = 0;
};

}  // namespace platform
