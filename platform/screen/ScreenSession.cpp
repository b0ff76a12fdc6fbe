/*
 * Each input call first injects a hardware event through EventTap, then decides whether the
 * program's windows hear of it too, as UIEvents posted to the application. That choice rests on
 * state kept between calls: held buttons, the last modifier flags, the pressed and hovered
 * windows, and the menu open in overlay_. A pop-up menu is a nested wait: trackPopUpMenu turns the
 * run loop while setButton and key, called from inside it, end it through endPopUpMenu. Pictures
 * are pulled by renderIfChanged, so code that alters the overlay has to note a change or drop the
 * drawn count.
 */
#include "platform/screen/ScreenSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/host/Displays.h"
#include "platform/host/Event.h"
#include "platform/host/EventTap.h"
#include "platform/host/KeyCodes.h"
#include "platform/host/MissionControlModes.h"
#include "platform/host/ScreenChanges.h"
#include "platform/host/Spaces.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/StatusBarButton.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

// A tick of 3 lines is reported as 3 in the line fields and 30 in the point fields of the same
// event.
constexpr std::int64_t kPointsPerWheelLine = 10;

// The arrow and function keys, whose events carry the fn flag as the
// keyboard sets it (the system's Space shortcuts expect it).
bool isFunctionGroupKey(std::uint16_t keyCode) {
  // ScreenWindow's key table sends 123 to 126 for the arrows and 122, 120, 99 and 118 for F1 to
  // F4, so those keys get the flag.
  switch (keyCode) {
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
    case 103:
    case 109:
    case 111:
    case 118:
    case 120:
    case 122:
    case 123:
    case 124:
    case 125:
    case 126:
      return true;
    default:
      return false;
  }
}

// The button must be 0 to 31, since a shift by 32 or more is undefined; setButton refuses others
// and movePointer's search stops at 31.
bool isDown(std::uint32_t buttons, int button) { return buttons & (1u << button); }

// The lowest button wins: with left and right both held (mask 3) the movement is a left drag. An
// empty mask is a plain move.
EventType pointerMoveType(std::uint32_t buttons) {
  if (isDown(buttons, 0)) return kEventLeftMouseDragged;
  if (isDown(buttons, 1)) return kEventRightMouseDragged;
  if (buttons) return kEventOtherMouseDragged;
  return kEventMouseMoved;
}

// Buttons 2 and up share one type and are told apart by the button number that injectPointerEvent
// writes into the event.
EventType buttonEventType(int button, bool down) {
  if (button == 0) return down ? kEventLeftMouseDown : kEventLeftMouseUp;
  if (button == 1) return down ? kEventRightMouseDown : kEventRightMouseUp;
  return down ? kEventOtherMouseDown : kEventOtherMouseUp;
}

std::shared_ptr<StatusItem> firstStatusItem() {
  auto items = StatusBar::systemStatusBar()->statusItems();
  return items.empty() ? nullptr : items.front();
}

}  // namespace

ScreenSession::~ScreenSession() { setTracksPopUpMenus(false); }

void ScreenSession::setTracksPopUpMenus(bool on) {
  // A session that never turned tracking on leaves the tracker alone here, even from its
  // destructor. One that did must clear it before it dies, because the tracker holds a raw `this`.
  if (on == tracksPopUpMenus_) return;
  tracksPopUpMenus_ = on;
  if (on) {
    Menu::setPopUpTracker(
        [this](Menu& menu, std::optional<Rect> anchor) { return trackPopUpMenu(menu, anchor); });
  } else {
    Menu::setPopUpTracker(nullptr);
  }
}

// Blocks its caller until the person has chosen, then returns the item, or null when the menu was
// dismissed.
std::shared_ptr<MenuItem> ScreenSession::trackPopUpMenu(Menu& menu,
                                                        std::optional<Rect> screenAnchor) {
  // The caller gets the same null as for a dismissal.
  if (overlay_.popUpMenu) return nullptr;  // one at a time
  closeStatusMenu();
  // Without an anchor the menu is placed against an empty rectangle at the pointer.
  Rect anchor{Displays::pointerLocation(), {0, 0}};
  if (screenAnchor) {
    // In screen coordinates the top edge is maxY: a rect at (100, 200) sized 80 by 20 has its
    // top-left corner at (100, 220), and that point becomes the global origin.
    const Point topLeft =
        Displays::globalPointFromScreen({screenAnchor->origin.x, maxY(*screenAnchor)});
    anchor = {topLeft, screenAnchor->size};
  }
  // Shares ownership for the whole wait, since code run by the loop may drop the other references.
  // The menu must already be owned by a shared_ptr.
  auto held = std::static_pointer_cast<Menu>(menu.shared_from_this());
  const Rect frame = ScreenCompositor::popUpMenuFrame(menu, anchor);
  overlay_.popUpMenu = OpenPopUpMenu{
      held, frame,
      ScreenCompositor::menuItemIndexAtPoint(menu, frame, Displays::pointerLocation())};
  // The flag is still true from the previous menu; left so, the wait below would end before it
  // began.
  popUpEnded_ = false;
  popUpChoice_.reset();
  invalidatePicture();
  // The person's input arrives through the run loop, which turns here.
  while (!popUpEnded_)
    RunLoop::main().runModeBeforeDate(kEventTrackingRunLoopMode, Clock::now() + 0.1);
  // The menu stays in the overlay until the loop has returned, so input arriving after the choice
  // still finds it and is kept from the windows.
  overlay_.popUpMenu.reset();
  invalidatePicture();
  // The exchange empties the member, so the session does not keep the chosen item alive.
  return std::exchange(popUpChoice_, nullptr);
}

// Nothing is torn down here: the flag is seen by trackPopUpMenu once the current pass of its run
// loop returns.
void ScreenSession::endPopUpMenu(std::shared_ptr<MenuItem> chosen) {
  popUpChoice_ = std::move(chosen);
  popUpEnded_ = true;
}

void ScreenSession::injectPointerEvent(std::uint32_t type, Point global, double dx, double dy,
                                       int button) {
  Event event(type, global);
  // Deltas are rounded to whole points, halves away from zero: 1.5 becomes 2 and 0.4 becomes 0.
  event.setIntegerValueField(kMouseEventDeltaX, std::llround(dx));
  event.setIntegerValueField(kMouseEventDeltaY, std::llround(dy));
  event.setIntegerValueField(kMouseEventButtonNumber, button);
  event.setFlags(modifiers_);
  EventTap::injectHardwareEvent(std::move(event));
}

void ScreenSession::movePointerTo(Point global) {
  const Point from = Displays::pointerLocation();
  // The deltas are measured to the unclamped target. From x 1900 to a requested 2000 the event
  // carries 100, however far the clamped pointer really went.
  movePointer(Displays::clampToDisplays(global), global.x - from.x, global.y - from.y);
}

void ScreenSession::movePointerBy(double dx, double dy) {
  const Point from = Displays::pointerLocation();
  movePointer(Displays::clampToDisplays({from.x + dx, from.y + dy}), dx, dy);
}

void ScreenSession::movePointer(Point to, double dx, double dy) {
  // The event names the lowest held button: with right and middle down (mask 6) it is a right drag
  // with button 1. With none held the number stays 0.
  const EventType type = pointerMoveType(pressedButtons_);
  int button = 0;
  while (button < 31 && pressedButtons_ && !isDown(pressedButtons_, button)) ++button;
  injectPointerEvent(type, to, dx, dy, button);
  if (auto& popUp = overlay_.popUpMenu) {
    popUp->highlightedIndex =
        ScreenCompositor::menuItemIndexAtPoint(*popUp->menu, popUp->frame, to);
    return;  // the menu holds the pointer
  }
  // Unlike a pop-up, an open status menu does not end the handling here; the windows below still
  // hear the movement.
  if (overlay_.openStatusItem)
    overlay_.highlightedMenuIndex =
        ScreenCompositor::menuItemIndexAtPoint(*overlay_.openStatusItem, to);
  if (type == kEventLeftMouseDragged) {
    // A drag follows the window that took the press, even when the pointer has left its frame. If
    // that window is gone, the lock is null and nothing is posted.
    if (auto window = pressedWindow_.lock()) postMouseToWindow(window, to, type);
  } else if (type == kEventMouseMoved) {
    // Hover: the window under the pointer hears the movement, and so does
    // the one it just left (its tracking areas see the pointer go).
    auto window = ownWindowAtPoint(to, nullptr);
    auto previous = hoveredWindow_.lock();
    if (previous && previous != window) postMouseToWindow(previous, to, kUIEventTypeMouseMoved);
    if (window) postMouseToWindow(window, to, kUIEventTypeMouseMoved);
    hoveredWindow_ = window;
  }
}

void ScreenSession::setButton(int button, bool down) {
  if (button < 0 || button > 31) return;
  // Drops a repeated state. The click that confines the pointer in ScreenWindow never arrives here
  // as a press, so its release finds the button not held and stops at this line.
  if (isDown(pressedButtons_, button) == down) return;
  const Point at = Displays::pointerLocation();
  if (down)
    pressedButtons_ |= 1u << button;
  else
    pressedButtons_ &= ~(1u << button);
  injectPointerEvent(buttonEventType(button, down), at, 0, 0, button);
  if (const auto& popUp = overlay_.popUpMenu) {
    // A release does not choose, so the button that opened the menu can be let go. Once the menu
    // has ended, further presses cannot replace the choice.
    if (!down || popUpEnded_) return;
    // Another button gives no index even over an item, which dismisses the menu.
    const auto index = button == 0
                           ? ScreenCompositor::menuItemIndexAtPoint(*popUp->menu, popUp->frame, at)
                           : std::nullopt;
    endPopUpMenu(index ? popUp->menu->itemAtIndex(*index) : nullptr);
    return;  // the press ends the menu and reaches no window
  }
  // Right and other buttons exist for the program as hardware events alone.
  if (button != 0) return;
  if (down) {
    // Menus come before windows, so a press on an open menu does not also click the window behind
    // it.
    if (handleMenuPress(at)) return;
    Point inWindow;
    if (auto window = ownWindowAtPoint(at, &inWindow)) {
      pressedWindow_ = window;
      postMouseToWindow(window, at, kUIEventTypeLeftMouseDown);
    }
  } else if (auto window = pressedWindow_.lock()) {
    pressedWindow_.reset();
    postMouseToWindow(window, at, kUIEventTypeLeftMouseUp);
  }
}

void ScreenSession::scrollWheel(std::int64_t horizontalLines, std::int64_t verticalLines) {
  Event event(kEventScrollWheel, Displays::pointerLocation());
  event.setIntegerValueField(kScrollWheelEventDeltaAxis1, verticalLines);
  event.setIntegerValueField(kScrollWheelEventDeltaAxis2, horizontalLines);
  event.setIntegerValueField(kScrollWheelEventPointDeltaAxis1, verticalLines * kPointsPerWheelLine);
  event.setIntegerValueField(kScrollWheelEventPointDeltaAxis2,
                             horizontalLines * kPointsPerWheelLine);
  event.setFlags(modifiers_);
  EventTap::injectHardwareEvent(std::move(event));
  // The pointer is read again after the injection, and the wheel goes to the window under it, not
  // to the key window.
  const Point at = Displays::pointerLocation();
  Point inWindow;
  if (auto window = ownWindowAtPoint(at, &inWindow)) {
    Application::sharedApplication()->postEvent(
        UIEvent::scrollWheelEvent(inWindow, modifiers_, Clock::awakeTime(), window->windowNumber(),
                                  double(horizontalLines), double(verticalLines)),
        false);
  }
}

void ScreenSession::key(std::uint16_t keyCode, std::uint64_t modifiers, bool down,
                        const std::string& characters) {
  // Stored before the fn flag is added below, so pointer events sent while an arrow key is held do
  // not carry fn.
  modifiers_ = modifiers;
  if (isFunctionGroupKey(keyCode)) modifiers |= kEventFlagMaskSecondaryFn;
  Event event(down ? kEventKeyDown : kEventKeyUp, Displays::pointerLocation());
  event.setIntegerValueField(kKeyboardEventKeycode, keyCode);
  event.setFlags(modifiers);
  EventTap::injectHardwareEvent(std::move(event));
  // While a pop-up waits, other keys are swallowed as well. Return with nothing highlighted
  // dismisses.
  if (const auto& popUp = overlay_.popUpMenu) {
    if (down && keyCode == kKeyCodeEscape) endPopUpMenu(nullptr);
    if (down && keyCode == kKeyCodeReturn)
      endPopUpMenu(popUp->highlightedIndex ? popUp->menu->itemAtIndex(*popUp->highlightedIndex)
                                           : nullptr);
    return;
  }
  auto window = Window::keyWindow();
  // Arrows and function keys from the real window come with no characters, so they end here,
  // having gone out as hardware events.
  if (!window || characters.empty()) return;
  auto uiEvent = UIEvent::keyEventWithType(down ? kUIEventTypeKeyDown : kUIEventTypeKeyUp, {},
                                           modifiers, Clock::awakeTime(), window->windowNumber(),
                                           characters, characters, false, keyCode);
  if (uiEvent) Application::sharedApplication()->postEvent(*uiEvent, false);
}

std::vector<std::string> ScreenSession::statusMenuTitles() const {
  std::vector<std::string> titles;
  auto item = firstStatusItem();
  auto menu = item ? item->menu() : nullptr;
  if (!menu) return titles;
  // Brings the enabled states up to date before they are filtered; the filter matches the
  // conditions in chooseStatusMenuItem.
  menu->update();
  for (const auto& entry : menu->items()) {
    if (!entry->isSeparatorItem() && entry->isEnabled() && !entry->action().empty())
      titles.push_back(entry->title());
  }
  return titles;
}

bool ScreenSession::chooseStatusMenuItem(const std::string& title,
                                         const std::function<void()>& beforeChoosing) {
  closeStatusMenu();
  auto item = firstStatusItem();
  auto menu = item ? item->menu() : nullptr;
  if (!menu) return false;
  auto entry = menu->itemWithTitle(title);
  if (!entry) return false;
  menu->update();
  if (!entry->isEnabled() || entry->isSeparatorItem() || entry->action().empty()) return false;
  // Runs after the last check that can refuse the item.
  if (beforeChoosing) beforeChoosing();
  return menu->chooseItem(entry);
}

bool ScreenSession::handleMenuPress(Point global) {
  // The copied pointer keeps the item alive after closeStatusMenu has cleared the overlay. Closing
  // first also means the item's action runs with the menu already shut.
  if (auto open = overlay_.openStatusItem) {
    const auto index = ScreenCompositor::menuItemIndexAtPoint(*open, global);
    closeStatusMenu();
    if (index) {
      if (auto menu = open->menu()) menu->chooseItemAtIndex(*index);
    }
    return true;  // a press anywhere ends the menu
  }
  for (const auto& item : StatusBar::systemStatusBar()->statusItems()) {
    const auto frame = ScreenCompositor::statusItemFrame(*item);
    // An item without a menu does not take the press, which then goes on to the windows.
    if (frame && pointInRect(global, *frame) && item->menu()) {
      openStatusMenu(item);
      return true;
    }
  }
  return false;
}

// The item must have a menu, which handleMenuPress has checked.
void ScreenSession::openStatusMenu(const std::shared_ptr<StatusItem>& item) {
  item->menu()->update();
  item->menu()->open();
  if (item->highlightMode()) item->button()->highlight(true);
  overlay_.openStatusItem = item;
  overlay_.highlightedMenuIndex.reset();
  ScreenChanges::note();
}

// May be called with nothing open; it still notes a change, so the next renderIfChanged may draw
// again.
void ScreenSession::closeStatusMenu() {
  if (auto item = overlay_.openStatusItem) item->button()->highlight(false);
  overlay_.openStatusItem.reset();
  overlay_.highlightedMenuIndex.reset();
  ScreenChanges::note();
}

std::shared_ptr<Window> ScreenSession::ownWindowAtPoint(Point global, Point* inWindow) const {
  const Point screen = Displays::screenPointFromGlobal(global);
  auto bar = StatusBar::systemStatusBar()->window();
  for (const auto& window : Window::orderedVisibleWindows()) {
    // The status bar's own window is skipped because handleMenuPress deals with presses there.
    if (window == bar || !window->isOnActiveSpace()) continue;
    if (!pointInRect(screen, window->frame())) continue;
    if (inWindow) *inWindow = window->convertPointFromScreen(screen);
    return window;
  }
  return nullptr;
}

void ScreenSession::postMouseToWindow(const std::shared_ptr<Window>& window, Point global,
                                      std::uint32_t type) {
  // Converted for this window afresh, since a drag, a release or a hover leaving it can lie
  // outside its frame.
  const Point inWindow = window->convertPointFromScreen(Displays::screenPointFromGlobal(global));
  auto event = UIEvent::mouseEventWithType(type, inWindow, modifiers_, Clock::awakeTime(),
                                           window->windowNumber(), 1, 1);
  if (event) Application::sharedApplication()->postEvent(*event, false);
}

std::shared_ptr<BitmapImageRep> ScreenSession::renderIfChanged() {
  // An empty count, at the start or after invalidatePicture, skips the comparison and forces a
  // drawing.
  if (drawnCount_ && !ScreenChanges::changedSince(*drawnCount_, Clock::awakeTime())) return nullptr;
  auto picture = render();
  // Counted after drawing: what the drawing itself settles (a layer's scale
  // taken from its window) is in this picture already.
  drawnCount_ = ScreenChanges::count();
  return picture;
}

std::string ScreenSession::describe() const {
  const Point at = Displays::pointerLocation();
  // The space index counts from 0 and is shown from 1, so index 1 of 3 reads "space 2/3".
  std::string text = "space " + std::to_string(Spaces::currentSpaceIndex() + 1) + "/" +
                     std::to_string(Spaces::spaces().size()) + " pointer " +
                     std::to_string(std::lround(at.x)) + "," + std::to_string(std::lround(at.y)) +
                     " menu " + (overlay_.openStatusItem ? "open" : "closed");
  for (MissionControlMode mode : MissionControlModes::shownModes()) {
    text += " showing ";
    text += MissionControlModes::displayName(mode);
  }
  return text;
}

}  // namespace platform
