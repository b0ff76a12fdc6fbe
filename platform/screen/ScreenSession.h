// A person at the simulated screen: turns pointer, button, wheel and key
// input (from the window on a real display or from the console) into the
// simulated desktop's hardware events, and plays the parts of the system a
// person meets directly: the status menu opens under its item and is
// tracked by the pointer, and movements, clicks, wheel ticks and keys reach
// the program's own windows. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/screen/ScreenCompositor.h"

namespace platform {

class Menu;
class MenuItem;
class Window;

class ScreenSession {
 public:
  ScreenSession() = default;
  ~ScreenSession();
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  // While on, a pop-up menu the program opens (a pop-up button's) shows on
  // this screen and waits for the person: a press on an item picks it, a
  // press elsewhere, another button or Escape dismisses it, and Return picks
  // the highlighted item. The run loop turns in its event-tracking mode
  // meanwhile, so the input that ends the wait must come from a source of
  // the common modes (the window's frames). One session at a time.
  void setTracksPopUpMenus(bool on);

  // Moves the pointer to the global point (clamped to the displays); the
  // movement's deltas go with the event.
  void movePointerTo(Point global);
  // Moves by the deltas. Against a screen edge the pointer stays where it
  // is and the event still carries the deltas: a push.
  void movePointerBy(double dx, double dy);
  // 0 left, 1 right, 2 and up the other buttons.
  void setButton(int button, bool down);
  // Notched wheel ticks (lines): positive right and up.
  void scrollWheel(std::int64_t horizontalLines, std::int64_t verticalLines);
  // A key press or release with modifier flags; `characters` for the
  // program's own windows.
  void key(std::uint16_t keyCode, std::uint64_t modifiers, bool down,
           const std::string& characters = {});

  // Chooses an item of the first status item's menu by title; false when
  // there is no such enabled item. `beforeChoosing` runs once the item is
  // known to be there, before its action (which may end the process).
  bool chooseStatusMenuItem(const std::string& title,
                            const std::function<void()>& beforeChoosing = {});
  // The titles chooseStatusMenuItem takes now: the first status item's
  // enabled items, in order.
  std::vector<std::string> statusMenuTitles() const;
  bool statusMenuIsOpen() const { return bool(overlay_.openStatusItem); }
  bool popUpMenuIsOpen() const { return bool(overlay_.popUpMenu); }

  const ScreenOverlay& overlay() const { return overlay_; }
  std::shared_ptr<BitmapImageRep> render() const { return ScreenCompositor::render(overlay_); }
  // The picture when anything it shows may have changed since the last one
  // this returned (platform/host ScreenChanges), or always after
  // invalidatePicture; otherwise none, and nothing is drawn.
  std::shared_ptr<BitmapImageRep> renderIfChanged();
  void invalidatePicture() { drawnCount_.reset(); }
  bool writeScreenshot(const std::filesystem::path& path) const {
    return ScreenCompositor::writeScreenshot(path, overlay_);
  }
  // "space 2/3 pointer 100,200 menu closed", then " showing Mission Control"
  // for each mode shown.
  std::string describe() const;

 private:
  void injectPointerEvent(std::uint32_t type, Point global, double dx, double dy, int button);
  // The pointer arrives at `to` (already clamped) after moving by the deltas.
  void movePointer(Point to, double dx, double dy);
  // The status bar and its menu take the press; true when they did.
  bool handleMenuPress(Point global);
  void openStatusMenu(const std::shared_ptr<class StatusItem>& item);
  std::shared_ptr<MenuItem> trackPopUpMenu(Menu& menu, std::optional<Rect> screenAnchor);
  // Ends the pop-up menu's wait with the item (none: dismissed).
  void endPopUpMenu(std::shared_ptr<MenuItem> chosen);
  void closeStatusMenu();
  // The program's window under the point, with the point in its base
  // coordinates.
  std::shared_ptr<Window> ownWindowAtPoint(Point global, Point* inWindow) const;
  void postMouseToWindow(const std::shared_ptr<Window>& window, Point global, std::uint32_t type);

  ScreenOverlay overlay_;
  bool tracksPopUpMenus_ = false;
  bool popUpEnded_ = false;
  std::shared_ptr<MenuItem> popUpChoice_;
  std::uint32_t pressedButtons_ = 0;
  std::uint64_t modifiers_ = 0;
  std::weak_ptr<Window> pressedWindow_;      // takes the drag and release of its press
  std::weak_ptr<Window> hoveredWindow_;      // under the pointer at its last movement
  std::optional<std::uint64_t> drawnCount_;  // the change count renderIfChanged drew
};

}  // namespace platform
