/*
 * Draws through a callback and asks for a full redraw whenever the callback or its data is set,
 * without comparing old and new.
 */
#include "QNKit/controls/QNBlockView.h"

#include <utility>

#include "platform/ui/Layer.h"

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

std::shared_ptr<platform::Layer> QNBlockView::makeBackingLayer() {
  auto layer = View::makeBackingLayer();
  // The flag only adds clipping: when it is false, the layer keeps whatever masking the base gave
  // it.
  if (layer && layerMasksToBounds_) layer->setMasksToBounds(true);
  return layer;
}

void QNBlockView::drawRect(const platform::Rect& dirtyRect) {
  if (drawRectBlock_) drawRectBlock_(*this, dirtyRect);
}
