/*
 * Lays a section out as a column of rows. layoutSection walks the items from top to bottom with a
 * running y, reuses the attributes kept in the section's record, and asks rowHeightAt only for new
 * rows or rows queued in forceRowHeightQuery_. noteSelectionChanges fills that queue and has to
 * run before the walk, because it judges visibility by the frames already in the record. The gap
 * indicator is worked out separately, from an item's finished frame.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutDesign.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/collection/CollectionView.h"
#include "platform/graphics/Geometry.h"

using platform::IndexPath;
using platform::Rect;

namespace {

// The cached height of the row, else the measured one, else the fallback.
double cachedOrMeasuredHeight(QNCollectionTableViewLayout& layout, const IndexPath& path,
                              double fallback) {
  // A height recorded for this path wins, so no template item is made for it.
  if (auto* record = layout.layoutSectionForIndexPath(path)) {
    const auto& heights = record->itemHeightByItemIndexPath();
    if (auto found = heights.find(path); found != heights.end()) return found->second;
  }
  // Rows are measured on template items of the collection table view, in
  // their selection state; other collection views get the fallback.
  QNCollectionTableView* view = layout.collectionViewTableView();
  auto source = view ? view->dataSource() : nullptr;
  if (!source) return fallback;
  // The flag is on only while the template is made and measured. There is no return between the
  // two calls, so a source that gives no item still reaches the reset.
  view->setMakeTemplateItems(true);
  double height = fallback;
  if (auto item = source->itemForRepresentedObjectAtIndexPath(*view, path)) {
    item->setSelected(view->selectionIndexPaths().contains(path));
    auto* indexed = dynamic_cast<QNCollectionTableViewIndexedItem*>(item.get());
    auto measured = indexed ? indexed->contentView() : item->view();
    if (measured) height = measured->fittingSize().height;
  }
  view->setMakeTemplateItems(false);
  return height;
}

}  // namespace

// With a delegate, any answer but -1 gives way to the layout's fixed height: 30 from the delegate
// and 24 from the layout give 24. An answer of -1 goes to the cache or a measurement even if a
// fixed height is set. Without a delegate the fixed height comes first, and a row that cannot be
// measured gets height 1.
double QNCollectionTableViewLayoutDesign::rowHeightAt(QNCollectionTableViewLayout& layout,
                                                      const IndexPath& path, bool newItem) {
  if (auto delegate =
          layout.delegateFor(QNCollectionTableViewLayoutDelegateOperation::SizeForItem)) {
    const double d =
        delegate->sizeForItemAtIndexPath(*layout.collectionView(), layout, path).height;
    if (d != -1) return layout.rowHeight() != -1 ? layout.rowHeight() : d;
    return cachedOrMeasuredHeight(layout, path, -1);
  }
  if (layout.rowHeight() != -1) return layout.rowHeight();
  return cachedOrMeasuredHeight(layout, path, 1.0);
}

void QNCollectionTableViewLayoutDesign::noteSelectionChanges(QNCollectionTableViewLayout& layout) {
  static const platform::IndexPathSet kNoSelection;
  platform::CollectionView* view = layout.collectionView();
  const platform::IndexPathSet& selection = view ? view->selectionIndexPaths() : kNoSelection;
  // Every section's pass lands here; only a changed selection has work.
  if (lastSelectedIndexPaths_ == selection) return;
  const Rect visibleRect = view ? view->visibleRect() : Rect{};
  // A path without attributes counts as not visible, so a change of its selection queues it too.
  auto visible = [&](const IndexPath& path) {
    auto* record = layout.layoutSectionForIndexPath(path);
    const auto& item = record ? record->layoutAttributesByItemIndexPath().at(path.item) : nullptr;
    return item && platform::rectsIntersect(item->frame(), visibleRect);
  };
  // A row whose selection changed off screen is measured again: its template
  // is measured in its selection state. Visible rows update their own heights.
  const platform::IndexPathSet last =
      std::move(lastSelectedIndexPaths_).value_or(platform::IndexPathSet{});
  for (const IndexPath& path : selection) {
    if (!last.contains(path) && !visible(path)) forceRowHeightQuery_.insert(path);
  }
  for (const IndexPath& path : last) {
    if (!selection.contains(path) && !visible(path)) forceRowHeightQuery_.insert(path);
  }
  lastSelectedIndexPaths_ = selection;
}

double QNCollectionTableViewLayoutDesign::accessoryFullHeight(
    QNCollectionTableViewLayout& layout, std::int64_t section,
    QNCollectionTableViewAccessory& accessory, double width, double height, bool measure) {
  // The cached height is tied to the width alone; a change of `height` by itself does not cause a
  // new measurement.
  if (!measure && accessory.precomputedWidth() == width) return accessory.precomputedHeight();
  const double full = accessory.heightForLayout(layout, section, width, {width, height},
                                                layout.collectionViewContentSize());
  accessory.setPrecomputedWidth(width);
  accessory.setPrecomputedHeight(full);
  return full;
}

Rect QNCollectionTableViewLayoutDesign::layoutSection(QNCollectionTableViewLayout& layout,
                                                      std::int64_t section,
                                                      QNCollectionTableViewLayoutSection& record,
                                                      const Rect& start,
                                                      const platform::EdgeInsets& insets,
                                                      std::int64_t n) {
  const double x0 = start.origin.x, y0 = start.origin.y;
  const double w0 = start.size.width, h0 = start.size.height;
  const double glh = layout.gridLineHeight();
  const platform::EdgeInsets gli = layout.gridLineInsets();
  const double rowSpacing = layout.rowSpacing();
  noteSelectionChanges(layout);

  auto& items = record.layoutAttributesByItemIndexPath();
  auto& gridLines = record.layoutAttributesByGridLineIndexPath();
  const auto& segments = record.segments();
  std::size_t segmentIndex = 0;
  std::shared_ptr<QNCollectionTableViewLayoutSectionSegment> segment =
      segments && !segments->empty() ? segments->front() : nullptr;
  double y = y0 + insets.top;
  // Starts above the top inset, so that a segment's rect takes in its insets.
  double segmentTop = y0;
  std::optional<platform::IndexPathSet> accessoryRow;

  for (std::int64_t i = 0; i < n; ++i) {
    const IndexPath path = IndexPath::forItem(i, section);
    const bool last = i == n - 1;
    // Cached rows keep their height unless a selection change forced a query.
    QNCollectionTableViewLayoutAttributesPtr item = items.at(i);
    double h = 0;
    if (item) {
      // erase tells whether the path was queued and removes it in the same step, so one request
      // leads to one query.
      h = forceRowHeightQuery_.erase(path) ? rowHeightAt(layout, path, false)
                                           : item->frame().size.height;
    } else if ((item = layout.tableAttributesForItem(path))) {
      h = rowHeightAt(layout, path, true);
      // The height was just asked for, so a request still queued would only repeat the work at the
      // next pass.
      forceRowHeightQuery_.erase(path);
      items.set(i, item);
    }
    if (item) {
      item->setFrame(platform::makeRect(x0, y, w0, h));
      item->setSectionSegment(segment);
    }
    y += h;

    bool hasAccessoryRow = false;
    if (auto accessory = layout.itemAccessoryForIndexPath(path)) {
      hasAccessoryRow = true;
      bool isNew = false;
      auto row = layout.supplementaryAttributesInRecord(record, accessory->elementKind(),
                                                        accessory->targetIndexPath(), &isNew);
      if (isNew) {
        if (row) {
          accessory->applyToLayoutAttributes(*row);
          row->setZIndex(kQNCollectionTableViewLayoutZItemAccessoryRow);
        }
        // No longer matches the items width, so accessoryFullHeight below measures instead of
        // using a height left from an earlier row.
        accessory->setPrecomputedWidth(0);
      }
      const double full = accessoryFullHeight(layout, section, *accessory, w0, h0, false);
      const double progress = accessory->animationProgress();
      // Rounded down to a whole number: a full height of 85 at progress 0.5 gives 42. y moves on
      // by this height, so the rows below slide as the accessory opens or closes.
      const double rowHeight = std::floor(progress * full);
      if (row) {
        row->setFrame(platform::makeRect(x0, y, w0, rowHeight));
        row->setAlpha(progress);
        row->setAnimationProgress(accessory->isAnimating() ? progress : -1);
      }
      // Remembered only for the layout's current item accessory, not for others that still have a
      // row here.
      if (accessory == layout.itemAccessory()) accessoryRow = platform::IndexPathSet{path};
      y += rowHeight;
    }

    const bool endsSegment = segment && i == segment->toItemIndex();
    if (glh > 0) {
      QNCollectionTableViewLayoutAttributesPtr line = gridLines.at(i);
      if (!line) {
        line = layout.tableAttributesForDecorationView(
            kQNCollectionTableViewLayoutGridLineIdentifier, path);
        if (line) line->setZIndex(kQNCollectionTableViewLayoutZGridLine);
        gridLines.set(i, line);
      }
      if (line) {
        // The line lies inside the row's bottom edge and takes no room of its own: a row at y 100
        // with height 20, a line height of 1 and no bottom inset put it at 119.
        const Rect f = item ? item->frame() : Rect{};
        line->setFrame(platform::makeRect(f.origin.x + gli.left,
                                          platform::maxY(f) - glh + gli.bottom,
                                          f.size.width - gli.left - gli.right, glh));
        line->setHidden(hasAccessoryRow || endsSegment || last);
      }
    }
    y += rowSpacing;

    // y already holds the row spacing after this row, so it is taken off the rect. With insets of
    // 5, two rows of 20, spacing 2 and more rows to follow, y runs 5, 25, 27, 47, 49, then 54 with
    // the bottom inset, and the segment is 52 high. After the last row the bottom inset is left
    // out of y, because the section's height adds it below.
    if (endsSegment) {
      double segmentHeight;
      if (last) {
        segmentHeight = y - segmentTop + insets.bottom;
      } else {
        y += insets.bottom;
        segmentHeight = y - segmentTop;
      }
      segment->setSegmentItemsRect(
          platform::makeRect(x0, segmentTop, w0, segmentHeight - rowSpacing));
      segmentTop = last ? y : y + layout.sectionSegmentSpacing();
      ++segmentIndex;
      segment = segmentIndex < segments->size() ? (*segments)[segmentIndex] : nullptr;
      y = segmentTop + (last ? 0 : insets.top);
    }
  }
  // Attributes past the new count go, so a section that shrank keeps no stale rows.
  items.truncate(n);
  // Grid lines turned off go, or they would still show where they stood.
  gridLines.truncate(glh > 0 ? n : 0);

  // The loop adds spacing after the last row as well, so one is taken back; an empty section is
  // just its two insets high.
  const double height = y - (n > 0 ? rowSpacing : 0) + insets.bottom - y0;
  // Set only when found here, so laying out another section does not wipe the paths.
  if (accessoryRow) layout.setItemIndexPathsInItemAccessoryRow(accessoryRow);
  return platform::makeRect(x0, y0, w0, height);
}

Rect QNCollectionTableViewLayoutDesign::iterItemGapBeforeIndexPath(
    QNCollectionTableViewLayout& layout, const IndexPath&, const Rect& f) {
  // A bar at least 3 points high across the top edge of the row.
  const double g = std::max(layout.rowSpacing(), 3.0);
  return platform::makeRect(f.origin.x, f.origin.y - std::floor(g / 2 + 0.5), f.size.width, g);
}

std::shared_ptr<platform::CollectionViewLayoutAttributes>
QNCollectionTableViewLayoutDesign::layoutAttributesForInterItemGapBeforeIndexPath(
    QNCollectionTableViewLayout& layout, const IndexPath& path) {
  auto item = layout.layoutAttributesForItemAtIndexPath(path);
  if (!item) return nullptr;
  auto gap = layout.tableAttributesForInterItemGap(path);
  if (!gap) return nullptr;
  // A virtual call, so a derived design changes the indicator's shape by overriding that method
  // alone.
  gap->setFrame(iterItemGapBeforeIndexPath(layout, path, item->frame()));
  gap->setZIndex(kQNCollectionTableViewLayoutZGapIndicator);
  return gap;
}
