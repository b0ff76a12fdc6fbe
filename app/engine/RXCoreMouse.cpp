// Mouse and scroll posting of the input synthesis: presses and releases with
// click counting, movements that stay on the screens, wheel and continuous
// scrolling, all through the session's source and posting target.
#include <cmath>
#include <optional>

#include "app/engine/RXCore.h"
#include "app/engine/RXCoreSession.h"
#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventSource.h"
#include "platform/runtime/Clock.h"

using platform::Event;
using platform::Point;

namespace {

// An extra bit in the flags word, set by moveMouse so that mouseEventKind picks the dragged type
// when a button is held.
constexpr RXCoreEventFlags kRXCoreMouseDragged = 0x02;

struct MouseEventKind {
  platform::EventType type;
  std::optional<std::int64_t> button;  // none for a plain movement
};

// The event type for the lowest held button of the mask (bits 0-31) and what
// the flags say: press, else drag, else release, else movement.
MouseEventKind mouseEventKind(std::uint64_t mask, RXCoreEventFlags flags) {
  using namespace platform;
  const std::uint32_t low = std::uint32_t(mask);
  // Must come before the bit count below, whose result is undefined for 0.
  if (low == 0) return {kEventMouseMoved, std::nullopt};
  // The lowest set bit is the button number: mask 0b110 (right and one other) gives 1, the right
  // button.
  const int button = __builtin_ctz(low);
  struct Row {
    EventType down, dragged, up;
  };
  constexpr Row kRows[] = {
      {kEventLeftMouseDown, kEventLeftMouseDragged, kEventLeftMouseUp},
      {kEventRightMouseDown, kEventRightMouseDragged, kEventRightMouseUp},
      {kEventOtherMouseDown, kEventOtherMouseDragged, kEventOtherMouseUp},
  };
  // Buttons from 2 up share the third row; the real number still travels in the returned button,
  // so button 4 is an "other" event numbered 4.
  const Row& row = kRows[button < 2 ? button : 2];
  EventType type = kEventMouseMoved;
  if (flags & RXCoreEventFlagDown) {
    type = row.down;
  } else if (flags & kRXCoreMouseDragged) {
    type = row.dragged;
  } else if (flags & RXCoreEventFlagUp) {
    type = row.up;
  }
  return {type, button};
}

Point flooredThroughFloat(Point p) {
  // Floors rather than truncates, so -0.5 becomes -1. Going through float rounds first:
  // 99.99999999 turns into 100, not 99.
  return {std::floor(static_cast<float>(p.x)), std::floor(static_cast<float>(p.y))};
}

bool onSomeDisplay(Point p) { return platform::Displays::displayContainingPoint(p).has_value(); }

// The target kept on the screens: clamped, one edge at a time, into the
// display the pointer comes from until it lies on some display. Unchanged
// when no display holds the starting point.
Point validatedPoint(Point target, Point from) {
  const auto display = platform::Displays::displayContainingPoint(from);
  // Returned as given, without flooring, so fractions can survive on this path.
  if (!display) return target;
  if (onSomeDisplay(target)) return flooredThroughFloat(target);
  const platform::Rect& b = display->frame;
  Point p = target;
  // The order is bottom, top, right, left. It matters because the loop stops at the first point
  // that lies on a display.
  const auto steps = {
      +[](Point& q, const platform::Rect& r) {
        // The last row inside a display is one less than its height: at origin 0 with height 1080
        // the limit is 1079.
        q.y = std::min(q.y, r.origin.y + r.size.height - 1);
      },
      +[](Point& q, const platform::Rect& r) { q.y = std::max(q.y, r.origin.y); },
      +[](Point& q, const platform::Rect& r) {
        q.x = std::min(q.x, r.origin.x + r.size.width - 1);
      },
      +[](Point& q, const platform::Rect& r) { q.x = std::max(q.x, r.origin.x); },
  };
  for (const auto& step : steps) {
    step(p, b);
    // Stopping early lets the pointer cross to a neighbour. With two 1920x1080 displays side by
    // side, going from the left one to (2500, 1200) first gives (2500, 1079), which is on the
    // right one, so x is left alone.
    if (onSomeDisplay(p)) break;
  }
  return flooredThroughFloat(p);
}

void setButtonFields(Event& event, const MouseEventKind& kind) {
  event.setType(kind.type);
  // A plain movement has no button, so the field is not written.
  if (kind.button) event.setIntegerValueField(platform::kMouseEventButtonNumber, *kind.button);
}

}  // namespace

double RXCore::doubleClickInterval() { return platform::Displays::doubleClickInterval(); }

Point RXCore::globalMousePosition() { return platform::Displays::pointerLocation(); }

void RXCore::postMouseButton(RXCoreSession& session, std::uint32_t button, RXCoreEventFlags flags) {
  // Buttons beyond the 64 of the pressed mask do not exist.
  if (button >= 64) return;
  // The flags select which of the session's input states applies, so buttons held in one way of
  // posting do not count in the other.
  RXCoreMouseButtonState& state = session.inputState(flags).mouseButtonState;
  prepare(session, flags);
  // The 64-bit one is needed because shifting a plain int would be undefined for the higher
  // buttons.
  const std::uint64_t bit = std::uint64_t(1) << button;
  const bool up = flags & RXCoreEventFlagUp;
  const bool down = !up && (flags & RXCoreEventFlagDown);
  std::uint64_t pressed = 0;
  if (up) {
    pressed = state.pressedButtons & ~bit;
  } else if (down) {
    pressed = state.pressedButtons | bit;
  }
  // Pressing a button already held, or releasing one that is not, changes nothing in the mask and
  // posts no event. The click sequence stays as it was.
  if (pressed == state.pressedButtons) return;

  Event event = session.eventSource()->createEvent();
  // Passes only this button's bit, not the whole mask, so the event names this button even while a
  // lower-numbered one is held.
  setButtonFields(event, mouseEventKind(bit, flags));
  event.setIntegerValueField(platform::kMouseEventDeltaX, 0);
  event.setIntegerValueField(platform::kMouseEventDeltaY, 0);
  event.setLocation(globalMousePosition());
  if (down) {
    const double now = platform::Clock::now();
    // The gap is measured from the previous press. With an interval of 0.5 s, presses of one
    // button at 10.0, 10.3 and 11.0 count 1, 2 and 1.
    if (button == state.lastButton && now - state.lastPressTime < doubleClickInterval()) {
      ++state.clickCount;
    } else {
      state.clickCount = 1;
      state.movedSincePress = false;
    }
    state.lastPressTime = now;
    state.lastButton = button;
  }
  // Runs before the click state is written, so the release that ends a drag carries 0. A quick
  // press after it then counts up to 1 instead of becoming a double click.
  if (up && state.movedSincePress) {
    state.clickCount = 0;
    state.movedSincePress = false;
  }
  event.setIntegerValueField(platform::kMouseEventClickState, state.clickCount);
  // Uses the mask after the change: releasing one of two held buttons still reports full pressure.
  event.setDoubleValueField(platform::kMouseEventPressure, pressed != 0 ? 1.0 : 0.0);
  state.pressedButtons = pressed;
  post(session, flags, std::move(event));
}

Point RXCore::moveMouse(RXCoreSession& session, Point point, RXCoreEventFlags flags) {
  const Point raw = globalMousePosition();
  // Floored so that it compares with whole-pixel targets; a pointer at 100.6 counts as being at
  // 100.
  const Point current{std::floor(raw.x), std::floor(raw.y)};
  if (point == current) return point;
  const Point target = validatedPoint(point, current);
  // Holds when the target was pushed back to the start, as at a screen edge. Nothing is posted and
  // the click sequence is not marked as moved.
  if (target == current) return current;
  RXCoreMouseButtonState& state = session.inputState(flags).mouseButtonState;
  state.movedSincePress = true;
  prepare(session, flags);
  Event event = session.eventSource()->createEvent();
  // Takes the full mask: with several buttons held, the drag is attributed to the lowest-numbered
  // one.
  setButtonFields(event, mouseEventKind(state.pressedButtons, flags | kRXCoreMouseDragged));
  event.setLocation(target);
  // Deltas come from the corrected target, so they match the distance travelled rather than the
  // one requested.
  event.setIntegerValueField(platform::kMouseEventDeltaX,
                             static_cast<std::int64_t>(target.x - current.x));
  event.setIntegerValueField(platform::kMouseEventDeltaY,
                             static_cast<std::int64_t>(target.y - current.y));
  event.setIntegerValueField(platform::kMouseEventClickState, state.clickCount);
  event.setDoubleValueField(platform::kMouseEventPressure, state.pressedButtons ? 1.0 : 0.0);
  post(session, flags, std::move(event));
  return target;
}

Point RXCore::postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session, Point point,
                                       RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  // With no usable session the pointer stays put, so its present position is the honest answer.
  if (!s) return globalMousePosition();
  return moveMouse(*s, point, flags);
}

Point RXCore::postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                       RXCoreMouseOffset offset, RXCoreEventFlags flags) {
  if (offset.dx == 0 && offset.dy == 0) return {0, 0};
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return {0, 0};
  const Point raw = globalMousePosition();
  const Point current{std::floor(raw.x), std::floor(raw.y)};
  const Point moved = moveMouse(*s, {current.x + offset.dx, current.y + offset.dy}, flags);
  // Reports the distance actually moved. On a single 1920-wide display with the pointer at x 1919,
  // an offset of 10 to the right returns 0.
  return {moved.x - current.x, moved.y - current.y};
}

void RXCore::postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                      RXCoreMouseButton button, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  if (RXCoreSession* s = usable(session)) postMouseButton(*s, button.number, flags);
}

void RXCore::postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                      RXCoreScrollWheel wheel, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return;
  prepare(*s, flags);
  // Axis 0 goes to the first wheel and axis 1 to the second. With another axis value both are 0,
  // yet an event is still posted.
  Event event = s->eventSource()->createScrollWheelEvent(platform::ScrollEventUnit::Pixel, 2,
                                                         wheel.axis == 0 ? wheel.movement : 0,
                                                         wheel.axis == 1 ? wheel.movement : 0);
  post(*s, flags, std::move(event));
}

void RXCore::postMouseEventForSession(const std::shared_ptr<RXCoreSession>& session,
                                      RXCoreContinuousScroll scroll, RXCoreEventFlags flags) {
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return;
  prepare(*s, flags);
  // Built as an empty event that is turned into a scroll by its type and fields, because the
  // continuous mark and both deltas are set by hand here.
  Event event = s->eventSource()->createEvent();
  event.setType(platform::kEventScrollWheel);
  event.setIntegerValueField(platform::kScrollWheelEventDeltaAxis1, scroll.vertical);
  event.setIntegerValueField(platform::kScrollWheelEventDeltaAxis2, scroll.horizontal);
  event.setIntegerValueField(platform::kScrollWheelEventDeltaAxis3, 0);
  event.setIntegerValueField(platform::kScrollWheelEventIsContinuous, 1);
  post(*s, flags, std::move(event));
}

bool RXCore::mouseButton(std::uint32_t button, const std::shared_ptr<RXCoreSession>& session,
                         RXCoreEventFlags flags) {
  // Checked before the shift below, which is undefined for 64 and up.
  if (button >= 64) return false;
  platform::RecursiveMutexLock lock(mutex_);
  RXCoreSession* s = usable(session);
  if (!s) return false;
  // Null here means no state is recorded for this way of posting, and it is reported as not
  // pressed.
  const RXCoreInputState* state = s->existingInputState(flags);
  // Reflects the presses this session posted, not the physical state of the mouse.
  return state && (state->mouseButtonState.pressedButtons & (std::uint64_t(1) << button));
}
