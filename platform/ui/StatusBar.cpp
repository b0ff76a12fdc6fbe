#include "platform/ui/StatusBar.h"

#include <algorithm>

namespace platform {

namespace {

std::mutex& systemMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<StatusBar>& systemSlot() {
  static std::shared_ptr<StatusBar> bar;
  return bar;
}

}  // namespace

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
  std::lock_guard<std::mutex> lock(systemMutex());
  auto& slot = systemSlot();
  if (!slot) slot = std::make_shared<StatusBar>();
  return slot;
}

void StatusBar::resetForTesting() {
  std::shared_ptr<StatusBar> old;
  std::lock_guard<std::mutex> lock(systemMutex());
  old.swap(systemSlot());
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  auto item = std::make_shared<StatusItem>(
      std::static_pointer_cast<StatusBar>(weak_from_this().lock()), length);
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(item);
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

std::vector<std::shared_ptr<StatusItem>> StatusBar::statusItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

}  // namespace platform
