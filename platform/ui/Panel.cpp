/*
 * Builds panels as windows and ties the floating flag to the window level, so both change
 * together.
 */
#include "platform/ui/Panel.h"

namespace platform {

Panel::Panel(Rect frame, WindowStyleMask styleMask) : Window(frame, styleMask) {}

std::shared_ptr<Panel> Panel::makeWithContentRect(Rect contentRect, WindowStyleMask styleMask) {
  auto panel = std::make_shared<Panel>(frameRectForContentRect(contentRect, styleMask), styleMask);
  // Runs once a shared_ptr already owns the panel.
  panel->setUpWindow();
  return panel;
}

void Panel::setFloatingPanel(bool floating) {
  floatingPanel_ = floating;
  setLevel(floating ? kFloatingWindowLevel : kNormalWindowLevel);
}

}  // namespace platform
