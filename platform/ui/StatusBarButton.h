// The button that shows a status item in the menu bar: a borderless button
// in the status bar's window whose cell is the status bar's own button cell.
// Unlike other buttons it sends its action on each mouse event its cell's
// send-on mask names (down and up of either button), without a tracking
// loop, and its highlight can be forced on, as while the item's menu is open.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/Button.h"
#include "platform/ui/ButtonCell.h"

namespace platform {

// The status bar's button cell. Its class is registered under the name the
// platform's own cell has, "NSStatusBarButtonCell", because frameworks look
// it up by that name to change how its highlight is read. The button reads
// its highlight through the method table ("isHighlighted"), so such a change
// shows.
class StatusBarButtonCell : public ButtonCell {
 public:
  StatusBarButtonCell();
  static const std::shared_ptr<Class>& runtimeClass();
};

class StatusBarButton : public Button {
 public:
  explicit StatusBarButton(Rect frame = {});

  // Answers "isHighlighted".
  static const std::shared_ptr<Class>& runtimeClass();

  // The cell's highlight as its "isHighlighted" method answers it.
  bool isHighlighted() const override;
  // Forces the highlighted look on or off.
  void highlight(bool flag);

  void mouseDown(const UIEvent& event) override;
  void mouseUp(const UIEvent& event) override;
  void rightMouseDown(const UIEvent& event) override;
  void rightMouseUp(const UIEvent& event) override;

 private:
  void sendActionIfMasked(const UIEvent& event);
};

}  // namespace platform
