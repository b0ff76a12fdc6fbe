// A run of consecutive items of one collection table section that the list
// design lays out as a block, with the section insets around it; it can have
// a background accessory of its own. Layout delegates supply them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNCollectionTableViewLayoutSectionSegment {
 public:
  static std::shared_ptr<QNCollectionTableViewLayoutSectionSegment> sectionSegmentFromItemIndex(
      std::int64_t from, std::int64_t toItemIndex) {
    auto segment = std::make_shared<QNCollectionTableViewLayoutSectionSegment>();
    segment->fromItemIndex_ = from;
    segment->toItemIndex_ = toItemIndex;
    return segment;
  }

  std::int64_t fromItemIndex() const { return fromItemIndex_; }
  void setFromItemIndex(std::int64_t index) { fromItemIndex_ = index; }
  // The last item, inclusive.
  std::int64_t toItemIndex() const { return toItemIndex_; }
  void setToItemIndex(std::int64_t index) { toItemIndex_ = index; }
  // Rewritten by every pass of the list design: the segment's rows with the
  // section insets around them.
  const platform::Rect& segmentItemsRect() const { return segmentItemsRect_; }
  void setSegmentItemsRect(const platform::Rect& rect) { segmentItemsRect_ = rect; }
  // Free for the client (the model object the segment stands for).
  const platform::Value& representedObject() const { return representedObject_; }
  void setRepresentedObject(platform::Value object) { representedObject_ = std::move(object); }

 private:
  std::int64_t fromItemIndex_ = 0;
  std::int64_t toItemIndex_ = 0;
  platform::Rect segmentItemsRect_;
  platform::Value representedObject_;
};

using QNCollectionTableViewLayoutSectionSegmentList =
    std::vector<std::shared_ptr<QNCollectionTableViewLayoutSectionSegment>>;
