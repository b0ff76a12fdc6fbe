// The application framework's event object, so far only in the form the
// "other" event types take: events made by a program to carry a subtype and
// two data words (system-defined events such as the media and brightness
// keys, application-defined events), and the window-server event they stand
// for.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/Value.h"
#include "platform/host/Event.h"

namespace platform {

using UIEventType = std::uint32_t;
inline constexpr UIEventType kUIEventTypeAppKitDefined = 13;
inline constexpr UIEventType kUIEventTypeSystemDefined = 14;
inline constexpr UIEventType kUIEventTypeApplicationDefined = 15;
inline constexpr UIEventType kUIEventTypePeriodic = 16;

class UIEvent {
 public:
  // None for a type outside the four above. The location is in screen
  // coordinates (bottom-left origin) when the window number is 0; windows
  // are not modelled yet, so other window numbers keep the location as it
  // is. The timestamp is in seconds of awake time. The graphics context of
  // the platform's form is left out: nothing here draws.
  static std::optional<UIEvent> otherEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber, std::int16_t subtype,
                                                   std::int64_t data1, std::int64_t data2);

  // The pointer's position in screen coordinates (bottom-left origin).
  static Point mouseLocation();

  UIEventType type() const { return type_; }
  Point locationInWindow() const { return location_; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  double timestamp() const { return timestamp_; }
  std::int64_t windowNumber() const { return windowNumber_; }
  std::int16_t subtype() const { return subtype_; }
  std::int64_t data1() const { return data1_; }
  std::int64_t data2() const { return data2_; }

  // The window-server event: the same type, the modifier flags as its flags,
  // the location in global display coordinates, the timestamp in
  // nanoseconds, and the subtype and data words as its system-defined data.
  // It has no source until one is set.
  Event cgEvent() const;

 private:
  UIEvent() = default;

  UIEventType type_ = 0;
  Point location_;
  std::uint64_t modifierFlags_ = 0;
  double timestamp_ = 0;
  std::int64_t windowNumber_ = 0;
  std::int16_t subtype_ = 0;
  std::int64_t data1_ = 0;
  std::int64_t data2_ = 0;
};

}  // namespace platform
