#include "platform/ui/StatusBarButton.h"

#include <vector>

#include "platform/core/ClassBuilder.h"

namespace platform {

StatusBarButton::StatusBarButton() { runtimeClass(); }

const std::shared_ptr<Class>& StatusBarButton::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<StatusBarButton>("StatusBarButton", Class::root())
          .method("isHighlighted", "c@:",
                  [](StatusBarButton& self, const std::vector<Value>&) {
                    return Value(self.isHighlighted());
                  })
          .commit();
  return cls;
}

bool StatusBarButton::isHighlighted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return highlighted_;
}

void StatusBarButton::highlight(bool flag) {
  std::lock_guard<std::mutex> lock(mutex_);
  highlighted_ = flag;
}

}  // namespace platform
