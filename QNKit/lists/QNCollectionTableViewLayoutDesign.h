// Designs place the items of one collection table section inside the items
// area the layout gives them, with the item accessory rows, grid lines and
// segment rects of the section, and answer the drop-gap indicator's frame.
// This base is the list design: one item per row across the items width,
// rows of variable height (the layout's fixed height, the delegate's, the
// row-height cache or a measured row), grid lines under the rows, segments,
// and an item accessory row under its item. A design may serve several
// sections; it keeps only the two sets below between passes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutSection.h"
#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"

class QNCollectionTableViewLayout;

class QN_KIT_EXPORT QNCollectionTableViewLayoutDesign {
 public:
  QNCollectionTableViewLayoutDesign() = default;
  virtual ~QNCollectionTableViewLayoutDesign() = default;

  // Places items 0…itemCount−1 of the section (making or reusing their
  // attributes in the record, dropping the others) from the item start rect
  // (x0, y0, width, 0) with the insets' top and bottom; answers the items rect.
  virtual platform::Rect layoutSection(QNCollectionTableViewLayout& layout, std::int64_t section,
                                       QNCollectionTableViewLayoutSection& layoutSection,
                                       const platform::Rect& itemStartRect,
                                       const platform::EdgeInsets& layoutInsets,
                                       std::int64_t itemCount);
  virtual double rowHeightAt(QNCollectionTableViewLayout& layout, const platform::IndexPath& path,
                             bool newItem);
  // The gap indicator's frame before an item with that frame.
  virtual platform::Rect iterItemGapBeforeIndexPath(QNCollectionTableViewLayout& layout,
                                                    const platform::IndexPath& path,
                                                    const platform::Rect& itemFrame);
  // A new (unstored) gap indicator before the item; none when the layout has
  // no attributes for it.
  virtual std::shared_ptr<platform::CollectionViewLayoutAttributes>
  layoutAttributesForInterItemGapBeforeIndexPath(QNCollectionTableViewLayout& layout,
                                                 const platform::IndexPath& path);

  bool supportsVariableHeight() const { return supportsVariableHeight_; }
  // Items whose row height is asked again at their next placement.
  platform::IndexPathSet& forceRowHeightQuery() { return forceRowHeightQuery_; }
  // The selection as of this design's previous pass.
  const std::optional<platform::IndexPathSet>& lastSelectedIndexPaths() const {
    return lastSelectedIndexPaths_;
  }

 protected:
  explicit QNCollectionTableViewLayoutDesign(bool supportsVariableHeight)
      : supportsVariableHeight_(supportsVariableHeight) {}

  // The accessory row's full height: measured when the items width changed
  // (or `measure` says so), else the cached one.
  static double accessoryFullHeight(QNCollectionTableViewLayout& layout, std::int64_t section,
                                    QNCollectionTableViewAccessory& accessory, double width,
                                    double height, bool measure);

 private:
  void noteSelectionChanges(QNCollectionTableViewLayout& layout);

  bool supportsVariableHeight_ = true;
  platform::IndexPathSet forceRowHeightQuery_;
  std::optional<platform::IndexPathSet> lastSelectedIndexPaths_;
};
