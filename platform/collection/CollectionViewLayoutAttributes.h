// Layout attributes: where a layout places one element of a collection view
// (an item, a supplementary view of some kind, a decoration view or the
// drop-gap indicator), in front of or behind others by z index. Layouts make
// them through their attributes factory (CollectionViewLayout::
// makeLayoutAttributes), so a layout with its own attributes class gets its
// own objects back everywhere.
#pragma once

#include <memory>
#include <string>

#include "platform/collection/IndexPath.h"
#include "platform/core/Value.h"

namespace platform {

enum class CollectionElementCategory { Item, SupplementaryView, DecorationView, InterItemGap };

// Element kinds the platform defines.
inline constexpr const char* kCollectionElementKindSectionHeader =
    "NSCollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter =
    "NSCollectionElementKindSectionFooter";
inline constexpr const char* kCollectionElementKindInterItemGapIndicator =
    "NSCollectionElementKindInterItemGapIndicator";

class CollectionViewLayoutAttributes {
 public:
  CollectionViewLayoutAttributes() = default;
  CollectionViewLayoutAttributes(const CollectionViewLayoutAttributes&) = default;
  CollectionViewLayoutAttributes& operator=(const CollectionViewLayoutAttributes&) = default;
  virtual ~CollectionViewLayoutAttributes() = default;

  // A copy of the same class; subclasses carry their own fields over.
  virtual std::shared_ptr<CollectionViewLayoutAttributes> copy() const {
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
  }

  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame) { frame_ = frame; }
  Size size() const { return frame_.size; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  int zIndex() const { return zIndex_; }
  void setZIndex(int z) { zIndex_ = z; }
  const IndexPath& indexPath() const { return indexPath_; }
  void setIndexPath(const IndexPath& path) { indexPath_ = path; }
  CollectionElementCategory representedElementCategory() const { return category_; }
  // Empty for items.
  const std::string& representedElementKind() const { return kind_; }
  // Set by the factories.
  void setRepresentedElement(CollectionElementCategory category, std::string kind) {
    category_ = category;
    kind_ = std::move(kind);
  }

  // Equality is over the platform's fields only.
  bool isEqual(const CollectionViewLayoutAttributes& other) const {
    return frame_ == other.frame_ && alpha_ == other.alpha_ && hidden_ == other.hidden_ &&
           zIndex_ == other.zIndex_ && indexPath_ == other.indexPath_ &&
           category_ == other.category_ && kind_ == other.kind_;
  }

 private:
  Rect frame_;
  double alpha_ = 1;
  bool hidden_ = false;
  int zIndex_ = 0;
  IndexPath indexPath_;
  CollectionElementCategory category_ = CollectionElementCategory::Item;
  std::string kind_;
};

}  // namespace platform
