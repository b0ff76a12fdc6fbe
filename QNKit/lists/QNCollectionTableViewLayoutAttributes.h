// The collection table layout's attributes: the platform's, plus what column
// accessories, segment backgrounds and item accessory rows need: the
// accessory's type, pinning and content insets, the segment the element
// belongs to, the resting frame of an item pinned above an item accessory,
// and the opening progress of an item accessory row.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutSectionSegment.h"
#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/graphics/Image.h"

// Accessory types: columns left and right of a section's items, the item
// accessory row, the background of each segment.
enum : unsigned {
  kQNCollectionTableViewAccessoryTypeLeftColumn = 0,
  kQNCollectionTableViewAccessoryTypeRightColumn = 1,
  kQNCollectionTableViewAccessoryTypeItem = 2,
  kQNCollectionTableViewAccessoryTypeSegmentBackground = 3,
};
// Pinning: none, to the top of the visible area; any other value pins to the bottom.
enum : unsigned {
  kQNCollectionTableViewAccessoryPinningNone = 0,
  kQNCollectionTableViewAccessoryPinningTop = 1,
  kQNCollectionTableViewAccessoryPinningBottom = 2,
};

class QN_KIT_EXPORT QNCollectionTableViewLayoutAttributes
    : public platform::CollectionViewLayoutAttributes {
 public:
  // The segment is shared with the copy, not copied.
  std::shared_ptr<platform::CollectionViewLayoutAttributes> copy() const override {
    return std::make_shared<QNCollectionTableViewLayoutAttributes>(*this);
  }

  unsigned accessoryPinning() const { return accessoryPinning_; }
  void setAccessoryPinning(unsigned pinning) { accessoryPinning_ = pinning; }
  unsigned accessoryType() const { return accessoryType_; }
  void setAccessoryType(unsigned type) { accessoryType_ = type; }
  const platform::EdgeInsets& accessoryContentInsets() const { return accessoryContentInsets_; }
  void setAccessoryContentInsets(const platform::EdgeInsets& insets) {
    accessoryContentInsets_ = insets;
  }
  const std::shared_ptr<QNCollectionTableViewLayoutSectionSegment>& sectionSegment() const {
    return sectionSegment_;
  }
  void setSectionSegment(std::shared_ptr<QNCollectionTableViewLayoutSectionSegment> segment) {
    sectionSegment_ = std::move(segment);
  }
  const platform::Rect& originalFrame() const { return originalFrame_; }
  void setOriginalFrame(const platform::Rect& frame) { originalFrame_ = frame; }
  // 0 for a new object; the designs set -1 where no animation runs.
  double animationProgress() const { return animationProgress_; }
  void setAnimationProgress(double progress) { animationProgress_ = progress; }

  // The frame grown by the content insets: the accessory's slot, in which its
  // view sits inset.
  platform::Rect convertingFrame() const;
  void setConvertingFrame(const platform::Rect& slot);

 private:
  unsigned accessoryPinning_ = 0;
  unsigned accessoryType_ = 0;
  platform::EdgeInsets accessoryContentInsets_;
  std::shared_ptr<QNCollectionTableViewLayoutSectionSegment> sectionSegment_;
  platform::Rect originalFrame_;
  double animationProgress_ = 0;
};

using QNCollectionTableViewLayoutAttributesPtr =
    std::shared_ptr<QNCollectionTableViewLayoutAttributes>;
