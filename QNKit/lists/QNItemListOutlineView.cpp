/*
 * Makes an outline behave like a menu by routing mouse presses and the pick keys into one action
 * callback. The base class handles a press first, so the action sees the new selection. A tracking
 * area stored under a key of its own reports when the pointer leaves, and the selection is then
 * cleared.
 */
#include "QNKit/lists/QNItemListOutlineView.h"

#include <algorithm>
#include <memory>

#include "QNKit/controls/QNHoverTracking.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/UIEvent.h"

const char* const kQNItemListOutlineViewTrackingAreaKey = "kQNItemListOutlineViewTrackingAreaKey";

namespace {

// Key-down and key-up share this test, so a key swallowed on the way down is the same one that
// picks on the way up.
bool isPickKey(const platform::UIEvent& event) {
  return event.keyCode() == QNItemListOutlineView::kReturnKeyCode ||
         event.keyCode() == QNItemListOutlineView::kKeypadEnterKeyCode;
}

}  // namespace

void QNItemListOutlineView::sendAction() {
  // A copy: the action may replace itself.
  if (auto action = action_) action();
}

double QNItemListOutlineView::computeMaxWidthOfLastColumn() {
  const auto& columns = tableColumns();
  std::int64_t last = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i]->isHidden()) last = static_cast<std::int64_t>(i);
  }
  double width = 1;
  // With every column hidden there is nothing to measure and the minimum of 1 is returned.
  if (last < 0) return width;
  for (std::int64_t row = 0; row < numberOfRows(); ++row) {
    auto cell = viewAtColumnRow(last, row, true);
    if (!cell) continue;
    for (const auto& subview : cell->subviews())
      width = std::max(width, platform::maxX(subview->frame()));
  }
  // With a first column 20 wide, a spacing of 3 and cell contents reaching 100 in the last column,
  // the sum is 100 + 20 + 3 + 3 = 126. The last column's own width is left out because its
  // contents were measured instead.
  for (std::int64_t i = 0; i <= last; ++i) {
    const auto& column = columns[static_cast<std::size_t>(i)];
    if (column->isHidden()) continue;
    if (i != last) width += column->width();
    width += intercellSpacing().width;
  }
  return width;
}

void QNItemListOutlineView::mouseDown(const platform::UIEvent& event) {
  // The action may drop the last outside reference to the outline, so it is held until the call
  // returns.
  auto keepAlive = shared_from_this();
  platform::OutlineView::mouseDown(event);
  sendAction();
}

void QNItemListOutlineView::keyDown(const platform::UIEvent& event) {
  if (isPickKey(event)) return;
  platform::OutlineView::keyDown(event);
}

void QNItemListOutlineView::keyUp(const platform::UIEvent& event) {
  if (isPickKey(event)) {
    sendAction();
    return;
  }
  platform::OutlineView::keyUp(event);
}

void QNItemListOutlineView::mouseExited(const platform::UIEvent& event) {
  // Exits from other tracking areas carry no such key; they go to the base class and leave the
  // selection alone.
  if (QNHoverTracking::userInfoHoldsKey(event.userData(), kQNItemListOutlineViewTrackingAreaKey)) {
    std::weak_ptr<platform::View> weak =
        std::static_pointer_cast<platform::View>(shared_from_this());
    // Deselecting waits for a later turn of the main queue, after this event has been handled. The
    // weak reference lets the outline go away in between.
    platform::DispatchQueue::main()->async([weak] {
      if (auto self = std::static_pointer_cast<QNItemListOutlineView>(weak.lock()))
        self->deselectAll();
    });
  }
  platform::OutlineView::mouseExited(event);
}

void QNItemListOutlineView::updateTrackingAreas() {
  QNHoverTracking::replaceTrackingArea(*this, kQNItemListOutlineViewTrackingAreaKey);
  platform::OutlineView::updateTrackingAreas();
}
