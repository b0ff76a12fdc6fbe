// A button drawn by a callback that gets the button's current UI state
// (pressed while the cell is highlighted, hovered while the mouse is over
// it), with hover tracking and a hover callback. Without a callback the
// platform button draws itself. It redraws when its window becomes or
// stops being key. Main thread only.
#pragma once

#include <functional>
#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNHoverTracking.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/ui/Button.h"

QN_KIT_EXPORT extern const char* const kQNBlockButtonViewTrackingAreaKey;

class QN_KIT_EXPORT QNBlockButtonView
    : public QNHoverTracking::HoverTrackingView<platform::Button> {
 public:
  using DrawRectBlock = std::function<void(QNBlockButtonView& view, const platform::Rect& dirty,
                                           QNThemeUIState state)>;
  using HoverAction = std::function<void(QNBlockButtonView& view)>;

  explicit QNBlockButtonView(platform::Rect frame = {});
  ~QNBlockButtonView() override;

  const DrawRectBlock& drawRectBlock() const { return drawRectBlock_; }
  void setDrawRectBlock(DrawRectBlock block);
  // Only the Hovered bit is consulted: hover changes redraw only with it.
  QNThemeUIState supportedUIStates() const { return supportedUIStates_; }
  void setSupportedUIStates(QNThemeUIState states) { supportedUIStates_ = states; }

  // A change redraws (when hover is a supported state) and calls the hover
  // callback; setting the current value does nothing.
  void setIsHovered(bool hovered) override;
  HoverAction hoverAction() const { return hoverAction_.get(); }
  void setHoverAction(HoverAction action) { hoverAction_.exchange(std::move(action)); }

  // The view's theme state with Pressed while highlighted, Hovered while
  // hovered: what the draw callback gets.
  QNThemeUIState currentUIState() const;

  // Drawn top-down, as the platform's buttons are.
  bool isFlipped() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void viewDidMoveToWindow() override;

 protected:
  const char* trackingAreaKey() const override { return kQNBlockButtonViewTrackingAreaKey; }

 private:
  DrawRectBlock drawRectBlock_;
  QNThemeUIState supportedUIStates_ = 127;
  bool redrawsOnKeyChange_ = false;
  QNAtomicProperty<HoverAction> hoverAction_;
};
