/*
 * Keeps one process-wide record of the simulated displays, the pointer, the held mouse buttons and
 * the input timings. The public calls reach it through displaysState() and work under its lock, so
 * results leave as copies or as a shared immutable list. The display list is never empty, which
 * lets the code take its first element, the main display, unchecked. The setters for the list and
 * the sleep state announce a change only after releasing the lock.
 */
#include "platform/host/Displays.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/host/ScreenChanges.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"

namespace platform {
namespace {

constexpr double kDefaultDoubleClickInterval = 0.5;
constexpr double kDefaultKeyRepeatDelay = 0.5;
constexpr double kDefaultKeyRepeatInterval = 1.0 / 12;

// The list is held twice, and both forms must change together under the lock; sharedDisplays is
// null until setDefaults() fills it.
struct DisplaysState {
  std::vector<Display> displays;
  // A copy of displays handed out whole; replaced with every change.
  std::shared_ptr<const std::vector<Display>> sharedDisplays;
  Point pointer;
  std::uint32_t buttons = 0;
  bool asleep = false;
  double doubleClickInterval = kDefaultDoubleClickInterval;
  double keyRepeatDelay = kDefaultKeyRepeatDelay;
  double keyRepeatInterval = kDefaultKeyRepeatInterval;

  void setDefaults() {
    // The built-in panel, as the device registry describes it.
    displays = {Display{1, Rect{{0, 0}, {1440, 900}}, 2, 0x610, 0xa028, kDisplayUnknownNumber, true,
                        0, "Color LCD",
                        "IOService:/AppleACPIPlatformExpert/PCI0@0/IGPU@2/"
                        "AppleIntelFramebuffer@0/display0/AppleBacklightDisplay-610-a028"}};
    asleep = false;
    sharedDisplays = std::make_shared<const std::vector<Display>>(displays);
    pointer = {720, 450};
    buttons = 0;
    doubleClickInterval = kDefaultDoubleClickInterval;
    keyRepeatDelay = kDefaultKeyRepeatDelay;
    keyRepeatInterval = kDefaultKeyRepeatInterval;
  }
};

// The first value goes through setDefaults() because a plain DisplaysState has no displays, and
// front() on an empty list is undefined.
LockedState<DisplaysState>& displaysState() {
  static NoDestructor<LockedState<DisplaysState>> s([] {
    DisplaysState d;
    d.setDefaults();
    return d;
  }());
  static const ResetRegistration reset(ResetStage::Host, &Displays::resetForTesting);
  return *s;
}

// Half-open on both axes, so adjoining displays share no point: with frames 1440 wide starting at
// x 0 and 1440, x 1440 lies in the second only.
bool contains(const Rect& r, Point p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

// The last whole point inside is one point short of the maximum edge.
Point clampToRect(const Rect& r, Point p) {
  // For the default panel the largest x is 0 + 1440 - 1 = 1439. The outer max covers frames under
  // one point wide, where the upper bound would drop below the lower and std::clamp would be
  // undefined.
  const double maxX = std::max(r.origin.x, r.origin.x + r.size.width - 1);
  const double maxY = std::max(r.origin.y, r.origin.y + r.size.height - 1);
  return {std::clamp(p.x, r.origin.x, maxX), std::clamp(p.y, r.origin.y, maxY)};
}

// Needs the lock held when given the shared state's list. Squared distances are enough for
// comparing: from (2000, 450) the default panel offers (1439, 450) at 561 * 561 = 314721. The
// strict comparison keeps the earlier display on a tie.
Point clampLocked(const std::vector<Display>& displays, Point p) {
  Point best = p;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const Display& display : displays) {
    if (contains(display.frame, p)) return p;
    const Point candidate = clampToRect(display.frame, p);
    const double dx = candidate.x - p.x, dy = candidate.y - p.y;
    const double distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

double mainHeight() {
  auto [s, lock] = displaysState().lock();
  return s.displays.front().frame.size.height;
}

}  // namespace

std::vector<Display> Displays::displays() {
  auto [s, lock] = displaysState().lock();
  return s.displays;
}

// A list already handed out stays valid and unchanged, as setDisplays() installs a new vector
// instead of editing the old one.
std::shared_ptr<const std::vector<Display>> Displays::displayList() {
  auto [s, lock] = displaysState().lock();
  return s.sharedDisplays;
}

void Displays::setDisplays(std::vector<Display> displays) {
  ScreenChanges::note();
  if (displays.empty()) return;
  auto [s, lock] = displaysState().lock();
  s.displays = std::move(displays);
  s.sharedDisplays = std::make_shared<const std::vector<Display>>(s.displays);
  s.pointer = clampLocked(s.displays, s.pointer);
  // Observers may call back into Displays, so the lock is dropped before posting.
  lock.unlock();
  NotificationCenter::defaultCenter().post(kApplicationDidChangeScreenParametersNotification);
}

bool Displays::displaysAsleep() {
  auto [s, lock] = displaysState().lock();
  return s.asleep;
}

void Displays::setDisplaysAsleep(bool asleep) {
  {
    auto [s, lock] = displaysState().lock();
    if (s.asleep == asleep) return;
    s.asleep = asleep;
  }
  NotificationCenter::workspaceCenter().post(asleep ? kWorkspaceScreensDidSleepNotification
                                                    : kWorkspaceScreensDidWakeNotification);
}

Display Displays::mainDisplay() {
  auto [s, lock] = displaysState().lock();
  return s.displays.front();
}

// The flip is its own inverse: with a main display 900 points high, y 100 becomes 800 and 800
// becomes 100.
Point Displays::screenPointFromGlobal(Point global) { return {global.x, mainHeight() - global.y}; }

Point Displays::globalPointFromScreen(Point screen) { return {screen.x, mainHeight() - screen.y}; }

Rect Displays::screenFrame(const Display& display) {
  const Rect& f = display.frame;
  // The bottom edge is flipped, since it holds the new origin. A display 1080 high directly above
  // a 900-high main one has global y -1080 and gets 900 - (-1080 + 1080) = 900.
  return {{f.origin.x, mainHeight() - (f.origin.y + f.size.height)}, f.size};
}

std::optional<Display> Displays::displayContainingPoint(Point global) {
  auto [s, lock] = displaysState().lock();
  for (const Display& display : s.displays) {
    if (contains(display.frame, global)) return display;
  }
  return std::nullopt;
}

Point Displays::clampToDisplays(Point global) {
  auto [s, lock] = displaysState().lock();
  return clampLocked(s.displays, global);
}

Point Displays::pointerLocation() {
  auto [s, lock] = displaysState().lock();
  return s.pointer;
}

void Displays::setPointerLocation(Point global) {
  ScreenChanges::note();
  auto [s, lock] = displaysState().lock();
  s.pointer = clampLocked(s.displays, global);
}

std::uint32_t Displays::pressedMouseButtons() {
  auto [s, lock] = displaysState().lock();
  return s.buttons;
}

void Displays::setMouseButtonPressed(int button, bool pressed) {
  // Shifting a 32-bit value by a negative count or by 32 or more is undefined, so such buttons are
  // ignored.
  if (button < 0 || button >= 32) return;
  auto [s, lock] = displaysState().lock();
  const std::uint32_t bit = std::uint32_t(1) << button;
  // With buttons 0 and 2 held the mask is 5; releasing button 2 clears 4 and leaves 1.
  s.buttons = pressed ? (s.buttons | bit) : (s.buttons & ~bit);
}

double Displays::doubleClickInterval() {
  auto [s, lock] = displaysState().lock();
  return s.doubleClickInterval;
}

void Displays::setDoubleClickInterval(double seconds) {
  auto [s, lock] = displaysState().lock();
  s.doubleClickInterval = seconds;
}

double Displays::keyRepeatDelay() {
  auto [s, lock] = displaysState().lock();
  return s.keyRepeatDelay;
}

void Displays::setKeyRepeatDelay(double seconds) {
  auto [s, lock] = displaysState().lock();
  s.keyRepeatDelay = seconds;
}

double Displays::keyRepeatInterval() {
  auto [s, lock] = displaysState().lock();
  return s.keyRepeatInterval;
}

void Displays::setKeyRepeatInterval(double seconds) {
  auto [s, lock] = displaysState().lock();
  s.keyRepeatInterval = seconds;
}

// Restores the defaults without posting any notification.
void Displays::resetForTesting() {
  auto [s, lock] = displaysState().lock();
  s.setDefaults();
}

}  // namespace platform
