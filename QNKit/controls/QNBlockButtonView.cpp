#include "QNKit/controls/QNBlockButtonView.h"

#include <utility>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"

const char* const kQNBlockButtonViewTrackingAreaKey = "kQNBlockButtonViewTrackingAreaKey";

QNBlockButtonView::QNBlockButtonView(platform::Rect frame) : HoverTrackingView(frame) {}

QNBlockButtonView::~QNBlockButtonView() {
  // Turns the key-window redraw off (it needs no reference to the view).
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

void QNBlockButtonView::viewDidMoveToWindow() {
  Button::viewDidMoveToWindow();
  // The registration needs the view's owner, which a constructor cannot
  // reach; a view out of any window has nothing to redraw for.
  if (!redrawsOnKeyChange_) {
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    redrawsOnKeyChange_ = true;
  }
}

void QNBlockButtonView::setDrawRectBlock(DrawRectBlock block) {
  drawRectBlock_ = std::move(block);
  setNeedsDisplay(true);
}

void QNBlockButtonView::setIsHovered(bool hovered) {
  if (hovered == isHovered()) return;
  HoverTrackingView::setIsHovered(hovered);
  if (supportedUIStates_ & QNThemeUIStateHovered) setNeedsDisplay(true);
  if (HoverAction action = hoverAction()) action(*this);
}

QNThemeUIState QNBlockButtonView::currentUIState() const {
  QNThemeUIState state = QNViewTools::themeUIState(*this);
  if (cell()->isHighlighted()) state |= QNThemeUIStatePressed;
  if (isHovered()) state |= QNThemeUIStateHovered;
  return state;
}

void QNBlockButtonView::drawRect(const platform::Rect& dirtyRect) {
  if (!drawRectBlock_) {
    Button::drawRect(dirtyRect);
    return;
  }
  drawRectBlock_(*this, dirtyRect, currentUIState());
}
