// A collection table layout on a collection view in a flipped clip view,
// with a data source of item counts per section and a delegate whose
// answers tests choose.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "platform/collection/CollectionView.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ClipView.h"

namespace collection_table_testing {

using platform::IndexPath;
using platform::makeRect;
using platform::Rect;
using Operation = QNCollectionTableViewLayoutDelegateOperation;

// The item comes first and the section second, as in `IndexPath::forItem`.
inline IndexPath ip(std::int64_t item, std::int64_t section) {
  return IndexPath::forItem(item, section);
}

// The section count is the length of `items`. A section outside that list makes `at` throw instead
// of reading as an empty section, so a stray query ends the test.
class Counts : public platform::CollectionViewDataSource {
 public:
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(items.size());
  }
  std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    // Counted before the lookup, so a test can compare the number before and after a step and see
    // whether the layout asked again.
    ++itemCountQueries;
    return items.at(static_cast<std::size_t>(section));
  }
  std::vector<std::int64_t> items;
  int itemCountQueries = 0;
};

class Delegate : public QNCollectionTableViewLayoutDelegate {
 public:
  // The set starts empty, so the delegate claims no operation until a test inserts one. Filling
  // `accessories`, `designs` or `segments` does not change this answer; the matching operation has
  // to be inserted as well.
  bool respondsToLayoutDelegateOperation(Operation operation) const override {
    return operations.contains(operation);
  }
  platform::Size sizeForItemAtIndexPath(platform::CollectionView&, QNCollectionTableViewLayout&,
                                        const IndexPath& path) override {
    ++heightQueries;
    // The width is 0 for every row; the height is the part tests choose. An empty `rowHeight` is
    // tested first because calling an empty `std::function` throws, and 44 stands in for it.
    return {0, rowHeight ? rowHeight(path) : 44};
  }
  std::optional<QNCollectionTableViewAccessoryList> accessoriesForSection(
      platform::CollectionView&, QNCollectionTableViewLayout&, std::int64_t section) override {
    auto found = accessories.find(section);
    // A section without an entry gives no value at all, which stays distinct from an entry holding
    // an empty list.
    if (found == accessories.end()) return std::nullopt;
    return found->second;
  }
  std::shared_ptr<QNCollectionTableViewLayoutDesign> designForSection(
      platform::CollectionView&, QNCollectionTableViewLayout&, std::int64_t section) override {
    auto found = designs.find(section);
    // A section without an entry gets a null design.
    return found == designs.end() ? nullptr : found->second;
  }
  double sectionSpacingAfterSection(platform::CollectionView&, QNCollectionTableViewLayout&,
                                    std::int64_t section) override {
    // One value serves every section; the section asked about is ignored.
    return spacingAfter;
  }
  std::optional<QNCollectionTableViewLayoutSectionSegmentList> segmentsForSection(
      platform::CollectionView&, QNCollectionTableViewLayout&, std::int64_t section) override {
    auto found = segments.find(section);
    if (found == segments.end()) return std::nullopt;
    return found->second;
  }

  std::set<Operation> operations;
  std::function<double(const IndexPath&)> rowHeight;
  int heightQueries = 0;
  std::map<std::int64_t, QNCollectionTableViewAccessoryList> accessories;
  std::map<std::int64_t, std::shared_ptr<QNCollectionTableViewLayoutDesign>> designs;
  std::map<std::int64_t, QNCollectionTableViewLayoutSectionSegmentList> segments;
  double spacingAfter = 0;
};

// The layout shows `items` per section in a clip view of the given size.
struct Table {
  // Only wires the objects together. Delegate answers can still be set on the finished table, and
  // `layOut` then runs the pass that uses them.
  explicit Table(std::vector<std::int64_t> items, double width = 320, double height = 400) {
    clip->setFrame(makeRect(0, 0, width, height));
    clip->setBounds(makeRect(0, 0, width, height));
    // Flipped, y grows downwards, so `scrollTo(100)` moves towards later rows.
    clip->setFlipped(true);
    clip->setDocumentView(view);
    // The counts are in place before the view gets its data source, so even a query made while the
    // view is being wired sees the right sections.
    counts->items = std::move(items);
    view->setDataSource(counts);
    view->setDelegate(delegate);
    view->setCollectionViewLayout(layout);
  }

  // Runs the pass (when invalidated) as the view does before it shows.
  void layOut() { view->layoutIfNeeded(); }
  // Null when the layout has no attributes for the path, and also when they are of another class,
  // since the cast is a dynamic one.
  QNCollectionTableViewLayoutAttributesPtr item(IndexPath path) {
    return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
        layout->layoutAttributesForItemAtIndexPath(path));
  }
  QNCollectionTableViewLayoutAttributesPtr gridLine(IndexPath path) {
    return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
        layout->layoutAttributesForDecorationViewOfKind(
            kQNCollectionTableViewLayoutGridLineIdentifier, path));
  }
  QNCollectionTableViewLayoutAttributesPtr supplementary(const std::string& kind, IndexPath path) {
    return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
        layout->layoutAttributesForSupplementaryViewOfKind(kind, path));
  }
  // A header is addressed by item 0 of its section, even when the section has no items.
  QNCollectionTableViewLayoutAttributesPtr header(std::int64_t section) {
    return supplementary(platform::kCollectionElementKindSectionHeader, ip(0, section));
  }
  // The result is dereferenced unchecked, so the section must be one the layout already has a
  // record for.
  QNCollectionTableViewLayoutSection& record(std::int64_t section) {
    return *layout->layoutSectionForIndexPath(ip(0, section));
  }
  void scrollTo(double y) { view->scrollPoint({0, y}); }

  // These members are created before the constructor body runs, so it can wire them in any order.
  // The table keeps its own reference to the data source and the delegate, so both last as long as
  // the table does.
  std::shared_ptr<platform::ClipView> clip = std::make_shared<platform::ClipView>();
  std::shared_ptr<platform::CollectionView> view = std::make_shared<platform::CollectionView>();
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<QNCollectionTableViewLayout> layout =
      std::make_shared<QNCollectionTableViewLayout>();
};

}  // namespace collection_table_testing
