/*
 * Fills a section with tiles of one fixed size, so no row heights are asked for or measured.
 * layoutSection moves x along a row and wraps when the next tile would not fit, collecting the
 * item accessories of the row in a pending list. At each wrap, and once after the last tile,
 * placeAccessoryBlock puts the pending accessories below the finished row and tells how far the
 * following content moves down.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"

#include <algorithm>
#include <cmath>

#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/graphics/Geometry.h"

using platform::IndexPath;
using platform::Rect;

// The grid does not record the item accessory's tile row: the layout clears
// its row set whenever an item accessory is set, so tiles are never pinned.
Rect QNCollectionTableViewLayoutGridDesign::layoutSection(
    QNCollectionTableViewLayout& layout, std::int64_t section,
    QNCollectionTableViewLayoutSection& record, const Rect& start,
    const platform::EdgeInsets& insets, std::int64_t n) {
  const double x0 = start.origin.x, y0 = start.origin.y, w0 = start.size.width;
  const double tw = tileSize_.width, th = tileSize_.height;
  auto& items = record.layoutAttributesByItemIndexPath();
  double x = 0;
  double y = y0 + insets.top;
  AccessoryList pending;

  for (std::int64_t i = 0; i < n; ++i) {
    const IndexPath path = IndexPath::forItem(i, section);
    QNCollectionTableViewLayoutAttributesPtr item = items.at(i);
    if (!item && (item = layout.tableAttributesForItem(path))) items.set(i, item);
    // Wraps before any tile that does not fit, the first one included.
    if (x + tw > w0) {
      x = 0;
      y += th;
      // The pending accessories belong to the row just finished. They must be placed and cleared
      // before the current item's accessory is added, or it would open under the wrong row.
      if (!pending.empty()) y += placeAccessoryBlock(layout, section, record, pending, start, y);
      pending.clear();
      y += rowSpacing_;
    }
    if (auto accessory = layout.itemAccessoryForIndexPath(path)) pending.push_back(accessory);
    if (item) {
      item->setFrame(platform::makeRect(x0 + x, y, tw, th));
      item->setSectionSegment(nullptr);
    }
    x += tw + itemSpacing_;
  }
  items.truncate(n);
  // Tiles have no grid lines and no segments: what a list design the section
  // had left behind goes, or it would still show where the rows were.
  record.layoutAttributesByGridLineIndexPath().truncate(0);
  for (const auto& segment :
       record.segments().value_or(QNCollectionTableViewLayoutSectionSegmentList{})) {
    segment->setSegmentItemsRect({});
  }
  // y is still the top of the last row here. Four tiles in the example above, without insets or
  // accessories, give 64 + 10 + 64 = 138.
  if (n > 0) y += th;
  if (!pending.empty()) y += placeAccessoryBlock(layout, section, record, pending, start, y);
  y += insets.bottom;
  return platform::makeRect(x0, y0, w0, y - y0);
}

// The accessories of a row all get the same y and overlap, so the growth follows the tallest of
// them and not their sum.
double QNCollectionTableViewLayoutGridDesign::placeAccessoryBlock(
    QNCollectionTableViewLayout& layout, std::int64_t section,
    QNCollectionTableViewLayoutSection& record, const AccessoryList& pending, const Rect& start,
    double y) {
  const double x0 = start.origin.x, w0 = start.size.width, h0 = start.size.height;
  auto rowOf = [&](QNCollectionTableViewAccessory& accessory, bool* made) {
    auto row = layout.supplementaryAttributesInRecord(record, accessory.elementKind(),
                                                      accessory.targetIndexPath(), made);
    if (row && *made) accessory.applyToLayoutAttributes(*row);
    return row;
  };
  const auto& current = layout.itemAccessory();
  const bool opening =
      current && std::find(pending.begin(), pending.end(), current) != pending.end();
  double growth = 0;

  if (opening) {
    // While one accessory of the row closes and the current one opens, the
    // room under the row does not shrink below the smaller full height.
    double opened = 0, others = 0;
    for (const auto& accessory : pending) {
      // Looked up before rowOf runs, since rowOf can add the row to the record. An accessory
      // without a row yet is measured afresh.
      const bool known = record.supplementaryAttributes(accessory->elementKind(),
                                                        accessory->targetIndexPath()) != nullptr;
      const double full = accessoryFullHeight(layout, section, *accessory, w0, h0, !known);
      if (accessory == current) {
        opened = full;
      } else {
        others = std::max(others, full);
      }
    }
    double tallest = 0;
    // Needs the loop above to have finished, as it reads the precomputed heights set there.
    for (const auto& accessory : pending) {
      bool made = false;
      auto row = rowOf(*accessory, &made);
      const double progress = accessory->animationProgress();
      const double height = std::floor(progress * accessory->precomputedHeight());
      tallest = std::max(tallest, height);
      if (!row) continue;
      // The current accessory gets a z-index of its own, because it shares its place with the ones
      // that are closing.
      row->setZIndex(accessory == current ? kQNCollectionTableViewLayoutZCurrentGridItemAccessory
                                          : kQNCollectionTableViewLayoutZItemAccessoryRow);
      if (accessory != current) row->setAlpha(progress);
      row->setAnimationProgress(accessory->isAnimating() ? progress : -1);
      row->setFrame(platform::makeRect(x0, y, w0, height));
    }
    // If a closing accessory of 80 and an opening one of 120 are both at progress 0.5, their
    // heights are 40 and 60, but the room stays at min(80, 120) = 80. It grows past that once the
    // opening one is taller. With no other accessory the minimum is 0 and the height follows the
    // progress.
    growth = std::max(std::min(others, opened), tallest);
  } else {
    // Only closing accessories.
    for (const auto& accessory : pending) {
      bool made = false;
      auto row = rowOf(*accessory, &made);
      // Discards the cached height for a newly made row, so the next line measures it.
      if (made) accessory->setPrecomputedWidth(0);
      const double full = accessoryFullHeight(layout, section, *accessory, w0, h0, false);
      const double height = std::floor(accessory->animationProgress() * full);
      growth = std::max(growth, height);
      if (!row) continue;
      row->setFrame(platform::makeRect(x0, y, w0, height));
      row->setZIndex(kQNCollectionTableViewLayoutZItemAccessoryRow);
    }
  }
  return growth;
}

Rect QNCollectionTableViewLayoutGridDesign::iterItemGapBeforeIndexPath(QNCollectionTableViewLayout&,
                                                                       const IndexPath&,
                                                                       const Rect& f) {
  // With the default spacing of 10 the bar starts floor(5.5) = 5 left of the tile, the middle of
  // the gap.
  const double g = std::max(itemSpacing_, 3.0);
  return platform::makeRect(f.origin.x - std::floor(g / 2 + 0.5), f.origin.y, 3, f.size.height);
}
