/*
 * Follows cached attributes and heights through invalidations and batch updates. The batch tests
 * lay out once, bring the data source's counts in line where the number of rows or sections
 * changes, and perform the update; then they look at which objects survived and at what the report
 * says appeared or left. An equal pointer means a row was renumbered and kept, a different one
 * that a pass made it anew. Cached heights outlive attributes: they survive a full invalidation
 * and travel with their rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"

namespace collection_table_testing {
namespace {

using platform::IndexPathSet;
using Report = platform::CollectionViewUpdateReport;
constexpr const char* kHeader = platform::kCollectionElementKindSectionHeader;
constexpr const char* kFooter = platform::kCollectionElementKindSectionFooter;
constexpr const char* kGridLine = "_gridLine";

TEST(QNCollectionTableViewLayoutUpdatesTest, ScrollingCostsNoPassResizingDoes) {
  Table t({30}, 320, 100);
  t.layout->setRowHeight(20);
  t.layOut();
  t.scrollTo(0);  // the first bounds report always re-runs the pass
  EXPECT_TRUE(t.layout->resetLayoutForTesting());
  t.layOut();
  EXPECT_FALSE(t.layout->resetLayoutForTesting());

  t.scrollTo(150);
  EXPECT_FALSE(t.layout->resetLayoutForTesting());
  // Finding the same object after scrolling and querying means that no pass replaced the row.
  auto row = t.item(ip(0, 0));
  t.view->layoutAttributesForVisibleElements();
  EXPECT_EQ(t.item(ip(0, 0)), row);

  // A scroll keeps a pass that an earlier invalidation asked for.
  t.layout->setRowHeight(-1);
  t.layout->setHeight(60, ip(0, 0));
  t.scrollTo(100);
  ASSERT_TRUE(t.layout->resetLayoutForTesting());
  t.layOut();
  EXPECT_EQ(t.item(ip(0, 0))->frame().size.height, 60);

  // Only the size differs, as the scroll offset is kept. The clip view is changed by hand, and
  // noteVisibleBoundsChanged() then reports the new bounds.
  t.clip->setFrame(makeRect(0, 0, 250, 100));
  t.clip->setBounds(makeRect(0, t.clip->bounds().origin.y, 250, 100));
  t.view->noteVisibleBoundsChanged();
  EXPECT_TRUE(t.layout->resetLayoutForTesting());
  t.layOut();
  EXPECT_EQ(t.item(ip(0, 0))->frame().size.width, 250);
}

// Section 0 of five rows of 20 with cached heights on rows 3 and 4; the data
// source changes with the update.
struct Five {
  // Rows without a cached height are 1 point high.
  Five() : t({5, 2}) {
    // Set before the pass and with no fixed row height, so rows 3 and 4 come out 33 and 44 high.
    // The distinct values tell later which row a height came from.
    t.layout->setHeight(33, ip(3, 0));
    t.layout->setHeight(44, ip(4, 0));
    t.layOut();
    for (std::int64_t i = 0; i < 5; ++i) items.push_back(t.item(ip(i, 0)));
    for (std::int64_t i = 0; i < 5; ++i) lines.push_back(t.gridLine(ip(i, 0)));
  }
  Table t;
  std::vector<QNCollectionTableViewLayoutAttributesPtr> items, lines;
};

TEST(QNCollectionTableViewLayoutUpdatesTest, DeletingAndInsertingRenumberTheCachedRows) {
  Five f;
  // The count has to agree with the update: five rows less the one deleted.
  f.t.counts->items[0] = 4;
  Report report =
      f.t.view->performBatchUpdates([&] { f.t.view->deleteItemsAtIndexPaths({ip(2, 0)}); });
  // Rows 3 and 4 move up with their objects and heights: 33 is now at item 2, 44 at item 3, and
  // item 4 has none.
  EXPECT_EQ(f.t.item(ip(2, 0)), f.items[3]);
  EXPECT_EQ(f.t.item(ip(3, 0)), f.items[4]);
  EXPECT_EQ(f.items[3]->indexPath(), ip(2, 0));
  EXPECT_EQ(f.t.gridLine(ip(2, 0)), f.lines[3]);
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(2, 0)), 33);
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(3, 0)), 44);
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(4, 0)), -1);
  // This is the path the line had before the update; afterwards item 2 exists again, as former row
  // 3.
  EXPECT_EQ(report.decorationToDelete[kGridLine], (IndexPathSet{ip(2, 0)}));

  f.t.counts->items[0] = 5;
  report = f.t.view->performBatchUpdates([&] { f.t.view->insertItemsAtIndexPaths({ip(1, 0)}); });
  // Item 1 opens up, so former row 1 goes to 2, and row 4, which the deletion had left at 3,
  // returns to 4.
  EXPECT_EQ(f.t.item(ip(2, 0)), f.items[1]);
  EXPECT_EQ(f.t.item(ip(4, 0)), f.items[4]);
  EXPECT_NE(f.t.item(ip(1, 0)), nullptr);  // made anew by the pass
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(3, 0)), 33);
  // The inserted item's grid line appears.
  EXPECT_EQ(report.decorationToInsert[kGridLine], (IndexPathSet{ip(1, 0)}));
  EXPECT_EQ(f.t.item(ip(4, 0))->frame().size.height, 44);
}

TEST(QNCollectionTableViewLayoutUpdatesTest, MovesCarryTheHeightReloadsForgetIt) {
  Five f;
  f.t.view->performBatchUpdates([&] { f.t.view->moveItemAtIndexPath(ip(4, 0), ip(0, 0)); });
  // The move closes the gap at 4 and opens one at 0, but takes the height 44 along; rows 0 to 3 go
  // down by one.
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(0, 0)), 44);
  EXPECT_EQ(f.t.layout->heightForItemAtIndexPath(ip(4, 0)), 33);  // row 3 moved down
  EXPECT_EQ(f.t.item(ip(4, 0)), f.items[3]);

  Five g;
  g.t.view->performBatchUpdates([&] { g.t.view->reloadItemsAtIndexPaths({ip(3, 0)}); });
  // A reloaded row may need a different height, so the cached one is dropped; its place stays the
  // same, and so does its object.
  EXPECT_FALSE(g.t.layout->hasHeightForItemAtIndexPath(ip(3, 0)));
  EXPECT_EQ(g.t.item(ip(3, 0)), g.items[3]);  // attributes kept
}

TEST(QNCollectionTableViewLayoutUpdatesTest, HidingASectionReportsItsElementsLeaving) {
  Table t({2, 3});
  t.layout->setRowHeight(20);
  t.layout->setSectionFooterHeight(8);
  auto badge = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeLeftColumn, "badge", 0, [](auto&&...) { return 10.0; },
      [](auto&&...) { return 10.0; }, {});
  t.delegate->operations = {Operation::AccessoriesForSection};
  t.delegate->accessories[1] = {badge};
  t.view->registerSupplementaryElementKind(kHeader);
  t.view->registerSupplementaryElementKind(kFooter);
  t.view->registerSupplementaryElementKind("badge");
  t.layOut();

  // No item or section is deleted here, so the layout has to name the leaving elements itself. The
  // three grid lines include the last row's.
  Report hide = t.view->performBatchUpdates([&] { t.layout->hideSectionAtIndex(1); });
  EXPECT_EQ(hide.supplementaryToDelete[kHeader], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(hide.supplementaryToDelete[kFooter], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(hide.supplementaryToDelete["badge"], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(hide.decorationToDelete[kGridLine], (IndexPathSet{ip(0, 1), ip(1, 1), ip(2, 1)}));
  EXPECT_TRUE(hide.supplementaryToInsert.empty());

  Report show = t.view->performBatchUpdates([&] { t.layout->showSectionAtIndex(1); });
  EXPECT_EQ(show.supplementaryToInsert[kHeader], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(show.supplementaryToInsert[kFooter], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(show.supplementaryToInsert["badge"], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(show.decorationToInsert[kGridLine], (IndexPathSet{ip(0, 1), ip(1, 1), ip(2, 1)}));
  EXPECT_TRUE(show.supplementaryToDelete.empty());

  // An update with no change in hiding reports nothing of the section.
  Report none = t.view->performBatchUpdates([] {});
  EXPECT_TRUE(none.supplementaryToInsert.empty());
  EXPECT_TRUE(none.decorationToDelete.empty());
}

TEST(QNCollectionTableViewLayoutUpdatesTest, SectionsInsertedAndDeleted) {
  Table t({2, 3});
  t.layout->setRowHeight(20);
  t.view->registerSupplementaryElementKind(kHeader);
  t.layOut();
  t.view->performBatchUpdates([] {});  // records the item counts at the update's end

  // The source can no longer tell how many rows section 1 had; the three grid line paths below
  // have to come from the count recorded at the end of the previous update.
  t.counts->items = {2};
  Report deleted =
      t.view->performBatchUpdates([&] { t.view->deleteSections(platform::IndexSet{1}); });
  EXPECT_EQ(deleted.supplementaryToDelete[kHeader], (IndexPathSet{ip(0, 1)}));
  EXPECT_EQ(deleted.decorationToDelete[kGridLine], (IndexPathSet{ip(0, 1), ip(1, 1), ip(2, 1)}));

  t.counts->items = {2, 1};
  Report inserted =
      t.view->performBatchUpdates([&] { t.view->insertSections(platform::IndexSet{1}); });
  EXPECT_EQ(inserted.supplementaryToInsert[kHeader], (IndexPathSet{ip(0, 1)}));
  ASSERT_EQ(inserted.appearingSupplementaryAttributes[kHeader].size(), 1u);
  const auto& appearing = inserted.appearingSupplementaryAttributes[kHeader][0];
  EXPECT_EQ(appearing->alpha(), 0);  // fades in where it ends
  EXPECT_EQ(appearing->frame(), t.header(1)->frame());
  // The starting attributes are a separate object: their alpha of 0 has not reached the cached
  // header.
  EXPECT_EQ(t.header(1)->alpha(), 1);
}

// A new height invalidates its row, its grid line and the whole layout: every
// record's attributes go, but the heights rows reported stay cached.
TEST(QNCollectionTableViewLayoutUpdatesTest, SetHeightInvalidatesOnlyForANewValue) {
  Table t({3, 2});
  t.layout->setHeight(40, ip(0, 1));
  t.layOut();
  // Holding these pointers keeps the old objects alive, so a new one cannot reuse an address and
  // pass for the old one in the inequality checks below.
  auto row = t.item(ip(1, 0));
  auto line = t.gridLine(ip(1, 0));
  auto header = t.header(1);
  auto other = t.item(ip(0, 1));
  ASSERT_EQ(other->frame().size.height, 40);
  t.layout->setHeight(25, ip(1, 0));
  EXPECT_TRUE(t.layout->resetLayoutForTesting());
  // Section 1 is emptied too, though the new height belongs to section 0, since a taller row moves
  // whatever lies below it.
  for (std::int64_t section : {0, 1}) {
    SCOPED_TRACE(section);
    EXPECT_EQ(t.record(section).layoutAttributesByItemIndexPath().endItem(), 0);
    EXPECT_EQ(t.record(section).layoutAttributesByGridLineIndexPath().endItem(), 0);
    EXPECT_TRUE(t.record(section).layoutAttributesBySuppByIndexPath().empty());
  }
  EXPECT_EQ(t.layout->heightForItemAtIndexPath(ip(1, 0)), 25);
  EXPECT_EQ(t.layout->heightForItemAtIndexPath(ip(0, 1)), 40);
  t.layOut();
  EXPECT_NE(t.item(ip(1, 0)), row);
  EXPECT_NE(t.gridLine(ip(1, 0)), line);
  EXPECT_NE(t.header(1), header);
  EXPECT_NE(t.item(ip(0, 1)), other);
  EXPECT_EQ(t.item(ip(1, 0))->frame().size.height, 25);
  EXPECT_EQ(t.item(ip(0, 1))->frame().size.height, 40);

  t.layout->setHeight(25, ip(1, 0));
  EXPECT_FALSE(t.layout->resetLayoutForTesting());
  t.layout->setHeight(25, std::nullopt);
  EXPECT_FALSE(t.layout->resetLayoutForTesting());
  EXPECT_EQ(t.layout->heightForItemAtIndexPath(std::nullopt), -1);
  // Forgetting a height asks for no pass either, so the row keeps its frame until something else
  // invalidates the layout.
  t.layout->removeHeightForItemAtIndexPath(ip(1, 0));
  EXPECT_FALSE(t.layout->resetLayoutForTesting());
  EXPECT_FALSE(t.layout->hasHeightForItemAtIndexPath(ip(1, 0)));
}

TEST(QNCollectionTableViewLayoutUpdatesTest, ContentSizeIsFrozenWhileAnUpdateRuns) {
  Table t({2});
  t.layout->setRowHeight(20);
  t.layOut();
  const platform::Size before = t.layout->collectionViewContentSize();
  t.counts->items[0] = 3;
  // Drives the steps of an update by hand, prepare, invalidate, lay out, finalize, so the size can
  // be read between the pass and the end.
  t.layout->prepareForCollectionViewUpdates(
      {{platform::CollectionUpdateAction::Insert, std::nullopt, ip(2, 0)}});
  auto context = t.layout->makeInvalidationContext();
  // Asks for fresh item counts; a record otherwise keeps answering with the count it has cached,
  // here two rows.
  context->setInvalidateDataSourceCounts(true);
  t.layout->invalidateLayoutWithContext(*context);
  t.layout->prepareLayoutIfNeeded();
  EXPECT_EQ(t.layout->collectionViewContentSize(), before);
  t.layout->finalizeCollectionViewUpdates();
  // The third row adds 20 points and one more grid line adds 1.
  EXPECT_EQ(t.layout->collectionViewContentSize().height, before.height + 21);
}

TEST(QNCollectionTableViewLayoutUpdatesTest, AccumulatedSupplementaryIndexesLastOneUpdate) {
  Table t({1});
  t.view->registerSupplementaryElementKind("note");
  t.layOut();
  QNCollectionTableViewLayoutInvalidationContext context;
  // The paths are passed on as given, so (5, 0) is reported although the section has one item.
  context.setSupplementaryElementIndexesToInsert({{{"note", {ip(0, 0)}}}});
  context.setSupplementaryElementIndexesToDelete({{{"note", {ip(5, 0)}}}});
  t.layout->invalidateLayoutWithContext(context);
  Report first = t.view->performBatchUpdates([] {});
  EXPECT_EQ(first.supplementaryToInsert["note"], (IndexPathSet{ip(0, 0)}));
  EXPECT_EQ(first.supplementaryToDelete["note"], (IndexPathSet{ip(5, 0)}));
  // The first update used up the lists; paths left over would be reported as appearing a second
  // time.
  Report second = t.view->performBatchUpdates([] {});
  EXPECT_TRUE(second.supplementaryToInsert.empty());
}

}  // namespace
}  // namespace collection_table_testing
