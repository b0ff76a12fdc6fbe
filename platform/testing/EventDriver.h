// Synthetic input for a window: mouse presses, drags, releases, movements,
// scroll-wheel and key events at points given in a view's coordinates. Each
// event moves the host's pointer (and its buttons) as the hardware would and
// is posted to the application's queue; dispatch() runs the main queue so
// that the posted events reach the window, a modal tracking loop taking the
// ones it waits for. Posting a whole gesture before dispatching lets a
// control's tracking loop see it all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/UIEvent.h"

namespace platform {
class View;
class Window;
}  // namespace platform

namespace platform::testing {

class EventDriver {
 public:
  explicit EventDriver(std::shared_ptr<Window> window);

  // `view` null: the point is in the window's base coordinates.
  void press(const View* view, Point point, std::uint64_t modifiers = 0, std::int64_t clicks = 1);
  void drag(const View* view, Point point, std::uint64_t modifiers = 0);
  void release(const View* view, Point point, std::uint64_t modifiers = 0);
  void moveMouse(const View* view, Point point);
  void rightPress(const View* view, Point point);
  void rightRelease(const View* view, Point point);
  void scroll(const View* view, Point point, double deltaX, double deltaY);
  // Key down and up of one key; the characters ignoring modifiers are the
  // same text.
  void key(std::string characters, std::uint16_t keyCode = 0, std::uint64_t modifiers = 0);
  // One key per character.
  void type(std::string_view text);

  // A press and a release at the point, then dispatch().
  void click(const View* view, Point point);
  // Lets the main run loop dispatch everything posted.
  void dispatch();

 private:
  Point windowPoint(const View* view, Point point) const;
  void postMouse(UIEventType type, const View* view, Point point, std::uint64_t modifiers,
                 std::int64_t clicks);

  std::shared_ptr<Window> window_;
};

}  // namespace platform::testing
