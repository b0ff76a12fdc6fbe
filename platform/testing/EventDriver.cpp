/*
 * Turns gestures into events on the shared application's queue. Mouse calls meet in postMouse(),
 * which converts the point, moves the host's pointer, sets the buttons and posts; scroll() does
 * the same without buttons, and key events leave the pointer alone. Events wait until dispatch()
 * runs, which click() calls itself. The pointer and buttons change at posting, so when a whole
 * gesture is posted first, they already stand where its last event left them as the first is
 * handled.
 */
#include "platform/testing/EventDriver.h"

#include "platform/core/Utf16.h"
#include "platform/host/Displays.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::testing {

EventDriver::EventDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

Point EventDriver::windowPoint(const View* view, Point point) const {
  return view ? view->convertPointToView(point, nullptr) : point;
}

void EventDriver::postMouse(UIEventType type, const View* view, Point point,
                            std::uint64_t modifiers, std::int64_t clicks) {
  const Point inWindow = windowPoint(view, point);
  // The host keeps the pointer in global coordinates, so the point goes from window to screen to
  // global.
  Displays::setPointerLocation(
      Displays::globalPointFromScreen(window_->convertPointToScreen(inWindow)));
  // Moves and drags also get 0 here but change no button: a drag relies on an earlier press() to
  // have the button down.
  const int button = type == kUIEventTypeRightMouseDown || type == kUIEventTypeRightMouseUp ? 1 : 0;
  if (isMouseDownEventType(type)) Displays::setMouseButtonPressed(button, true);
  if (isMouseUpEventType(type)) Displays::setMouseButtonPressed(button, false);
  const auto event = UIEvent::mouseEventWithType(type, inWindow, modifiers, Clock::awakeTime(),
                                                 window_->windowNumber(), clicks, 1);
  Application::sharedApplication()->postEvent(*event, false);
}

void EventDriver::press(const View* view, Point point, std::uint64_t modifiers,
                        std::int64_t clicks) {
  postMouse(kUIEventTypeLeftMouseDown, view, point, modifiers, clicks);
}

void EventDriver::drag(const View* view, Point point, std::uint64_t modifiers) {
  postMouse(kUIEventTypeLeftMouseDragged, view, point, modifiers, 1);
}

void EventDriver::release(const View* view, Point point, std::uint64_t modifiers) {
  postMouse(kUIEventTypeLeftMouseUp, view, point, modifiers, 1);
}

void EventDriver::moveMouse(const View* view, Point point) {
  postMouse(kUIEventTypeMouseMoved, view, point, 0, 0);
}

void EventDriver::rightPress(const View* view, Point point) {
  postMouse(kUIEventTypeRightMouseDown, view, point, 0, 1);
}

void EventDriver::rightRelease(const View* view, Point point) {
  postMouse(kUIEventTypeRightMouseUp, view, point, 0, 1);
}

void EventDriver::scroll(const View* view, Point point, double deltaX, double deltaY) {
  const Point inWindow = windowPoint(view, point);
  Displays::setPointerLocation(
      Displays::globalPointFromScreen(window_->convertPointToScreen(inWindow)));
  Application::sharedApplication()->postEvent(
      UIEvent::scrollWheelEvent(inWindow, 0, Clock::awakeTime(), window_->windowNumber(), deltaX,
                                deltaY),
      false);
}

void EventDriver::key(std::string characters, std::uint16_t keyCode, std::uint64_t modifiers) {
  auto app = Application::sharedApplication();
  for (UIEventType type : {kUIEventTypeKeyDown, kUIEventTypeKeyUp}) {
    app->postEvent(
        *UIEvent::keyEventWithType(type, {}, modifiers, Clock::awakeTime(), window_->windowNumber(),
                                   characters, characters, false, keyCode),
        false);
  }
}

// The keys carry key code 0 and no modifiers, so only their characters tell them apart.
void EventDriver::type(std::string_view text) {
  const std::u16string units = toUtf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A high surrogate takes the next unit along, so that a character beyond the basic plane is
    // one key. U+1F600 is D83D DE00: D83D & FC00 is D800, n is 2, and i steps over DE00. A high
    // surrogate at the very end goes alone.
    std::size_t n = (units[i] & 0xFC00) == 0xD800 && i + 1 < units.size() ? 2 : 1;
    key(fromUtf16(units.substr(i, n)));
    i += n - 1;
  }
}

void EventDriver::click(const View* view, Point point) {
  press(view, point);
  release(view, point);
  dispatch();
}

void EventDriver::dispatch() { drainMainQueue(); }

}  // namespace platform::testing
