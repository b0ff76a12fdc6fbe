/*
 * Owns the shared status bar, its list of items and the window their buttons sit in. Adding or
 * removing an item changes the list under the bar's mutex, then updates the views and calls
 * layoutItems with the mutex released. layoutItems works on a copy of the list and recomputes
 * every button's frame from the right edge. A separate mutex guards the shared instance.
 */
#include "platform/ui/StatusBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Screen.h"

namespace platform {

namespace {

std::mutex& systemMutex() {
  // Made on first use, so it is ready even for a call during static initialisation.
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<StatusBar>& systemSlot() {
  static std::shared_ptr<StatusBar> bar;
  return bar;
}

// The bar's strip never takes the key or main state: pressing an item
// leaves the key window as it is.
class StatusBarWindow : public Window {
 public:
  using Window::Window;
  static std::shared_ptr<Window> make(Rect frame) {
    auto window = std::make_shared<StatusBarWindow>(frame);
    window->setUpWindow();
    return window;
  }
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
};

}  // namespace

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
  std::lock_guard<std::mutex> lock(systemMutex());
  auto& slot = systemSlot();
  if (!slot) slot = std::make_shared<StatusBar>();
  return slot;
}

void StatusBar::resetForTesting() {
  // Declared before the lock, so it is destroyed after the unlock: the old bar's teardown never
  // runs while the system mutex is held.
  std::shared_ptr<StatusBar> old;
  std::lock_guard<std::mutex> lock(systemMutex());
  old.swap(systemSlot());
}

// Room left of the first item and between items.
constexpr double kStatusBarItemSpacing = 8.0;

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  auto item = std::make_shared<StatusItem>(
      std::static_pointer_cast<StatusBar>(weak_from_this().lock()), length);
  std::shared_ptr<Window> window;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
    if (!window_) {
      auto screen = Screen::mainScreen();
      const Rect screenFrame = screen ? screen->frame() : Rect{};
      // The strip hangs from the screen's top edge: a top at 900 puts its origin at 878.
      window_ = StatusBarWindow::make(Rect{{minX(screenFrame), maxY(screenFrame) - thickness()},
                                           {screenFrame.size.width, thickness()}});
      window_->setLevel(kStatusWindowLevel);
      // The menu bar is on every Space.
      window_->setCollectionBehavior(kWindowCollectionBehaviorCanJoinAllSpaces);
    }
    // Copied out because layoutItems below locks the same mutex, which is not recursive.
    window = window_;
  }
  window->contentView()->addSubview(item->button());
  window->orderFront();
  layoutItems();
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An item not in the list, null included, erases nothing.
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  }
  if (item) item->button()->removeFromSuperview();
  layoutItems();
}

std::shared_ptr<Window> StatusBar::window() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

void StatusBar::layoutItems() {
  std::vector<std::shared_ptr<StatusItem>> items = statusItems();
  auto bar = window();
  if (!bar) return;
  // In a bar 1440 wide, a square item comes first at 1440 - 8 - 22 = 1410; a 30 point item after
  // it lands at 1410 - 8 - 30 = 1372.
  double right = bar->frame().size.width - kStatusBarItemSpacing;
  for (const auto& item : items) {
    const double length = item->length();
    double width = length;
    // Tested before the general negative case, which would otherwise catch this length too. Any
    // other negative length counts as variable.
    if (length == kSquareStatusItemLength) {
      width = thickness();
    } else if (length < 0) {
      // Variable: the image with a little room, never narrower than square.
      auto image = item->button()->image();
      // An image 17.5 wide gives 18 + 8 = 26; without an image the width is 22.
      width = std::max(thickness(), image ? std::ceil(image->size().width) + 8 : 0.0);
    }
    right -= width;
    item->button()->setFrame(Rect{{right, 0}, {width, thickness()}});
    right -= kStatusBarItemSpacing;
  }
}

std::vector<std::shared_ptr<StatusItem>> StatusBar::statusItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

}  // namespace platform
