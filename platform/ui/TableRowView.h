// The view of one row of a view-based table: while selected it draws the
// row's selection (subclasses draw their own through drawSelectionInRect).
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/View.h"

namespace platform {

class TableRowView : public View {
 public:
  explicit TableRowView(Rect frame = {}) : View(frame) {}

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay(true);
  }
  bool isEmphasized() const { return emphasized_; }
  void setEmphasized(bool emphasized) { emphasized_ = emphasized; }

  void drawRect(const Rect&) override {
    if (selected_) drawSelectionInRect(bounds());
  }
  virtual void drawSelectionInRect(const Rect& rect) {
    auto context = GraphicsContext::currentContext();
    if (!context) return;
    context->setFillColor(emphasized_ ? *Color::alternateSelectedControlColor()
                                      : *Color::calibratedWhite(0.86));
    context->fillRect(rect);
  }

 private:
  bool selected_ = false;
  bool emphasized_ = true;
};

}  // namespace platform
