#include "platform/ui/ViewController.h"

namespace platform {

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) loadView();
  return view_;
}

}  // namespace platform
