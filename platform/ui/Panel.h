// Panels: auxiliary windows. A floating panel stays above ordinary windows;
// a panel that becomes key only if needed leaves the key window alone unless
// a view in it needs the keyboard.
#pragma once

#include <memory>

#include "platform/ui/Window.h"

namespace platform {

// Window levels the panels use.
inline constexpr std::int64_t kNormalWindowLevel = 0;
inline constexpr std::int64_t kFloatingWindowLevel = 3;

class Panel : public Window {
 public:
  // Set up like Window::makeWithContentRect.
  static std::shared_ptr<Panel> makeWithContentRect(Rect contentRect, WindowStyleMask styleMask);
  Panel(Rect frame, WindowStyleMask styleMask);

  bool isFloatingPanel() const { return floatingPanel_; }
  void setFloatingPanel(bool floating);
  bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool flag) { becomesKeyOnlyIfNeeded_ = flag; }
  bool worksWhenModal() const { return worksWhenModal_; }
  void setWorksWhenModal(bool flag) { worksWhenModal_ = flag; }

  bool canBecomeMainWindow() const override { return false; }

 private:
  bool floatingPanel_ = false;
  bool becomesKeyOnlyIfNeeded_ = false;
  bool worksWhenModal_ = false;
};

}  // namespace platform
