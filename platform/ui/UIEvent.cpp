/*
 * Builds events through factories that refuse a type of the wrong kind, and translates a finished
 * event into the window server's form. The private constructor takes the five values common to the
 * kinds, and a factory then fills in those of its own kind, so the rest keep their zero or empty
 * defaults. cgEvent leans on those defaults: it tells by zero values which optional fields to
 * leave out. The pointer, button and modifier queries at the end read live state and need no
 * event.
 */
#include "platform/ui/UIEvent.h"

#include <cmath>

#include "platform/host/Displays.h"
#include "platform/host/EventSource.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace platform {

bool isMouseDownEventType(UIEventType type) {
  return type == kUIEventTypeLeftMouseDown || type == kUIEventTypeRightMouseDown ||
         type == kUIEventTypeOtherMouseDown;
}

bool isMouseUpEventType(UIEventType type) {
  return type == kUIEventTypeLeftMouseUp || type == kUIEventTypeRightMouseUp ||
         type == kUIEventTypeOtherMouseUp;
}

bool isMouseDraggedEventType(UIEventType type) {
  return type == kUIEventTypeLeftMouseDragged || type == kUIEventTypeRightMouseDragged ||
         type == kUIEventTypeOtherMouseDragged;
}

std::optional<UIEvent> UIEvent::mouseEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber,
                                                   std::int64_t clickCount, double pressure) {
  // Entered and exited events are refused here although the mouse causes them: they need a
  // tracking area, which enterExitEventWithType takes.
  if (!isMouseDownEventType(type) && !isMouseUpEventType(type) && !isMouseDraggedEventType(type) &&
      type != kUIEventTypeMouseMoved) {
    return std::nullopt;
  }
  UIEvent event(type, location, modifierFlags, timestamp, windowNumber);
  event.clickCount_ = clickCount;
  event.pressure_ = pressure;
  return event;
}

std::optional<UIEvent> UIEvent::enterExitEventWithType(
    UIEventType type, Point location, std::uint64_t modifierFlags, double timestamp,
    std::int64_t windowNumber, const std::shared_ptr<TrackingArea>& trackingArea, Value userData) {
  if (type != kUIEventTypeMouseEntered && type != kUIEventTypeMouseExited) return std::nullopt;
  UIEvent event(type, location, modifierFlags, timestamp, windowNumber);
  event.trackingArea_ = trackingArea;
  event.userData_ = std::move(userData);
  return event;
}

std::optional<UIEvent> UIEvent::keyEventWithType(UIEventType type, Point location,
                                                 std::uint64_t modifierFlags, double timestamp,
                                                 std::int64_t windowNumber, std::string characters,
                                                 std::string charactersIgnoringModifiers,
                                                 bool isARepeat, std::uint16_t keyCode) {
  if (type != kUIEventTypeKeyDown && type != kUIEventTypeKeyUp &&
      type != kUIEventTypeFlagsChanged) {
    return std::nullopt;
  }
  UIEvent event(type, location, modifierFlags, timestamp, windowNumber);
  event.characters_ = std::move(characters);
  event.charactersIgnoringModifiers_ = std::move(charactersIgnoringModifiers);
  event.isARepeat_ = isARepeat;
  event.keyCode_ = keyCode;
  return event;
}

UIEvent UIEvent::scrollWheelEvent(Point location, std::uint64_t modifierFlags, double timestamp,
                                  std::int64_t windowNumber, double deltaX, double deltaY) {
  UIEvent event(kUIEventTypeScrollWheel, location, modifierFlags, timestamp, windowNumber);
  event.deltaX_ = deltaX;
  event.deltaY_ = deltaY;
  return event;
}

std::optional<UIEvent> UIEvent::otherEventWithType(UIEventType type, Point location,
                                                   std::uint64_t modifierFlags, double timestamp,
                                                   std::int64_t windowNumber, std::int16_t subtype,
                                                   std::int64_t data1, std::int64_t data2) {
  // The range test relies on the four accepted types being numbered in a row, 13 to 16. Type 12
  // (flags changed) and type 22 (scroll wheel) both give nullopt.
  if (type < kUIEventTypeAppKitDefined || type > kUIEventTypePeriodic) return std::nullopt;
  UIEvent event(type, location, modifierFlags, timestamp, windowNumber);
  event.subtype_ = subtype;
  event.data1_ = data1;
  event.data2_ = data2;
  return event;
}

// Looked up by number on each call, so the event does not keep its window alive and the result can
// be null.
std::shared_ptr<Window> UIEvent::window() const { return Window::windowWithNumber(windowNumber_); }

std::int64_t UIEvent::buttonNumber() const {
  switch (type_) {
    case kUIEventTypeLeftMouseDown:
    case kUIEventTypeLeftMouseUp:
    case kUIEventTypeLeftMouseDragged:
    case kUIEventTypeMouseMoved:
      return 0;
    case kUIEventTypeRightMouseDown:
    case kUIEventTypeRightMouseUp:
    case kUIEventTypeRightMouseDragged:
      return 1;
    case kUIEventTypeOtherMouseDown:
    case kUIEventTypeOtherMouseUp:
    case kUIEventTypeOtherMouseDragged:
      return 2;
    // Events without a button report 0, the same as the left button, so callers have to check the
    // type first.
    default:
      return 0;
  }
}

Event UIEvent::cgEvent() const {
  // With window number 0 the location is in screen coordinates already. It is also passed on
  // unconverted when the window no longer exists.
  Point screen = location_;
  if (windowNumber_ != 0) {
    if (auto w = window()) screen = w->convertPointToScreen(location_);
  }
  // Two conversions in a row: window base to screen above, then screen to the global display space
  // here.
  Event event(type_, Displays::globalPointFromScreen(screen), modifierFlags_);
  // Negative times would not convert; events are never stamped before boot.
  event.setTimestamp(timestamp_ > 0 ? static_cast<std::uint64_t>(timestamp_ * 1e9) : 0);
  // Set for every type; for events not made by otherEventWithType the three values are zero.
  event.setSystemDefinedData({subtype_, data1_, data2_});
  // From here on a zero value leaves its field as the new event has it.
  if (clickCount_ != 0) event.setIntegerValueField(kMouseEventClickState, clickCount_);
  if (pressure_ != 0) event.setDoubleValueField(kMouseEventPressure, pressure_);
  // Moved events are left out: buttonNumber gives 0 for them, which would read as the left button.
  if (isMouseDownEventType(type_) || isMouseUpEventType(type_) || isMouseDraggedEventType(type_)) {
    event.setIntegerValueField(kMouseEventButtonNumber, buttonNumber());
  }
  if (keyCode_ != 0) event.setIntegerValueField(kKeyboardEventKeycode, keyCode_);
  if (isARepeat_) event.setIntegerValueField(kKeyboardEventAutorepeat, 1);
  if (type_ == kUIEventTypeScrollWheel) {
    // Axis 1 is vertical and axis 2 horizontal, hence y before x. Deltas become whole lines, with
    // halves rounded away from zero: 2.5 gives 3, -2.5 gives -3 and 0.4 gives 0.
    event.setIntegerValueField(kScrollWheelEventDeltaAxis1, std::lround(deltaY_));
    event.setIntegerValueField(kScrollWheelEventDeltaAxis2, std::lround(deltaX_));
  }
  return event;
}

Point UIEvent::mouseLocation() {
  // The reverse of the screen-to-global step in cgEvent.
  return Displays::screenPointFromGlobal(Displays::pointerLocation());
}

std::uint32_t UIEvent::pressedMouseButtons() { return Displays::pressedMouseButtons(); }

std::uint64_t UIEvent::currentModifierFlags() {
  // The mask keeps bits 16 to 31. For example, 0x20002 becomes 0x20000, which is plain Shift and
  // can be compared with the flag constants.
  return EventSource::flagsState(EventSourceStateID::CombinedSessionState) &
         kUIEventModifierFlagDeviceIndependentFlagsMask;
}

}  // namespace platform
