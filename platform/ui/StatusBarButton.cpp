/*
 * Sends a status item button's action straight from mouse events and routes its highlight through
 * the runtime method table. highlight writes the cell's flag directly, while isHighlighted asks
 * the cell by message, so a method replaced on the cell's class changes what is read but not what
 * is stored. The four mouse handlers share one path that checks the cell's mask.
 */
#include "platform/ui/StatusBarButton.h"

#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"

namespace platform {

StatusBarButtonCell::StatusBarButtonCell() {
  runtimeClass();
  setBordered(false);
  setButtonType(ButtonType::MomentaryChange);
  setImagePosition(CellImagePosition::ImageOnly);
}

const std::shared_ptr<Class>& StatusBarButtonCell::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<StatusBarButtonCell>("NSStatusBarButtonCell", Class::root())
          .method("isHighlighted", "c@:",
                  [](StatusBarButtonCell& self, const std::vector<Value>&) {
                    // The qualified call goes to Cell's own implementation, without virtual
                    // dispatch.
                    return Value(self.Cell::isHighlighted());
                  })
          .commit();
  return cls;
}

StatusBarButton::StatusBarButton(Rect frame)
    : Button(frame, std::make_shared<StatusBarButtonCell>()) {
  runtimeClass();
}

const std::shared_ptr<Class>& StatusBarButton::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<StatusBarButton>("StatusBarButton", Button::runtimeClass())
          .method("isHighlighted", "c@:",
                  [](StatusBarButton& self, const std::vector<Value>&) {
                    // This leads on to the message sent to the cell, so both classes give the same
                    // answer.
                    return Value(self.isHighlighted());
                  })
          .commit();
  return cls;
}

bool StatusBarButton::isHighlighted() const {
  return sendMessage(*cell(), "isHighlighted").boolValue();
}

void StatusBarButton::highlight(bool flag) {
  cell()->setHighlighted(flag);
  setNeedsDisplay(true);
}

void StatusBarButton::sendActionIfMasked(const UIEvent& event) {
  if (!isEnabled()) return;
  // The event's type becomes a mask bit; an event whose bit is not in the cell's mask is dropped
  // here.
  if ((cell()->sendActionOnMask() & uiEventMaskFromType(event.type())) == 0) return;
  // The action may remove the status item and with it the last other reference to this button.
  auto keepAlive = shared_from_this();
  sendAction(cell()->action(), cell()->target());
}

void StatusBarButton::mouseDown(const UIEvent& event) { sendActionIfMasked(event); }
void StatusBarButton::mouseUp(const UIEvent& event) { sendActionIfMasked(event); }
void StatusBarButton::rightMouseDown(const UIEvent& event) { sendActionIfMasked(event); }
void StatusBarButton::rightMouseUp(const UIEvent& event) { sendActionIfMasked(event); }

}  // namespace platform
