/*
 * Keeps one section's rows, grid lines, supplementary elements and cached row heights numbered in
 * step with the data. The item tables are vectors indexed by item number, and their shifting
 * methods also rewrite the index path inside each attributes object they move, so place and path
 * agree. Deletions and insertions drive both tables with the same item number and then shift the
 * height map, which is keyed by index path. Broader renumbering goes through a block that maps
 * each old path to a new one or drops it. Attributes are held by shared pointer, so other holders
 * of an object see its new path.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutSection.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/collection/CollectionView.h"

using platform::CollectionElementCategory;
using platform::IndexPath;

// --- AttributesByItem ---

const QNCollectionTableViewLayoutAttributesPtr&
QNCollectionTableViewLayoutSection::AttributesByItem::at(std::int64_t item) const {
  // A static null lets a miss be returned by reference. For a hit the reference points into the
  // vector, so it must not be kept across a call that resizes or shifts the table.
  static const QNCollectionTableViewLayoutAttributesPtr kNone;
  if (item < 0 || item >= endItem()) return kNone;
  return byItem_[static_cast<std::size_t>(item)];
}

// Grows the table when the item lies past the end: setting item 4 in an empty table makes five
// places, 0 to 3 holding null. The index path inside the attributes is not touched here, so the
// caller must have set it.
void QNCollectionTableViewLayoutSection::AttributesByItem::set(
    std::int64_t item, QNCollectionTableViewLayoutAttributesPtr attributes) {
  if (item < 0) return;
  if (item >= endItem()) {
    // Clearing a place past the end is already satisfied; growing for it would only raise
    // endItem().
    if (!attributes) return;
    byItem_.resize(static_cast<std::size_t>(item) + 1);
  }
  byItem_[static_cast<std::size_t>(item)] = std::move(attributes);
}

// Leaves a null in place, so later items keep their numbers and endItem() does not shrink. close()
// is the one that moves the rest up.
void QNCollectionTableViewLayoutSection::AttributesByItem::erase(std::int64_t item) {
  set(item, nullptr);
}

void QNCollectionTableViewLayoutSection::AttributesByItem::openGap(std::int64_t item) {
  // At or past the end there is nothing to move, and at() answers null there anyway, so no gap is
  // stored.
  if (item < 0 || item >= endItem()) return;
  byItem_.insert(byItem_.begin() + item, nullptr);
  renumberFrom(static_cast<std::size_t>(item) + 1);
}

// Sequential openGap calls with ascending items: each gap lands at its item
// while it is inside the table, the items between gaps keep their order.
void QNCollectionTableViewLayoutSection::AttributesByItem::openGaps(
    const std::vector<std::int64_t>& ascendingItems) {
  // With less_equal the check also fails on equal neighbours, so {2, 2} takes the slow path and
  // opens two gaps at 2.
  if (!std::is_sorted(ascendingItems.begin(), ascendingItems.end(), std::less_equal<>())) {
    for (std::int64_t item : ascendingItems) openGap(item);  // not strictly ascending
    return;
  }
  // Merges old rows and gaps into a new vector. With rows A B C and items {1, 3}: A is copied, a
  // gap lands at 1, B follows at 2, a gap lands at 3, and C ends at 4. The items are positions in
  // the growing result, not in the old table.
  std::vector<QNCollectionTableViewLayoutAttributesPtr> result;
  result.reserve(byItem_.size() + ascendingItems.size());
  std::size_t next = 0;
  std::optional<std::size_t> firstGap;
  for (std::int64_t item : ascendingItems) {
    if (item < 0) continue;
    const auto at = static_cast<std::size_t>(item);
    while (result.size() < at && next < byItem_.size())
      result.push_back(std::move(byItem_[next++]));
    // Later items are larger still and the result has stopped growing, so none of them could open
    // a gap either.
    if (next >= byItem_.size() || result.size() != at) break;  // beyond the end: no gap
    if (!firstGap) firstGap = at;
    result.push_back(nullptr);
  }
  for (; next < byItem_.size(); ++next) result.push_back(std::move(byItem_[next]));
  byItem_ = std::move(result);
  // Rows before the first gap kept their place, so their index paths are still right.
  if (firstGap) renumberFrom(*firstGap + 1);
}

void QNCollectionTableViewLayoutSection::AttributesByItem::close(std::int64_t item) {
  if (item < 0 || item >= endItem()) return;
  byItem_.erase(byItem_.begin() + item);
  // The row that followed the closed one now sits at this very place, so renumbering starts here
  // and not one further.
  renumberFrom(static_cast<std::size_t>(item));
}

// Rewrites the item part of each path from the vector position and keeps the section. It changes
// the shared attributes objects themselves.
void QNCollectionTableViewLayoutSection::AttributesByItem::renumberFrom(std::size_t first) {
  for (std::size_t i = first; i < byItem_.size(); ++i) {
    if (!byItem_[i]) continue;
    byItem_[i]->setIndexPath(
        IndexPath::forItem(static_cast<std::int64_t>(i), byItem_[i]->indexPath().section));
  }
}

void QNCollectionTableViewLayoutSection::AttributesByItem::truncate(std::int64_t count) {
  // Only ever shortens: a negative count or one at or past the end changes nothing.
  if (count >= 0 && count < endItem()) byItem_.resize(static_cast<std::size_t>(count));
}

void QNCollectionTableViewLayoutSection::AttributesByItem::forEach(
    const std::function<void(std::int64_t, const QNCollectionTableViewLayoutAttributesPtr&)>& f)
    const {
  for (std::size_t i = 0; i < byItem_.size(); ++i) {
    if (byItem_[i]) f(static_cast<std::int64_t>(i), byItem_[i]);
  }
}

// --- The record ---

void QNCollectionTableViewLayoutSection::setSection(std::int64_t section) {
  if (section == section_) return;
  section_ = section;
  // Passing false for itemsOnly takes the supplementary elements along; each element keeps its
  // item number and gets the new section.
  renumberLayoutAttributesUsingBlock(
      [section](const IndexPath& p, CollectionElementCategory, const std::string&) {
        return std::optional(IndexPath::forItem(p.item, section));
      },
      false);
}

std::int64_t QNCollectionTableViewLayoutSection::dataSourceNumberOfItemsForCollectionView(
    platform::CollectionView* collectionView) {
  if (dataSourceNumberOfItemsValid_) return dataSourceNumberOfItems_;
  // Without a collection view the count is 0, and that answer is cached like a real one until the
  // count is invalidated.
  dataSourceNumberOfItems_ = collectionView ? collectionView->numberOfItemsInSection(section_) : 0;
  dataSourceNumberOfItemsValid_ = true;
  return dataSourceNumberOfItems_;
}

QNCollectionTableViewLayoutSection::AttributesByIndexPath*
QNCollectionTableViewLayoutSection::layoutAttributesByIndexPathForSupplementaryViewOfKind(
    const std::string& kind, bool createIfNotExists) {
  auto found = supplementary_.find(kind);
  if (found != supplementary_.end()) return &found->second;
  if (!createIfNotExists) return nullptr;
  // The pointer leads into the map and stays good while other kinds are added, but not across
  // renumberLayoutAttributesUsingBlock, which replaces the map.
  return &supplementary_[kind];
}

QNCollectionTableViewLayoutAttributesPtr
QNCollectionTableViewLayoutSection::supplementaryAttributes(const std::string& kind,
                                                            const IndexPath& path) const {
  auto byKind = supplementary_.find(kind);
  if (byKind == supplementary_.end()) return nullptr;
  auto found = byKind->second.find(path);
  return found == byKind->second.end() ? nullptr : found->second;
}

QNCollectionTableViewLayoutSection::AttributesByIndexPath
QNCollectionTableViewLayoutSection::renumberLayoutAttributes(
    const AttributesByIndexPath& attributes, const RenumberBlock& block) {
  // Building a new map keeps shifted entries from overwriting neighbours not yet visited, as when
  // 3 goes to 4 while 4 goes to 5. If the block gives two entries the same path, the later one
  // visited wins. The entries must not be null, since each is dereferenced.
  AttributesByIndexPath result;
  for (const auto& [path, a] : attributes) {
    auto moved = block(path, a->representedElementCategory(), a->representedElementKind());
    if (!moved) continue;
    a->setIndexPath(*moved);
    result[*moved] = a;
  }
  return result;
}

QNCollectionTableViewLayoutSection::AttributesByItem QNCollectionTableViewLayoutSection::renumbered(
    const AttributesByItem& table, const RenumberBlock& block) {
  AttributesByItem result;
  table.forEach([&](std::int64_t, const QNCollectionTableViewLayoutAttributesPtr& a) {
    auto moved =
        block(a->indexPath(), a->representedElementCategory(), a->representedElementKind());
    if (!moved) return;
    a->setIndexPath(*moved);
    // The table is keyed by item alone; a section change lives just in the attributes' path. A
    // negative item would be dropped by set().
    result.set(moved->item, a);
  });
  return result;
}

void QNCollectionTableViewLayoutSection::renumberLayoutAttributesUsingBlock(
    const RenumberBlock& block, bool itemsOnly) {
  items_ = renumbered(items_, block);
  gridLines_ = renumbered(gridLines_, block);
  std::map<IndexPath, double> heights;
  for (const auto& [path, height] : heights_) {
    // Heights have no attributes to ask, so the block sees them as items with an empty kind. A
    // block that drops an item therefore drops its height too.
    if (auto moved = block(path, CollectionElementCategory::Item, {})) heights[*moved] = height;
  }
  heights_ = std::move(heights);
  if (itemsOnly) return;
  std::map<std::string, AttributesByIndexPath> supplementary;
  for (const auto& [kind, byPath] : supplementary_) {
    supplementary[kind] = renumberLayoutAttributes(byPath, block);
  }
  supplementary_ = std::move(supplementary);
}

// Deleting and inserting move the rows in place: the same renumbering as
// renumberLayoutAttributesUsingBlock with a shifting block, without a pass
// over the rows before the change.
void QNCollectionTableViewLayoutSection::deleteLayoutAttributesForItemAtIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return;
  const std::int64_t k = path->item;
  // Only the item number is used, so the caller must pick the record of the path's section.
  // Supplementary elements are left as they are.
  items_.close(k);
  gridLines_.close(k);
  shiftHeights(k, -1);
}

void QNCollectionTableViewLayoutSection::shiftLayoutAttributesForItemInserationAtIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return;
  const std::int64_t k = path->item;
  items_.openGap(k);
  gridLines_.openGap(k);
  // Heights shift even where the tables open no gap, because a height may be cached for a row past
  // the end of the tables.
  shiftHeights(k, +1);
}

void QNCollectionTableViewLayoutSection::shiftLayoutAttributesForItemInsertionsAtItems(
    const std::vector<std::int64_t>& ascendingItems) {
  if (!std::is_sorted(ascendingItems.begin(), ascendingItems.end(), std::less_equal<>())) {
    // Out of order or repeated items are applied one by one in the order given, each seeing the
    // shifts before it.
    for (std::int64_t item : ascendingItems) {
      shiftLayoutAttributesForItemInserationAtIndexPath(IndexPath::forItem(item, section_));
    }
    return;
  }
  items_.openGaps(ascendingItems);
  gridLines_.openGaps(ascendingItems);
  openHeightGaps(ascendingItems);
}

// Each cached height moves down by the number of insertions at or before its
// place as they land one after another.
void QNCollectionTableViewLayoutSection::openHeightGaps(
    const std::vector<std::int64_t>& ascendingItems) {
  if (heights_.empty() || ascendingItems.empty()) return;
  std::map<IndexPath, double> heights;
  auto gap = ascendingItems.begin();
  std::int64_t shift = 0;
  for (const auto& [p, height] : heights_) {
    // The height's place is compared after the shifts so far. With insertions {1, 3}, a height at
    // 2 moves to 3 for the first, which then meets the second and moves to 4; a height at 0 stays.
    // The gaps are never rewound, which relies on walking the heights in item order.
    while (gap != ascendingItems.end() && *gap <= p.item + shift) {
      ++shift;
      ++gap;
    }
    heights[IndexPath::forItem(p.item + shift, p.section)] = height;
  }
  heights_ = std::move(heights);
}

void QNCollectionTableViewLayoutSection::shiftHeights(std::int64_t item, int by) {
  std::map<IndexPath, double> heights;
  for (const auto& [p, height] : heights_) {
    if (p.item < item) {
      heights[p] = height;
    } else if (by > 0 || p.item > item) {
      heights[IndexPath::forItem(p.item + by, p.section)] = height;
    }
  }
  heights_ = std::move(heights);
}
