/*
 * Lays out small one-section tables with the list or the grid design and compares the frames with
 * sums worked out by hand. A test sets heights, insets, delegate answers or accessories, calls
 * layOut() and then reads attributes, records or gap indicators; a change made after that is
 * followed by an invalidation and another layOut(). Unless a test sets its own header height, the
 * items start below a header of 32 points, and list rows lie 1 point apart.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutDesign.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"

namespace collection_table_testing {
namespace {

using Segment = QNCollectionTableViewLayoutSectionSegment;

TEST(QNCollectionTableViewLayoutDesignTest, SegmentsRepeatTheSectionInsets) {
  // y0 = 100: a header of 100.
  Table t({4});
  t.layout->setSectionHeaderHeight(100);
  t.layout->setRowHeight(20);
  t.layout->setSectionSegmentSpacing(10);
  t.layout->setSectionInset({5, 0, 5, 0});
  // Both indexes are inclusive: rows 0 and 1 here, rows 2 and 3 in the next one.
  auto first = Segment::sectionSegmentFromItemIndex(0, 1);
  auto second = Segment::sectionSegmentFromItemIndex(2, 3);
  t.delegate->operations = {Operation::SegmentsForSection};
  t.delegate->segments[0] = {first, second};
  t.layOut();
  std::vector<double> tops;
  for (std::int64_t i = 0; i < 4; ++i) tops.push_back(t.item(ip(i, 0))->frame().origin.y);
  // Each segment has the insets of 5 to itself: 5 + 20 + 1 + 20 + 5 = 51 points. The second starts
  // at 100 + 51 + 1 + 10 = 162, so the segment spacing comes on top of the row spacing.
  EXPECT_EQ(tops, (std::vector<double>{105, 126, 167, 188}));
  EXPECT_EQ(first->segmentItemsRect(), makeRect(0, 100, 320, 51));
  EXPECT_EQ(second->segmentItemsRect(), makeRect(0, 162, 320, 51));
  EXPECT_EQ(t.record(0).itemsFrame(), makeRect(0, 100, 320, 113));
  // The last row of each segment hides its line, row 1 too although row 2 follows it.
  const std::vector<bool> hidden = {false, true, false, true};
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.gridLine(ip(i, 0))->isHidden(), hidden[std::size_t(i)]) << i;
  }
  EXPECT_EQ(t.item(ip(1, 0))->sectionSegment(), first);
}

// -1 stands for no height, both in the layout's setting and in the delegate's answer. An answer of
// -1 still counts as an answer: with a fixed height of 50 and a cached 12 the row gets 12, and
// with nothing cached the -1 itself ends up in the frame.
TEST(QNCollectionTableViewLayoutDesignTest, RowHeightSources) {
  struct Case {
    const char* name;
    bool delegateAnswers;
    double delegateHeight;
    double fixedHeight;
    std::optional<double> cached;
    double expected;
  };
  const std::vector<Case> cases = {
      {"delegate height", true, 30, -1, std::nullopt, 30},
      {"fixed height wins over the delegate's", true, 30, 50, std::nullopt, 50},
      {"delegate -1 takes the cache despite the fixed height", true, -1, 50, 12, 12},
      {"delegate -1 without cache: -1", true, -1, 50, std::nullopt, -1},
      {"fixed height without delegate", false, 0, 50, 12, 50},
      {"cache without delegate", false, 0, -1, 12, 12},
      {"nothing: 1 point", false, 0, -1, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t({1});
    t.layout->setRowHeight(c.fixedHeight);
    if (c.delegateAnswers) t.delegate->operations = {Operation::SizeForItem};
    t.delegate->rowHeight = [&](const IndexPath&) { return c.delegateHeight; };
    // Stored before the first pass, so that pass already finds a cached height.
    if (c.cached) t.layout->setHeight(*c.cached, ip(0, 0));
    t.layOut();
    EXPECT_EQ(t.item(ip(0, 0))->frame().size.height, c.expected);
  }
}

TEST(QNCollectionTableViewLayoutDesignTest, CachedRowsKeepTheirHeightUntilForced) {
  // The view is 60 points high. With rows of 20, row 0 starts at 32 and row 2 at 74, so row 2
  // begins out of sight.
  Table t({3}, 320, 60);
  t.delegate->operations = {Operation::SizeForItem};
  double height = 20;
  // Captured by reference: assigning height later changes the delegate's answer without the layout
  // hearing of it.
  t.delegate->rowHeight = [&](const IndexPath&) { return height; };
  t.layOut();
  const int asked = t.delegate->heightQueries;
  height = 30;
  t.layout->invalidateLayoutWithContext(*t.layout->makeInvalidationContext());
  t.layOut();
  EXPECT_EQ(t.delegate->heightQueries, asked);  // cached rows are not asked
  EXPECT_EQ(t.item(ip(2, 0))->frame().size.height, 20);
  // Selecting a row out of sight forces it to be measured again.
  t.view->setSelectionIndexPaths({ip(2, 0)});
  t.layout->invalidateLayoutWithContext(*t.layout->makeInvalidationContext());
  t.layOut();
  EXPECT_EQ(t.item(ip(2, 0))->frame().size.height, 30);
  EXPECT_EQ(t.item(ip(0, 0))->frame().size.height, 20);  // on screen: updates itself
}

TEST(QNCollectionTableViewLayoutDesignTest, ItemAccessoryRowOpensByProgress) {
  struct Case {
    bool animating;
    double progress;
    double rowHeight;
    double recordedProgress;
  };
  // Half open, 81 * 0.5 = 40.5 comes out as a row of 40 points. When the accessory isn't
  // animating, the row has the full 81 and records -1 instead of the progress.
  for (const Case& c : {Case{true, 0.5, 40, 0.5}, Case{false, 1.0, 81, -1}}) {
    SCOPED_TRACE(c.progress);
    Table t({3});
    t.layout->setRowHeight(20);
    int measured = 0;
    auto accessory = QNCollectionTableViewAccessory::accessoryOfType(
        kQNCollectionTableViewAccessoryTypeItem, "detail", 0, nullptr,
        [&](auto&&...) {
          ++measured;
          return 81.0;
        },
        {});
    accessory->setTargetIndexPath(ip(1, 0));
    accessory->setIsAnimating(c.animating);
    accessory->setAnimationProgress(c.progress);
    t.layout->setDisplayedItemAccessoriesByIndexPath({{ip(1, 0), accessory}});
    t.layout->setItemAccessoryForTesting(accessory);
    t.layOut();
    auto row = t.supplementary("detail", ip(1, 0));
    ASSERT_TRUE(row);
    // Header 32, row 0 with its spacing 21, row 1 20: the accessory starts at 73, directly under
    // its target. The spacing comes after it, so row 2 starts at 114 or 155.
    EXPECT_EQ(row->frame(), makeRect(0, 32 + 21 + 20, 320, c.rowHeight));
    EXPECT_EQ(row->alpha(), c.progress);
    EXPECT_EQ(row->animationProgress(), c.recordedProgress);
    EXPECT_EQ(row->zIndex(), 12);
    EXPECT_EQ(row->accessoryType(), kQNCollectionTableViewAccessoryTypeItem);
    EXPECT_EQ(t.item(ip(2, 0))->frame().origin.y, 32 + 21 + 20 + c.rowHeight + 1);
    EXPECT_TRUE(t.gridLine(ip(1, 0))->isHidden());  // no line over the accessory
    EXPECT_EQ(t.layout->itemIndexPathsInItemAccessoryRow(), (platform::IndexPathSet{ip(1, 0)}));
    // Measured once while the width stays.
    t.layout->invalidateLayoutWithContext(*t.layout->makeInvalidationContext());
    t.layOut();
    EXPECT_EQ(measured, 1);
  }
}

std::shared_ptr<QNCollectionTableViewLayoutGridDesign> gridDesign() {
  return std::make_shared<QNCollectionTableViewLayoutGridDesign>();
}

// Tiles are 64 points square and 10 apart. Four need 4 * 64 + 3 * 10 = 286 of the 300 points and a
// fifth would need 360, so nine tiles make three rows.
TEST(QNCollectionTableViewLayoutDesignTest, GridWrapsTilesIntoRows) {
  // Items width 300, top inset 4, bottom inset 6.
  Table t({9}, 300);
  t.layout->setSectionInset({4, 0, 6, 0});
  t.layout->setDefaultDesign(gridDesign());
  t.layOut();
  std::vector<double> xs;
  for (std::int64_t i = 0; i < 5; ++i) xs.push_back(t.item(ip(i, 0))->frame().origin.x);
  EXPECT_EQ(xs, (std::vector<double>{0, 74, 148, 222, 0}));
  EXPECT_EQ(t.item(ip(4, 0))->frame(), makeRect(0, 32 + 4 + 74, 64, 64));
  EXPECT_EQ(t.item(ip(8, 0))->frame().origin.y, 32 + 4 + 2 * 74);
  EXPECT_EQ(t.record(0).itemsFrame().size.height, 4 + 3 * 64 + 2 * 10 + 6);
  EXPECT_EQ(t.gridLine(ip(0, 0))->isHidden(), true);  // grids make no grid lines

  // A width of 50 is less than one tile, so the check for wrapping succeeds even before the first
  // tile.
  Table narrow({2}, 50);
  narrow.layout->setDefaultDesign(gridDesign());
  narrow.layOut();
  // Every tile starts a row, the first one too: the first row stays empty.
  EXPECT_EQ(narrow.item(ip(0, 0))->frame().origin.y, 32 + 64 + 10);
  EXPECT_EQ(narrow.item(ip(1, 0))->frame().origin.y, 32 + 2 * (64 + 10));
}

TEST(QNCollectionTableViewLayoutDesignTest, GridAccessoryBlockKeepsRoomWhileOneClosesAnotherOpens) {
  Table t({8}, 300);
  t.layout->setDefaultDesign(gridDesign());
  auto make = [](IndexPath target, double full, double progress) {
    auto accessory = QNCollectionTableViewAccessory::accessoryOfType(
        kQNCollectionTableViewAccessoryTypeItem, "detail", 0, nullptr,
        [full](auto&&...) { return full; }, {});
    accessory->setTargetIndexPath(target);
    accessory->setIsAnimating(true);
    accessory->setAnimationProgress(progress);
    return accessory;
  };
  auto closing = make(ip(0, 0), 100, 0.2);
  auto opening = make(ip(2, 0), 60, 0.1);
  t.layout->setDisplayedItemAccessoriesByIndexPath({{ip(0, 0), closing}, {ip(2, 0), opening}});
  t.layout->setItemAccessoryForTesting(opening);
  t.layOut();
  auto closingRow = t.supplementary("detail", ip(0, 0));
  auto openingRow = t.supplementary("detail", ip(2, 0));
  // Both under the first row of tiles, sharing one place.
  EXPECT_EQ(closingRow->frame(), makeRect(0, 96, 300, 20));
  EXPECT_EQ(openingRow->frame(), makeRect(0, 96, 300, 6));
  // The closing row lies above the opening one while they overlap.
  EXPECT_EQ(openingRow->zIndex(), 2);
  EXPECT_EQ(closingRow->zIndex(), 12);
  EXPECT_EQ(closingRow->alpha(), 0.2);
  // The row grows by max(min(100, 60), 20) = 60.
  EXPECT_EQ(t.item(ip(4, 0))->frame().origin.y, 96 + 60 + 10);
}

TEST(QNCollectionTableViewLayoutDesignTest, GapIndicators) {
  Table list({3});
  list.layout->setRowHeight(20);
  list.layOut();
  auto gap = list.layout->layoutAttributesForInterItemGapBeforeIndexPath(ip(1, 0));
  // Row 1 starts at 53 and the gap runs from 52 to 53. The indicator covers 51 to 54, centred on
  // it.
  EXPECT_EQ(gap->frame(), makeRect(0, 53 - 2, 320, 3));
  EXPECT_EQ(gap->representedElementCategory(), platform::CollectionElementCategory::InterItemGap);
  // Row 7 is past the end of a table of three rows.
  EXPECT_EQ(list.layout->layoutAttributesForInterItemGapBeforeIndexPath(ip(7, 0)), nullptr);

  Table grid({3}, 300);
  grid.layout->setDefaultDesign(gridDesign());
  grid.layOut();
  // In a grid the indicator stands upright, as high as a tile. It starts at 69, halfway across the
  // gap between 64 and 74.
  EXPECT_EQ(grid.layout->layoutAttributesForInterItemGapBeforeIndexPath(ip(1, 0))->frame(),
            makeRect(74 - 5, 32, 3, 64));
}

}  // namespace
}  // namespace collection_table_testing
