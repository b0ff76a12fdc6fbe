// The menu bar's status area: status items in the order they were made.
// Their buttons sit in the bar's own window, a strip as thick as the bar
// along the top of the main screen, placed from its right edge leftwards
// (the first item rightmost). The window is made with the first item, on
// the main thread, like every view.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/Window.h"

namespace platform {

// The level of the status bar's window and of windows that hang from its
// items.
inline constexpr std::int64_t kStatusWindowLevel = 25;

class StatusBar : public Object {
 public:
  static std::shared_ptr<StatusBar> systemStatusBar();

  // A new item at the end of the bar. The bar keeps it until it is removed.
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  std::vector<std::shared_ptr<StatusItem>> statusItems() const;

  // The height of the bar, in points.
  double thickness() const { return 22.0; }

  // The window that holds the items' buttons; null before the first item.
  std::shared_ptr<Window> window() const;
  // Places the buttons again (an item's length or image changed).
  void layoutItems();

  // Test-only.

  // Replaces the system status bar with an empty one (between tests).
  static void resetForTesting();

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<StatusItem>> items_;
  std::shared_ptr<Window> window_;
};

}  // namespace platform
