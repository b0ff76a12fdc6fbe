// A pass after an update lays out only the sections the update touched and
// moves the others: each case runs the same change on two tables, one
// updated as usual, one told to lay out every section, and compares every
// frame the layouts hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"
#include "QNKit/lists/QNCollectionTableViewLayoutInvalidationContext.h"

namespace collection_table_testing {
namespace {

using Attributes = QNCollectionTableViewLayoutAttributesPtr;

// Rows of 20, 30 and 45 points, a left column pinned to the top in section
// 3, segment backgrounds in section 4, a grid in section 5, footers pinned
// too; scrolled into the middle so pinning moves things.
std::unique_ptr<Table> makeTable() {
  // One count for each section, in a view 320 wide and 150 high.
  auto t = std::make_unique<Table>(std::vector<std::int64_t>{6, 4, 0, 5, 6, 7, 3}, 320, 150);
  // Makes a callback that ignores its arguments, whatever their number, and returns the given
  // value.
  auto fixed = [](double value) { return [value](auto&&...) { return value; }; };
  t->delegate->operations = {Operation::SizeForItem, Operation::AccessoriesForSection,
                             Operation::SegmentsForSection, Operation::DesignForSection,
                             Operation::SectionSpacingAfterSection};
  // The answer depends on the position alone: item 2 of section 0 gets 20 + 20 + 5 = 45, item 2 of
  // section 1 gets 20 + 0 + 5 = 25. A row that an update moves would get another answer if it were
  // asked about again.
  t->delegate->rowHeight = [](const IndexPath& path) {
    return 20.0 + 10.0 * double((path.item + path.section) % 3) + (path.item == 2 ? 5 : 0);
  };
  t->delegate->spacingAfter = 6;
  t->delegate->accessories[3] = {QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeLeftColumn, "left",
      kQNCollectionTableViewAccessoryPinningTop, fixed(40), fixed(30), {2, 0, 0, 0})};
  t->delegate->accessories[4] = {QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeSegmentBackground, "background",
      kQNCollectionTableViewAccessoryPinningNone, nullptr, nullptr, {1, 1, 1, 1})};
  // The ends are inclusive, so the two segments cover the section's six rows.
  t->delegate->segments[4] = {
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(0, 2),
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(3, 5)};
  t->delegate->designs[5] = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
  t->layout->setSectionFooterHeight(12);
  t->layout->setSectionFootersPinToVisibleBounds(true);
  t->layout->setSectionInset({4, 0, 4, 0});
  // The first pass comes before the scroll, so that there is content to scroll through. The query
  // for visible elements then puts each table in the same settled state before a test changes it.
  t->layOut();
  t->scrollTo(300);
  t->view->layoutAttributesForVisibleElements();
  return t;
}

// Turns one attributes object into a line of text, so tables can be compared by value and a
// failure shows which element differs. std::to_string writes six decimals; smaller differences
// don't count.
std::string describe(const Attributes& a) {
  const platform::Rect f = a->frame();
  return a->representedElementKind() + " " + std::to_string(a->indexPath().section) + "." +
         std::to_string(a->indexPath().item) + " {" + std::to_string(f.origin.x) + "," +
         std::to_string(f.origin.y) + "," + std::to_string(f.size.width) + "," +
         std::to_string(f.size.height) + "} z" + std::to_string(a->zIndex()) +
         (a->isHidden() ? " hidden" : "") + " a" + std::to_string(a->alpha());
}

// Every attributes object the layout keeps, and the geometry of its records.
std::vector<std::string> everything(Table& t) {
  std::vector<std::string> lines;
  const platform::Size content = t.layout->collectionViewContentSize();
  lines.push_back("content " + std::to_string(content.width) + "x" +
                  std::to_string(content.height));
  for (const auto& [section, record] : t.layout->layoutSectionsBySectionNumber()) {
    const platform::Rect f = record->sectionFrame();
    const platform::Rect items = record->itemsFrame();
    lines.push_back("section " + std::to_string(section) + " y" + std::to_string(f.origin.y) +
                    " h" + std::to_string(f.size.height) + " items y" +
                    std::to_string(items.origin.y) + " h" + std::to_string(items.size.height) +
                    (record->isHidden() ? " hidden" : ""));
    // The index passed by forEach isn't needed, since describe() reads the path from the
    // attributes.
    auto add = [&](std::int64_t, const Attributes& a) { lines.push_back(describe(a)); };
    record->layoutAttributesByItemIndexPath().forEach(add);
    record->layoutAttributesByGridLineIndexPath().forEach(add);
    for (const auto& [kind, byPath] : record->layoutAttributesBySuppByIndexPath()) {
      for (const auto& [path, a] : byPath) lines.push_back(describe(a));
    }
    // A section without segments gives an empty list and adds no lines.
    for (const auto& segment :
         record->segments().value_or(QNCollectionTableViewLayoutSectionSegmentList{})) {
      lines.push_back("segment y" + std::to_string(segment->segmentItemsRect().origin.y) + " h" +
                      std::to_string(segment->segmentItemsRect().size.height));
    }
  }
  return lines;
}

// The change runs once on each of the two tables, so it must work only on the table it is given.
struct Case {
  const char* name;
  std::function<void(Table&)> change;
};

// GoogleTest finds this through the namespace of Case and prints the name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// newCount is the section's row count after the updates. It has to match them, as in 6 rows plus 2
// inserted gives 8, because the data is changed before the view is told.
void batch(Table& t, std::size_t section, std::int64_t newCount,
           const std::function<void(platform::CollectionView&)>& updates) {
  t.counts->items[section] = newCount;
  t.view->performBatchUpdates([&] { updates(*t.view); });
}

class IncrementalLayoutTest : public testing::TestWithParam<Case> {};

TEST_P(IncrementalLayoutTest, GivesTheFramesOfAPassOverEverySection) {
  auto incremental = makeTable();
  auto full = makeTable();
  // Both tables must start out equal, or a difference at the end would say nothing about the
  // change.
  ASSERT_EQ(everything(*incremental), everything(*full));

  // Every section of `full` is laid out again by the change's pass.
  full->layout->invalidateLayoutWithContext(QNCollectionTableViewLayoutInvalidationContext{});
  GetParam().change(*incremental);
  GetParam().change(*full);
  incremental->layOut();
  full->layOut();
  // Asked of both views, so anything this query does to the kept attributes happens on both sides
  // of the comparison.
  incremental->view->layoutAttributesForVisibleElements();
  full->view->layoutAttributesForVisibleElements();
  EXPECT_EQ(everything(*incremental), everything(*full));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, IncrementalLayoutTest,
    testing::Values(
        Case{"InsertInFirstSection",
             [](Table& t) {
               // ip() takes the item first and then the section. Inserted paths are places in the
               // new order.
               batch(t, 0, 8, [](auto& v) { v.insertItemsAtIndexPaths({ip(1, 0), ip(4, 0)}); });
             }},
        Case{"DeleteInMiddleSection",
             [](Table& t) {
               // Deleted paths are places in the old order: rows 0 and 2 of five go, three stay.
               batch(t, 3, 3, [](auto& v) { v.deleteItemsAtIndexPaths({ip(0, 3), ip(2, 3)}); });
             }},
        Case{"InsertInSegmentedSection",
             [](Table& t) {
               // The delegate's segments still end at item 5, so the new row 6 belongs to neither
               // of them.
               batch(t, 4, 7, [](auto& v) { v.insertItemsAtIndexPaths({ip(6, 4)}); });
             }},
        Case{"InsertInLastSection",
             [](Table& t) {
               // The new row is the last of the whole table, with no section below it to move.
               batch(t, 6, 4, [](auto& v) { v.insertItemsAtIndexPaths({ip(3, 6)}); });
             }},
        Case{"EmptySectionGetsRows",
             [](Table& t) {
               batch(t, 2, 2, [](auto& v) { v.insertItemsAtIndexPaths({ip(0, 2), ip(1, 2)}); });
             }},
        Case{"SectionLosesAllRows",
             [](Table& t) {
               batch(t, 1, 0, [](auto& v) {
                 v.deleteItemsAtIndexPaths({ip(0, 1), ip(1, 1), ip(2, 1), ip(3, 1)});
               });
             }},
        Case{"MoveBetweenSections",
             [](Table& t) {
               // Two sections change their counts, which batch() can't express as it sets just
               // one.
               t.counts->items[0] = 5;
               t.counts->items[5] = 8;
               t.view->performBatchUpdates(
                   [&] { t.view->moveItemAtIndexPath(ip(1, 0), ip(0, 5)); });
             }},
        Case{"ReloadRow",
             [](Table& t) {
               // The counts stay as they are.
               t.view->performBatchUpdates([&] { t.view->reloadItemsAtIndexPaths({ip(1, 3)}); });
             }},
        Case{"CachedHeightChanges", [](Table& t) { t.layout->setHeight(61, ip(2, 1)); }},
        Case{"SectionHidden", [](Table& t) { t.layout->hideSectionAtIndex(1); }},
        Case{"SelectionChangesOffScreen",
             [](Table& t) {
               // Section 6 lies far below the visible part, and the batch itself touches section 0
               // alone. The change of selection has to reach the same rows in both tables.
               t.view->setSelectionIndexPaths({ip(1, 6)});
               batch(t, 0, 7, [](auto& v) { v.insertItemsAtIndexPaths({ip(6, 0)}); });
             }},
        Case{"ScrolledThenInserted",
             [](Table& t) {
               // Scrolling first changes what is visible before the update. The view now ends at
               // 190, while the rows of sections 0 and 1 take 310 points, so section 3 changes out
               // of sight.
               t.scrollTo(40);
               batch(t, 3, 6, [](auto& v) { v.insertItemsAtIndexPaths({ip(0, 3)}); });
             }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(QNCollectionTableViewLayoutIncrementalTest, SectionsAboveTheChangeKeepTheirRowsAndNoQueries) {
  auto t = makeTable();
  // Leaves out the queries of makeTable(), so the count covers the update alone.
  t->delegate->heightQueries = 0;
  const Attributes above = t->item(ip(3, 1));
  // Copied now, because the kept object would otherwise be compared with itself.
  const platform::Rect aboveFrame = above->frame();
  const platform::Rect belowFrame = t->item(ip(0, 6))->frame();
  // Added behind the five old rows, so no existing row changes its index.
  batch(*t, 3, 6, [](auto& v) { v.insertItemsAtIndexPaths({ip(5, 3)}); });
  // One new row measured; the rows below moved by its height.
  EXPECT_EQ(t->delegate->heightQueries, 1);
  // Compares pointers: the same attributes object must still be in place, not an equal new one.
  EXPECT_EQ(t->item(ip(3, 1)), above);
  EXPECT_EQ(above->frame(), aboveFrame);
  // Item 5 of section 3 gets 20 + 20 = 40 points, and one row spacing is added. Sections 4 and 5
  // lie between, so the shift has to pass through sections the update didn't touch.
  const double added = t->item(ip(5, 3))->frame().size.height + t->layout->rowSpacing();
  EXPECT_EQ(t->item(ip(0, 6))->frame().origin.y, belowFrame.origin.y + added);
}

}  // namespace
}  // namespace collection_table_testing
