// One input event of the simulated desktop, as the window server hands it to
// event taps and applications: a type, modifier flags, a location in global
// display coordinates (top-left origin, y down), a timestamp and numbered
// integer and double fields. System-defined events (type 14) also carry the
// subtype and two data words of the event record they were made from.
//
// Fields keep both an integer and a double view: setting one sets the other
// (a double is truncated towards zero for the integer view), so a reader may
// use either. Plain value type without heap storage; copy freely.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/Value.h"

namespace platform {

using EventType = std::uint32_t;
using EventFlags = std::uint64_t;
using EventField = std::uint32_t;
using EventMask = std::uint64_t;

inline constexpr EventType kEventNull = 0;
inline constexpr EventType kEventLeftMouseDown = 1;
inline constexpr EventType kEventLeftMouseUp = 2;
inline constexpr EventType kEventRightMouseDown = 3;
inline constexpr EventType kEventRightMouseUp = 4;
inline constexpr EventType kEventMouseMoved = 5;
inline constexpr EventType kEventLeftMouseDragged = 6;
inline constexpr EventType kEventRightMouseDragged = 7;
inline constexpr EventType kEventKeyDown = 10;
inline constexpr EventType kEventKeyUp = 11;
inline constexpr EventType kEventFlagsChanged = 12;
inline constexpr EventType kEventSystemDefined = 14;
inline constexpr EventType kEventScrollWheel = 22;
inline constexpr EventType kEventOtherMouseDown = 25;
inline constexpr EventType kEventOtherMouseUp = 26;
inline constexpr EventType kEventOtherMouseDragged = 27;
// Pseudo events a tap receives when the system has switched it off.
inline constexpr EventType kEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr EventType kEventTapDisabledByUserInput = 0xFFFFFFFF;

// The bit of a type in an event mask; none for the pseudo types.
constexpr EventMask eventMaskBit(EventType type) { return type < 64 ? EventMask(1) << type : 0; }

inline constexpr EventFlags kEventFlagMaskAlphaShift = 0x10000;
inline constexpr EventFlags kEventFlagMaskShift = 0x20000;
inline constexpr EventFlags kEventFlagMaskControl = 0x40000;
inline constexpr EventFlags kEventFlagMaskAlternate = 0x80000;
inline constexpr EventFlags kEventFlagMaskCommand = 0x100000;
inline constexpr EventFlags kEventFlagMaskHelp = 0x400000;
inline constexpr EventFlags kEventFlagMaskSecondaryFn = 0x800000;
inline constexpr EventFlags kEventFlagMaskNonCoalesced = 0x100;

inline constexpr EventField kMouseEventClickState = 1;
inline constexpr EventField kMouseEventPressure = 2;
inline constexpr EventField kMouseEventButtonNumber = 3;
inline constexpr EventField kMouseEventDeltaX = 4;
inline constexpr EventField kMouseEventDeltaY = 5;
inline constexpr EventField kKeyboardEventAutorepeat = 8;
inline constexpr EventField kKeyboardEventKeycode = 9;
inline constexpr EventField kScrollWheelEventDeltaAxis1 = 11;
inline constexpr EventField kScrollWheelEventDeltaAxis2 = 12;
inline constexpr EventField kScrollWheelEventDeltaAxis3 = 13;
inline constexpr EventField kEventTargetUnixProcessID = 40;
inline constexpr EventField kEventSourceUserData = 42;
inline constexpr EventField kEventSourceStateID = 45;
inline constexpr EventField kScrollWheelEventIsContinuous = 88;
inline constexpr EventField kScrollWheelEventFixedPtDeltaAxis1 = 93;
inline constexpr EventField kScrollWheelEventFixedPtDeltaAxis2 = 94;
inline constexpr EventField kScrollWheelEventFixedPtDeltaAxis3 = 95;
inline constexpr EventField kScrollWheelEventPointDeltaAxis1 = 96;
inline constexpr EventField kScrollWheelEventPointDeltaAxis2 = 97;
inline constexpr EventField kScrollWheelEventPointDeltaAxis3 = 98;
inline constexpr EventField kScrollWheelEventScrollPhase = 99;
inline constexpr EventField kScrollWheelEventMomentumPhase = 123;
// One past the highest field number an event stores.
inline constexpr EventField kEventFieldCount = 128;

// What a system-defined event says beyond its type: the subtype and the two
// data words (for subtype 8, auxiliary control buttons, data1 holds the key
// code in its upper 16 bits and the key state and repeat bit in its lower).
struct SystemDefinedData {
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
  friend bool operator==(const SystemDefinedData&, const SystemDefinedData&) = default;
};

class Event {
 public:
  Event() = default;
  explicit Event(EventType type, Point location = {}, EventFlags flags = 0);

  EventType type() const { return type_; }
  void setType(EventType type) { type_ = type; }
  EventFlags flags() const { return flags_; }
  void setFlags(EventFlags flags) { flags_ = flags; }
  Point location() const { return location_; }
  void setLocation(Point location) { location_ = location; }
  // Nanoseconds of awake time on the host clock.
  std::uint64_t timestamp() const { return timestamp_; }
  void setTimestamp(std::uint64_t timestamp) { timestamp_ = timestamp; }

  // Unknown field numbers read as 0 and ignore writes.
  std::int64_t integerValueField(EventField field) const;
  void setIntegerValueField(EventField field, std::int64_t value);
  double doubleValueField(EventField field) const;
  void setDoubleValueField(EventField field, double value);

  // Zero for events that are not system-defined.
  const SystemDefinedData& systemDefinedData() const { return systemDefined_; }
  void setSystemDefinedData(const SystemDefinedData& data) { systemDefined_ = data; }

  friend bool operator==(const Event&, const Event&) = default;

 private:
  EventType type_ = kEventNull;
  EventFlags flags_ = 0;
  Point location_;
  std::uint64_t timestamp_ = 0;
  SystemDefinedData systemDefined_;
  std::array<std::int64_t, kEventFieldCount> integers_{};
  std::array<double, kEventFieldCount> doubles_{};
};

}  // namespace platform
