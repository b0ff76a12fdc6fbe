/*
 * Holds a status item's properties behind a mutex and passes the visible ones on to its button and
 * bar. Setters that affect the width store the value, release the mutex and then ask the bar to
 * lay out again. The bar is held weakly, since it owns its items, and an item that outlives it
 * simply skips the layout.
 */
#include "platform/ui/StatusItem.h"

#include <utility>

#include "platform/ui/StatusBar.h"

namespace platform {

StatusItem::StatusItem(const std::shared_ptr<StatusBar>& statusBar, double length)
    : statusBar_(statusBar), length_(length), button_(std::make_shared<StatusBarButton>()) {}

std::shared_ptr<StatusBar> StatusItem::statusBar() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusBar_.lock();
}

double StatusItem::length() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return length_;
}
void StatusItem::setLength(double length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    length_ = length;
  }
  // The mutex must be free by now: statusBar() takes it, and so does length(), which layoutItems
  // calls on each item.
  if (auto bar = statusBar()) bar->layoutItems();
}
std::shared_ptr<Image> StatusItem::image() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return image_;
}
void StatusItem::setImage(std::shared_ptr<Image> image) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = image;
  }
  // The button gets the image before the layout, because a variable width is measured from the
  // button's image.
  button_->setImage(std::move(image));
  if (auto bar = statusBar()) bar->layoutItems();
}
std::shared_ptr<Image> StatusItem::alternateImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alternateImage_;
}
void StatusItem::setAlternateImage(std::shared_ptr<Image> image) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alternateImage_ = image;
  }
  // The button shows it while highlighted (its menu is open).
  button_->setAlternateImage(std::move(image));
}
bool StatusItem::highlightMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return highlightMode_;
}
void StatusItem::setHighlightMode(bool highlightMode) {
  std::lock_guard<std::mutex> lock(mutex_);
  highlightMode_ = highlightMode;
}
std::string StatusItem::title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return title_;
}
void StatusItem::setTitle(std::string title) {
  std::lock_guard<std::mutex> lock(mutex_);
  title_ = std::move(title);
}
std::shared_ptr<Menu> StatusItem::menu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menu_;
}
void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
  std::lock_guard<std::mutex> lock(mutex_);
  menu_ = std::move(menu);
}

bool StatusItem::click() {
  // This copy keeps the menu alive while it is open, even if setMenu replaces it meanwhile.
  std::shared_ptr<Menu> shown = menu();
  if (!shown) return false;
  // Read once, so that a mode changed while the menu is open cannot leave the highlight on.
  bool highlights = highlightMode();
  if (highlights) button_->highlight(true);
  shown->open();
  if (highlights) button_->highlight(false);
  return true;
}

}  // namespace platform
