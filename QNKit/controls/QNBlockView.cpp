#include "QNKit/controls/QNBlockView.h"

#include <utility>

// The flag starts as a plain view's own answer.
QNBlockView::QNBlockView(platform::Rect frame)
    : View(frame), acceptsFirstResponder_(View::acceptsFirstResponder()) {}

void QNBlockView::setDrawRectBlock(DrawRectBlock block) {
  drawRectBlock_ = std::move(block);
  setNeedsDisplay(true);
}

void QNBlockView::setBlockUserData(platform::Value data) {
  blockUserData_ = std::move(data);
  setNeedsDisplay(true);
}

void QNBlockView::drawRect(const platform::Rect& dirtyRect) {
  if (drawRectBlock_) drawRectBlock_(*this, dirtyRect);
}
