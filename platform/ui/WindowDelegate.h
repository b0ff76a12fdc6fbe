// A window's listener. Its operations are optional: the window asks only
// when the delegate answers one (respondsToWindowOperation).
#pragma once

#include "platform/graphics/Geometry.h"

namespace platform {

class Window;

enum class WindowDelegateOperation {
  ShouldClose,
  WillPositionSheet,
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
  // Where a sheet hangs, in the window's base coordinates: the sheet's top
  // edge lies on the rect's origin and it is centred on the rect's width.
  // The proposal hangs it from the top of the content area.
  virtual Rect willPositionSheet(Window& window, Window& sheet, const Rect& proposed) {
    (void)window;
    (void)sheet;
    return proposed;
  }
};

}  // namespace platform
