// The scroll view of a screen that scrolls vertically, as the scroll view
// and collection table view controllers make it.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/ScrollView.h"

class QN_KIT_EXPORT QNScrollViewTools {
 public:
  // Placed by constraints; its content insets are left to the navigation
  // (never adjusted automatically); a vertical scroller that hides itself
  // and no horizontal one.
  static std::shared_ptr<platform::ScrollView> verticalScrollView();
};
