/*
 * Chooses, per wheel event, between scrolling here and passing the event on.
 */
#include "QNKit/controls/QNEmbeddedScrollView.h"

#include "platform/ui/Scroller.h"
#include "platform/ui/UIEvent.h"

namespace {

// A missing scroller counts as shown.
bool scrollerHidden(const std::shared_ptr<platform::Scroller>& scroller) {
  return scroller && scroller->isHidden();
}

}  // namespace

void QNEmbeddedScrollView::scrollWheel(const platform::UIEvent& event) {
  const bool movesX = event.deltaX() != 0, movesY = event.deltaY() != 0;
  // A diagonal event is handed on only if both scrollers are hidden; an event without movement
  // stays here.
  const bool handOff = (movesX || movesY) && (!movesX || scrollerHidden(horizontalScroller())) &&
                       (!movesY || scrollerHidden(verticalScroller()));
  if (handOff) {
    if (auto next = nextResponder()) next->scrollWheel(event);
    return;
  }
  ScrollView::scrollWheel(event);
}
