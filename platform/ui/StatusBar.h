// The menu bar's status area: status items in the order they were made.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Object.h"
#include "platform/ui/StatusItem.h"

namespace platform {

class StatusBar : public Object {
 public:
  static std::shared_ptr<StatusBar> systemStatusBar();

  // A new item at the end of the bar. The bar keeps it until it is removed.
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  std::vector<std::shared_ptr<StatusItem>> statusItems() const;

  // The height of the bar, in points.
  double thickness() const { return 22.0; }

  // Test-only.

  // Replaces the system status bar with an empty one (between tests).
  static void resetForTesting();

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace platform
