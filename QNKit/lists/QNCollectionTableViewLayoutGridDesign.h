// The grid design: tiles of one size placed left to right and wrapped into
// rows, and the item accessory rows under the row of tiles that holds their
// item, all sharing one place under the row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDesign.h"

class QN_KIT_EXPORT QNCollectionTableViewLayoutGridDesign
    : public QNCollectionTableViewLayoutDesign {
 public:
  QNCollectionTableViewLayoutGridDesign() : QNCollectionTableViewLayoutDesign(false) {}

  platform::Rect layoutSection(QNCollectionTableViewLayout& layout, std::int64_t section,
                               QNCollectionTableViewLayoutSection& layoutSection,
                               const platform::Rect& itemStartRect,
                               const platform::EdgeInsets& layoutInsets,
                               std::int64_t itemCount) override;
  // A vertical bar 3 points wide left of the tile.
  platform::Rect iterItemGapBeforeIndexPath(QNCollectionTableViewLayout& layout,
                                            const platform::IndexPath& path,
                                            const platform::Rect& itemFrame) override;

  platform::Size tileSize() const { return tileSize_; }
  void setTileSize(platform::Size size) { tileSize_ = size; }
  // Between two rows of tiles (the layout's row spacing is not used).
  double rowSpacing() const { return rowSpacing_; }
  void setRowSpacing(double spacing) { rowSpacing_ = spacing; }
  // Between two tiles of a row.
  double itemSpacing() const { return itemSpacing_; }
  void setItemSpacing(double spacing) { itemSpacing_ = spacing; }

 private:
  using AccessoryList = std::vector<std::shared_ptr<QNCollectionTableViewAccessory>>;
  // Places the accessory rows of the row of tiles that ends at y; answers how
  // much the row grows.
  double placeAccessoryBlock(QNCollectionTableViewLayout& layout, std::int64_t section,
                             QNCollectionTableViewLayoutSection& record,
                             const AccessoryList& pending, const platform::Rect& start, double y);

  platform::Size tileSize_{64, 64};
  double rowSpacing_ = 10.0;
  double itemSpacing_ = 10.0;
};
