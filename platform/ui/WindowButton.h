// The standard window buttons: close, minimise and zoom, small round buttons
// in the colours of the title bar. A button shows its symbol only while its
// group is hovered, which it asks its superview (mouseInGroup); it is drawn
// grey while its window is not key and the group is not hovered. Clicking
// it closes, minimises or zooms the window it is in.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace platform {

class WindowButton : public Button {
 public:
  WindowButton(WindowButtonKind kind, WindowStyleMask styleMask);
  static const std::shared_ptr<Class>& runtimeClass();
  // The platform's size of a standard button.
  static Size standardSize() { return Size{14, 16}; }

  WindowButtonKind kind() const { return kind_; }
  // Whether the superview says the group is hovered.
  bool showsSymbol() const;

  void drawRect(const Rect& dirtyRect) override;
  bool sendAction(std::string_view action, const std::shared_ptr<Object>& target) override;

 private:
  WindowButtonKind kind_;
};

}  // namespace platform
