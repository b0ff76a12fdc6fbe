// The button that shows a status item in the menu bar. Its highlight can be
// forced on, as while the item's menu is open.
#pragma once

#include <memory>
#include <mutex>

#include "platform/core/Class.h"
#include "platform/core/Object.h"

namespace platform {

class StatusBarButton : public Object {
 public:
  StatusBarButton();

  // Answers "isHighlighted".
  static const std::shared_ptr<Class>& runtimeClass();

  bool isHighlighted() const;
  // Forces the highlighted look on or off.
  void highlight(bool flag);

 private:
  mutable std::mutex mutex_;
  bool highlighted_ = false;
};

}  // namespace platform
