// The application framework's event object: mouse, key and scroll-wheel
// events with their window, location, buttons, click count and modifiers;
// the entered and exited events of tracking areas, which carry the area and
// its user data; and the "other" event types, made by a program to carry a
// subtype and two data words (system-defined events such as the media and
// brightness keys, application-defined events). Each can be turned into the
// window-server event it stands for.
//
// Event type, mask and modifier numbers are the platform's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/host/Event.h"

namespace platform {

class TrackingArea;
class Window;

using UIEventType = std::uint32_t;
inline constexpr UIEventType kUIEventTypeLeftMouseDown = 1;
inline constexpr UIEventType kUIEventTypeLeftMouseUp = 2;
inline constexpr UIEventType kUIEventTypeRightMouseDown = 3;
inline constexpr UIEventType kUIEventTypeRightMouseUp = 4;
inline constexpr UIEventType kUIEventTypeMouseMoved = 5;
inline constexpr UIEventType kUIEventTypeLeftMouseDragged = 6;
inline constexpr UIEventType kUIEventTypeRightMouseDragged = 7;
inline constexpr UIEventType kUIEventTypeMouseEntered = 8;
inline constexpr UIEventType kUIEventTypeMouseExited = 9;
inline constexpr UIEventType kUIEventTypeKeyDown = 10;
inline constexpr UIEventType kUIEventTypeKeyUp = 11;
inline constexpr UIEventType kUIEventTypeFlagsChanged = 12;
inline constexpr UIEventType kUIEventTypeAppKitDefined = 13;
inline constexpr UIEventType kUIEventTypeSystemDefined = 14;
inline constexpr UIEventType kUIEventTypeApplicationDefined = 15;
inline constexpr UIEventType kUIEventTypePeriodic = 16;
inline constexpr UIEventType kUIEventTypeScrollWheel = 22;
inline constexpr UIEventType kUIEventTypeOtherMouseDown = 25;
inline constexpr UIEventType kUIEventTypeOtherMouseUp = 26;
inline constexpr UIEventType kUIEventTypeOtherMouseDragged = 27;

// Masks select event types by bit: 1 << type.
using UIEventMask = std::uint64_t;
constexpr UIEventMask uiEventMaskFromType(UIEventType type) { return UIEventMask{1} << type; }
inline constexpr UIEventMask kUIEventMaskAny = ~UIEventMask{0};

// Modifier flags, the same bits as the window server's event flags.
inline constexpr std::uint64_t kUIEventModifierFlagCapsLock = 1 << 16;
inline constexpr std::uint64_t kUIEventModifierFlagShift = 1 << 17;
inline constexpr std::uint64_t kUIEventModifierFlagControl = 1 << 18;
inline constexpr std::uint64_t kUIEventModifierFlagOption = 1 << 19;
inline constexpr std::uint64_t kUIEventModifierFlagCommand = 1 << 20;
inline constexpr std::uint64_t kUIEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000;

bool isMouseDownEventType(UIEventType type);
bool isMouseUpEventType(UIEventType type);
bool isMouseDraggedEventType(UIEventType type);

class UIEvent {
 public:
  // Mouse down, up, dragged and moved events (none for other types). The
  // location is in the window's base coordinates, or in screen coordinates
  // when the window number is 0; the timestamp in seconds of awake time.
  static std::optional<UIEvent> mouseEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber,
                                                   std::int64_t clickCount, double pressure);
  // Entered and exited events of a tracking area (none for other types);
  // they carry the area and its user information.
  static std::optional<UIEvent> enterExitEventWithType(
      UIEventType type, Point location, std::uint64_t modifierFlags, double timestamp,
      std::int64_t windowNumber, const std::shared_ptr<TrackingArea>& trackingArea, Value userData);
  // Key down, key up and flags-changed events (none for other types).
  static std::optional<UIEvent> keyEventWithType(UIEventType type, Point location,
                                                 std::uint64_t modifierFlags, double timestamp,
                                                 std::int64_t windowNumber, std::string characters,
                                                 std::string charactersIgnoringModifiers,
                                                 bool isARepeat, std::uint16_t keyCode);
  // A scroll-wheel event with line deltas (positive y scrolls content down,
  // towards its top; positive x towards its left edge).
  static UIEvent scrollWheelEvent(Point location, std::uint64_t modifierFlags, double timestamp,
                                  std::int64_t windowNumber, double deltaX, double deltaY);
  // None for a type outside AppKit-defined, system-defined,
  // application-defined and periodic. The graphics context of the
  // platform's form is left out: nothing here draws.
  static std::optional<UIEvent> otherEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber, std::int16_t subtype,
                                                   std::int64_t data1, std::int64_t data2);

  // The pointer's position in screen coordinates (bottom-left origin).
  static Point mouseLocation();
  // Bit n set while mouse button n is held (0 left, 1 right, 2 middle…).
  static std::uint32_t pressedMouseButtons();
  // The modifier keys held now.
  static std::uint64_t currentModifierFlags();

  UIEventType type() const { return type_; }
  Point locationInWindow() const { return location_; }
  std::uint64_t modifierFlags() const { return modifierFlags_; }
  double timestamp() const { return timestamp_; }
  std::int64_t windowNumber() const { return windowNumber_; }
  // The window of the window number, when it still exists.
  std::shared_ptr<Window> window() const;

  // Mouse events: 0 left, 1 right, 2 for the other buttons.
  std::int64_t buttonNumber() const;
  std::int64_t clickCount() const { return clickCount_; }
  double pressure() const { return pressure_; }

  // Entered and exited events.
  const std::shared_ptr<TrackingArea>& trackingArea() const { return trackingArea_; }
  const Value& userData() const { return userData_; }

  // Key events.
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  bool isARepeat() const { return isARepeat_; }
  std::uint16_t keyCode() const { return keyCode_; }

  // Scroll-wheel events.
  double deltaX() const { return deltaX_; }
  double deltaY() const { return deltaY_; }

  // Other events.
  std::int16_t subtype() const { return subtype_; }
  std::int64_t data1() const { return data1_; }
  std::int64_t data2() const { return data2_; }

  // The window-server event: the same type, the modifier flags as its flags,
  // the location in global display coordinates, the timestamp in
  // nanoseconds; an "other" event's subtype and data words as its
  // system-defined data, a mouse event's click count and a key event's key
  // code in their fields. It has no source until one is set.
  Event cgEvent() const;

 private:
  UIEvent(UIEventType type, Point location, std::uint64_t modifierFlags, double timestamp,
          std::int64_t windowNumber)
      : type_(type),
        location_(location),
        modifierFlags_(modifierFlags),
        timestamp_(timestamp),
        windowNumber_(windowNumber) {}

  UIEventType type_ = 0;
  Point location_;
  std::uint64_t modifierFlags_ = 0;
  double timestamp_ = 0;
  std::int64_t windowNumber_ = 0;
  std::int64_t clickCount_ = 0;
  double pressure_ = 0;
  std::shared_ptr<TrackingArea> trackingArea_;
  Value userData_;
  std::string characters_;
  std::string charactersIgnoringModifiers_;
  bool isARepeat_ = false;
  std::uint16_t keyCode_ = 0;
  double deltaX_ = 0;
  double deltaY_ = 0;
  std::int16_t subtype_ = 0;
  std::int64_t data1_ = 0;
  std::int64_t data2_ = 0;
};

}  // namespace platform
