/*
 * Makes the hovered row the selected one by asking the table above it in the view tree, and paints
 * the row according to its item type. The stored type and mode steer both paths, so they need to
 * be set before the row is hovered or drawn.
 */
#include "QNKit/lists/QNItemListTableRowView.h"

#include <cmath>
#include <memory>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/IndexSet.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/TableView.h"

namespace {

platform::TableView* enclosingTable(platform::View& view) {
  for (auto* v = view.superview(); v; v = v->superview()) {
    if (auto* table = dynamic_cast<platform::TableView*>(v)) return table;
  }
  return nullptr;
}

}  // namespace

void QNItemListTableRowView::setIsHovered(bool hovered) {
  const bool changed = hovered != isHovered();
  QNTableRowHoverView::setIsHovered(hovered);
  if (!changed || mode_ == QNItemListModeEdit) return;
  // The selection runs on a later turn of the main queue and holds the row weakly, so a row
  // released or out of its table by then selects nothing.
  std::weak_ptr<platform::View> weak = std::static_pointer_cast<platform::View>(shared_from_this());
  platform::DispatchQueue::main()->async([weak] {
    auto self = weak.lock();
    auto* table = self ? enclosingTable(*self) : nullptr;
    if (!table) return;
    const std::int64_t row = table->rowAtPoint(self->frame().origin);
    if (row < 0 || !table->shouldSelectRow(row)) return;
    table->selectRowIndexes(platform::IndexSet{static_cast<std::uint64_t>(row)}, false);
  });
}

void QNItemListTableRowView::drawRect(const platform::Rect& dirtyRect) {
  if (itemType_ != QNItemListItemTypeSeparator) {
    QNTableRowHoverView::drawRect(dirtyRect);
    return;
  }
  const platform::Rect b = bounds();
  QNTheme::sharedTheme()
      ->lightDarkDividerColorForUIState(QNViewTools::themeUIState(*this))
      ->setFill();
  // Rounding down keeps the offset whole: a row 7 high gives floor(3.5) = 3, a line from 3 to 4.
  platform::BezierPath::fillRect(
      {{b.origin.x, b.origin.y + std::floor(b.size.height * 0.5)}, {b.size.width, 1}});
}

void QNItemListTableRowView::drawSelectionInRect(const platform::Rect&) {
  QNTheme::sharedTheme()
      ->systemActiveColorForUIState(QNViewTools::themeUIState(*this), 1.0)
      ->setFill();
  platform::BezierPath::roundedRect(bounds(), 3, 3)->fill();
}
