// The collection table layout's record of one section, kept between layout
// passes: every attributes object of the section (items, grid lines, and the
// supplementary elements of every kind: header, footer, accessories, segment
// backgrounds, item accessory rows), the cached item count, the frames of the
// last pass, the row-height cache, the accessories and segments the delegate
// gave, and whether the last pass hid it. Batch updates renumber what it holds
// in place instead of dropping it.
//
// Items and grid lines are kept by item number (all of them belong to the
// record's section), so a pass and a query reach a row without hashing and
// rows stay in order for searching by position. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "QNKit/lists/QNCollectionTableViewLayoutSectionSegment.h"
#include "platform/collection/IndexPath.h"

namespace platform {
class CollectionView;
}
class QNCollectionTableViewAccessory;

using QNCollectionTableViewAccessoryList =
    std::vector<std::shared_ptr<QNCollectionTableViewAccessory>>;

class QN_KIT_EXPORT QNCollectionTableViewLayoutSection {
 public:
  // Attributes by item number; an absent item holds null.
  class AttributesByItem {
   public:
    const QNCollectionTableViewLayoutAttributesPtr& at(std::int64_t item) const;
    bool contains(std::int64_t item) const { return at(item) != nullptr; }
    void set(std::int64_t item, QNCollectionTableViewLayoutAttributesPtr attributes);
    void erase(std::int64_t item);
    // Items at and after `item` move down by one (their index paths follow).
    void openGap(std::int64_t item);
    // openGap for each item in ascending order, in one pass over the table.
    void openGaps(const std::vector<std::int64_t>& ascendingItems);
    // The item goes; the items after it move up by one.
    void close(std::int64_t item);
    // Drops every item at or beyond `count`.
    void truncate(std::int64_t count);
    // One past the last item held.
    std::int64_t endItem() const { return static_cast<std::int64_t>(byItem_.size()); }
    void forEach(const std::function<void(
                     std::int64_t item, const QNCollectionTableViewLayoutAttributesPtr&)>& f) const;

   private:
    void renumberFrom(std::size_t first);

    std::vector<QNCollectionTableViewLayoutAttributesPtr> byItem_;
  };

  using AttributesByIndexPath =
      std::map<platform::IndexPath, QNCollectionTableViewLayoutAttributesPtr>;
  // (index path, element category, element kind) → the new index path, or none to drop it.
  using RenumberBlock = std::function<std::optional<platform::IndexPath>(
      const platform::IndexPath&, platform::CollectionElementCategory, const std::string& kind)>;

  std::int64_t section() const { return section_; }
  // Renumbers everything the record holds into the new section.
  void setSection(std::int64_t section);

  std::int64_t dataSourceNumberOfItems() const { return dataSourceNumberOfItems_; }
  void setDataSourceNumberOfItems(std::int64_t count) { dataSourceNumberOfItems_ = count; }
  bool dataSourceNumberOfItemsValid() const { return dataSourceNumberOfItemsValid_; }
  void setDataSourceNumberOfItemsValid(bool valid) { dataSourceNumberOfItemsValid_ = valid; }
  // The cached count when valid; else asks the collection view once.
  std::int64_t dataSourceNumberOfItemsForCollectionView(platform::CollectionView* collectionView);
  void invalidateDataSourceNumberOfItemsCount() { dataSourceNumberOfItemsValid_ = false; }

  const platform::Rect& sectionFrame() const { return sectionFrame_; }
  void setSectionFrame(const platform::Rect& frame) { sectionFrame_ = frame; }
  const platform::Rect& itemsFrame() const { return itemsFrame_; }
  void setItemsFrame(const platform::Rect& frame) { itemsFrame_ = frame; }

  AttributesByItem& layoutAttributesByItemIndexPath() { return items_; }
  const AttributesByItem& layoutAttributesByItemIndexPath() const { return items_; }
  AttributesByItem& layoutAttributesByGridLineIndexPath() { return gridLines_; }
  const AttributesByItem& layoutAttributesByGridLineIndexPath() const { return gridLines_; }
  std::map<std::string, AttributesByIndexPath>& layoutAttributesBySuppByIndexPath() {
    return supplementary_;
  }
  const std::map<std::string, AttributesByIndexPath>& layoutAttributesBySuppByIndexPath() const {
    return supplementary_;
  }
  // The dictionary of a kind; null when missing unless asked to make it.
  AttributesByIndexPath* layoutAttributesByIndexPathForSupplementaryViewOfKind(
      const std::string& kind, bool createIfNotExists);
  // The stored attributes of one supplementary element; null when none.
  QNCollectionTableViewLayoutAttributesPtr supplementaryAttributes(
      const std::string& kind, const platform::IndexPath& path) const;

  std::vector<QNCollectionTableViewLayoutAttributesPtr>& pinToTopLayoutAttributes() {
    return pinToTop_;
  }
  std::vector<QNCollectionTableViewLayoutAttributesPtr>& pinToBottomLayoutAttributes() {
    return pinToBottom_;
  }
  std::map<platform::IndexPath, double>& itemHeightByItemIndexPath() { return heights_; }
  const std::map<platform::IndexPath, double>& itemHeightByItemIndexPath() const {
    return heights_;
  }

  // None until the delegate answered.
  const std::optional<QNCollectionTableViewAccessoryList>& accessories() const {
    return accessories_;
  }
  void setAccessories(std::optional<QNCollectionTableViewAccessoryList> list) {
    accessories_ = std::move(list);
  }
  const std::optional<QNCollectionTableViewLayoutSectionSegmentList>& segments() const {
    return segments_;
  }
  void setSegments(std::optional<QNCollectionTableViewLayoutSectionSegmentList> list) {
    segments_ = std::move(list);
  }
  bool isHidden() const { return hidden_; }
  void setIsHidden(bool hidden) { hidden_ = hidden; }
  // Whether the last pass left the rows (items and grid lines) in vertical
  // order, so queries may search them by position.
  bool rowsInVerticalOrder() const { return rowsInVerticalOrder_; }
  void setRowsInVerticalOrder(bool ordered) { rowsInVerticalOrder_ = ordered; }

  // A renumbered copy of one dictionary: each entry goes under the block's
  // answer (its attributes' index path follows), or is dropped for none.
  static AttributesByIndexPath renumberLayoutAttributes(const AttributesByIndexPath& attributes,
                                                        const RenumberBlock& block);
  // Items, grid lines and cached heights; the supplementary elements too
  // unless `itemsOnly`.
  void renumberLayoutAttributesUsingBlock(const RenumberBlock& block, bool itemsOnly);
  // The item goes; the items after it move up by one.
  void deleteLayoutAttributesForItemAtIndexPath(const std::optional<platform::IndexPath>& path);
  // The items at and after it move down by one, leaving its place empty.
  void shiftLayoutAttributesForItemInserationAtIndexPath(
      const std::optional<platform::IndexPath>& path);
  // The same for several insertions named in ascending order, in one pass
  // (a batch update inserting many rows costs the section once).
  void shiftLayoutAttributesForItemInsertionsAtItems(
      const std::vector<std::int64_t>& ascendingItems);

 private:
  // Cached heights at and after `item` move by `by`; a deleted item's goes.
  void shiftHeights(std::int64_t item, int by);
  // Cached heights make room for insertions at the items (ascending).
  void openHeightGaps(const std::vector<std::int64_t>& ascendingItems);
  static AttributesByItem renumbered(const AttributesByItem& table, const RenumberBlock& block);

  std::int64_t section_ = 0;
  std::int64_t dataSourceNumberOfItems_ = 0;
  bool dataSourceNumberOfItemsValid_ = false;
  platform::Rect sectionFrame_;
  platform::Rect itemsFrame_;
  AttributesByItem items_;
  AttributesByItem gridLines_;
  std::map<std::string, AttributesByIndexPath> supplementary_;
  std::vector<QNCollectionTableViewLayoutAttributesPtr> pinToTop_;
  std::vector<QNCollectionTableViewLayoutAttributesPtr> pinToBottom_;
  std::map<platform::IndexPath, double> heights_;
  std::optional<QNCollectionTableViewAccessoryList> accessories_;
  std::optional<QNCollectionTableViewLayoutSectionSegmentList> segments_;
  bool hidden_ = false;
  bool rowsInVerticalOrder_ = false;
};
