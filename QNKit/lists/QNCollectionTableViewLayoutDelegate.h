// What the collection table layout asks the collection view's delegate, all
// optional: row heights, a section's accessories, design, spacing after it,
// and segments. A delegate says which it implements; the base answers the
// neutral value of each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "QNKit/lists/QNCollectionTableViewLayoutSection.h"
#include "QNKit/lists/QNCollectionTableViewLayoutSectionSegment.h"
#include "platform/collection/CollectionViewDataSource.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/Value.h"

class QNCollectionTableViewLayout;
class QNCollectionTableViewLayoutDesign;

enum class QNCollectionTableViewLayoutDelegateOperation {
  SizeForItem,
  AccessoriesForSection,
  DesignForSection,
  SectionSpacingAfterSection,
  SegmentsForSection,
};

class QNCollectionTableViewLayoutDelegate : public virtual platform::CollectionViewDelegate {
 public:
  virtual bool respondsToLayoutDelegateOperation(
      QNCollectionTableViewLayoutDelegateOperation operation) const {
    return false;
  }
  // Only the height is used; -1 asks for the cached or measured height.
  virtual platform::Size sizeForItemAtIndexPath(platform::CollectionView& collectionView,
                                                QNCollectionTableViewLayout& layout,
                                                const platform::IndexPath& path) {
    return {};
  }
  virtual std::optional<QNCollectionTableViewAccessoryList> accessoriesForSection(
      platform::CollectionView& collectionView, QNCollectionTableViewLayout& layout,
      std::int64_t section) {
    return std::nullopt;
  }
  // Null: the layout's default design.
  virtual std::shared_ptr<QNCollectionTableViewLayoutDesign> designForSection(
      platform::CollectionView& collectionView, QNCollectionTableViewLayout& layout,
      std::int64_t section) {
    return nullptr;
  }
  virtual double sectionSpacingAfterSection(platform::CollectionView& collectionView,
                                            QNCollectionTableViewLayout& layout,
                                            std::int64_t section) {
    return 0;
  }
  virtual std::optional<QNCollectionTableViewLayoutSectionSegmentList> segmentsForSection(
      platform::CollectionView& collectionView, QNCollectionTableViewLayout& layout,
      std::int64_t section) {
    return std::nullopt;
  }
};
