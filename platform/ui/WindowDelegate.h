// A window's listener. Its operations are optional: the window asks only
// when the delegate answers one (respondsToWindowOperation).
#pragma once

namespace platform {

class Window;

enum class WindowDelegateOperation {
  ShouldClose,
};

class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;

  // By default a delegate answers none of the operations.
  virtual bool respondsToWindowOperation(WindowDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  // Asked by the close button (performClose); false keeps the window open.
  virtual bool windowShouldClose(Window& window) {
    (void)window;
    return true;
  }
};

}  // namespace platform
