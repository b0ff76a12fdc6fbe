/*
 * Lays out small tables and checks frames, stacking order and rectangle queries against sums done
 * by hand. A test sets heights, insets and delegate answers first, then calls layOut(), and only
 * then reads attributes, because the frames come from that pass. The numbers build on the defaults
 * the first test pins down: a 32 point header, and a 1 point grid line after a row. Pinned
 * headers, footers and columns are the exception: they move after a scroll, when the visible
 * attributes are queried, with no new pass asked for.
 */
#include "QNKit/lists/QNCollectionTableViewLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDesign.h"

namespace collection_table_testing {
namespace {

using Elements = platform::LayoutAttributesList;

bool holds(const Elements& elements, const platform::CollectionViewLayoutAttributes* attributes) {
  return std::any_of(elements.begin(), elements.end(),
                     [&](const auto& a) { return a.get() == attributes; });
}

// Rows 0 to count - 1 must have been placed; an item without attributes gives a null pointer,
// which would be dereferenced here.
std::vector<double> itemTops(Table& t, std::int64_t section, std::int64_t count) {
  std::vector<double> tops;
  for (std::int64_t i = 0; i < count; ++i) tops.push_back(t.item(ip(i, section))->frame().origin.y);
  return tops;
}

TEST(QNCollectionTableViewLayoutTest, DefaultsStackHeaderRowsAndGridLines) {
  Table t({3, 2});  // no delegate operations: the defaults with fixed rows
  t.layout->setRowHeight(44);
  t.layOut();
  EXPECT_EQ(t.header(0)->frame(), makeRect(0, 0, 320, 32));
  EXPECT_EQ(t.header(0)->zIndex(), 17);
  // A row takes 44 points plus 1 for its grid line, so the tops are 32, 32 + 45 = 77 and 77 + 45 =
  // 122.
  EXPECT_EQ(itemTops(t, 0, 3), (std::vector<double>{32, 77, 122}));
  EXPECT_EQ(t.item(ip(1, 0))->frame(), makeRect(0, 77, 320, 44));
  struct Line {
    std::int64_t item;
    Rect frame;
    bool hidden;
  };
  // A line starts where its row ends, 32 + 44 = 76 for row 0, and is indented by 20 points. The
  // last row's line is still made, but hidden.
  for (const Line& line :
       {Line{0, makeRect(20, 76, 300, 1), false}, Line{1, makeRect(20, 121, 300, 1), false},
        Line{2, makeRect(20, 166, 300, 1), true}}) {
    SCOPED_TRACE(line.item);
    EXPECT_EQ(t.gridLine(ip(line.item, 0))->frame(), line.frame);
    EXPECT_EQ(t.gridLine(ip(line.item, 0))->isHidden(), line.hidden);
    EXPECT_EQ(t.gridLine(ip(line.item, 0))->zIndex(), 15);
  }
  EXPECT_EQ(t.record(0).sectionFrame(), makeRect(0, 0, 320, 167));
  // The section's frame reaches 167 and counts the hidden last line; the next section starts one
  // point earlier and takes that point over.
  EXPECT_EQ(t.header(1)->frame().origin.y, 166);
  EXPECT_EQ(t.item(ip(0, 1))->frame().origin.y, 198);
  EXPECT_EQ(t.layout->collectionViewContentSize(), (platform::Size{320, 166 + 32 + 89}));
}

TEST(QNCollectionTableViewLayoutTest, EmptySectionsHideUnlessTheOptionIsOff) {
  struct Case {
    bool hideEmpty;
    double secondHeaderY;
  };
  for (const Case& c : {Case{true, 0}, Case{false, 32}}) {
    SCOPED_TRACE(c.hideEmpty);
    Table t({0, 1});
    t.layout->setRowHeight(20);
    t.layout->setSectionInset({5, 0, 5, 0});
    t.layout->setHideEmptySections(c.hideEmpty);
    t.layOut();
    // Shown, the empty section costs its header and both insets, 32 + 5 + 5 = 42; hidden, it costs
    // nothing and section 1 starts at the top.
    EXPECT_EQ(t.header(1)->frame().origin.y, c.hideEmpty ? 0 : 32 + 5 + 5);
    // The hidden section's header exists but is not shown.
    ASSERT_TRUE(t.header(0));
    EXPECT_FALSE(t.header(0)->isHidden());
    const Elements shown = t.layout->layoutAttributesForElementsInRect(makeRect(0, 0, 320, 400));
    EXPECT_EQ(holds(shown, t.header(0).get()), !c.hideEmpty);
    EXPECT_FALSE(t.layout->sectionAtIndexIsHidden(0));  // auto-hidden answers no
  }
}

TEST(QNCollectionTableViewLayoutTest, HiddenSectionKeepsItsFrameButTakesNoSpace) {
  Table t({2, 2});
  t.layout->setRowHeight(20);
  t.layout->hideSectionAtIndex(0);
  t.layOut();
  EXPECT_TRUE(t.layout->sectionAtIndexIsHidden(0));
  // The hidden section is still measured in full, 74 points with its last line, but the section
  // after it is placed as if it were absent.
  EXPECT_EQ(t.record(0).sectionFrame().size.height, 32 + 20 + 1 + 20 + 1);
  EXPECT_EQ(t.header(1)->frame().origin.y, 0);
  const Elements shown = t.layout->layoutAttributesForElementsInRect(makeRect(0, 0, 320, 400));
  EXPECT_FALSE(holds(shown, t.item(ip(0, 0)).get()));
  EXPECT_TRUE(holds(shown, t.item(ip(0, 1)).get()));
  t.layout->showSectionAtIndex(0);
  t.layOut();
  // 74 less the last line's point, which the next header overlaps.
  EXPECT_EQ(t.header(1)->frame().origin.y, 73);
}

TEST(QNCollectionTableViewLayoutTest, WithoutHeaderHeightNoHeaderAndNoReservedRoom) {
  Table t({2});
  t.layout->setRowHeight(20);
  t.layout->setSectionHeaderHeight(0);
  t.layOut();
  EXPECT_EQ(t.layout->reservedSpaceInsets(), (platform::EdgeInsets{}));
  EXPECT_TRUE(t.header(0)->isHidden());  // the unstored placeholder
  EXPECT_EQ(t.item(ip(0, 0))->frame().origin.y, 0);
}

TEST(QNCollectionTableViewLayoutTest, HeaderPinsToTheTopUntilTheSectionEndPushesIt) {
  // Section 0: header 0-32, ten rows of 20 (+1): content ends at 241, frame 0-242.
  Table t({10, 10}, 320, 100);
  t.layout->setRowHeight(20);
  t.layOut();
  struct Case {
    double scroll;
    double headerY;
    bool inQuery;
  };
  // The header sits at the scroll position but no lower than 241 - 32 = 209, so a scroll of 220
  // leaves it partly off the top. The cases share one table and run in order, so the last one
  // finds the header where 220 put it.
  const std::vector<Case> cases = {
      {0, 0, true},                         // resting
      {100, 100, true},                     // follows the top
      {200, 200, true},  {209, 209, true},  // V.y + 32 = 241 = section end - 1: still pushed
      {220, 209, true},                     // never below the section's last point
      {300, 209, false},                    // section out of the rect: left where it was, not shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scroll);
    t.scrollTo(c.scroll);
    // Asked before the header's frame is read, as the query is what moves pinned elements.
    const Elements shown = t.view->layoutAttributesForVisibleElements();
    EXPECT_EQ(t.header(0)->frame().origin.y, c.headerY);
    EXPECT_EQ(holds(shown, t.header(0).get()), c.inQuery);
  }
  EXPECT_EQ(t.layout->reservedSpaceInsets().top, 32);
  // Scrolled to 300, the visible part is 300 to 400; the pinned header takes 32 off its top.
  EXPECT_EQ(t.layout->availableBoundsRect(), makeRect(0, 332, 320, 68));
}

TEST(QNCollectionTableViewLayoutTest, FooterPinsToTheBottomWhenAsked) {
  Table t({10}, 320, 100);
  t.layout->setRowHeight(20);
  t.layout->setSectionFooterHeight(10);
  t.layout->setSectionFootersPinToVisibleBounds(true);
  t.layOut();
  auto footer = t.supplementary(platform::kCollectionElementKindSectionFooter, ip(0, 0));
  EXPECT_EQ(footer->zIndex(), 16);
  EXPECT_EQ(footer->frame().origin.y, 90);  // V.maxY - 10
  t.scrollTo(200);
  t.view->layoutAttributesForVisibleElements();
  // The visible part now ends at 300, so the bottom edge would put the footer at 290, below its
  // resting place of 32 + 209 = 241; it stays at rest.
  EXPECT_EQ(footer->frame().origin.y, 241);  // at rest below the items
}

// Headers, footers, grid lines and unknown supplementary kinds are answered with hidden attributes
// when nothing is cached. Unknown decoration kinds and uncached items give null, which callers
// have to expect.
TEST(QNCollectionTableViewLayoutTest, PlaceholdersForUncachedElements) {
  Table t({1});
  t.layOut();
  auto header = t.supplementary(platform::kCollectionElementKindSectionHeader, ip(0, 5));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->isHidden());
  EXPECT_EQ(header->zIndex(), 17);
  EXPECT_EQ(t.supplementary(platform::kCollectionElementKindSectionFooter, ip(0, 0))->zIndex(), 16);
  EXPECT_TRUE(t.supplementary("other", ip(0, 0))->isHidden());
  EXPECT_EQ(t.layout->layoutAttributesForDecorationViewOfKind("other", ip(0, 0)), nullptr);
  auto line = t.gridLine(ip(4, 0));
  EXPECT_TRUE(line->isHidden());
  EXPECT_EQ(line->zIndex(), 15);
  EXPECT_EQ(t.layout->layoutAttributesForItemAtIndexPath(ip(3, 0)), nullptr);
}

TEST(QNCollectionTableViewLayoutTest, GapAttributesOnlyForTheLastGapQuery) {
  Table t({3});
  t.layout->setRowHeight(20);
  t.layOut();
  const std::string gapKind = platform::kCollectionElementKindInterItemGapIndicator;
  EXPECT_EQ(t.supplementary(gapKind, ip(1, 0)), nullptr);
  // This query makes its path the current gap; supplementary lookups for the gap kind answer for
  // that path alone and give null before it.
  auto gap = t.layout->layoutAttributesForInterItemGapBeforeIndexPath(ip(1, 0));
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->zIndex(), 18);
  EXPECT_EQ(t.supplementary(gapKind, ip(1, 0))->frame(), gap->frame());
  EXPECT_EQ(t.supplementary(gapKind, ip(2, 0)), nullptr);
}

TEST(QNCollectionTableViewLayoutTest, ColumnAccessoriesFlankTheItemsAndPinnedOnesFollow) {
  Table t({10}, 320, 100);
  t.layout->setRowHeight(20);
  t.layout->setCollectionInset({0, 5, 0, 5});
  auto fixed = [](double value) { return [value](auto&&...) { return value; }; };
  auto left = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeLeftColumn, "left",
      kQNCollectionTableViewAccessoryPinningTop, fixed(40), fixed(30), {2, 0, 0, 0});
  auto right = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeRightColumn, "right",
      kQNCollectionTableViewAccessoryPinningNone, fixed(30), fixed(50), {});
  auto spacer = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeRightColumn, "",
      kQNCollectionTableViewAccessoryPinningNone, fixed(20), fixed(500), {});
  t.delegate->operations = {Operation::AccessoriesForSection};
  t.delegate->accessories[0] = {left, spacer, right};
  t.layOut();
  // Rows start after the inset and the left column, 5 + 40. The right column is as wide as its
  // widest member, 30 rather than the spacer's 20, so 240 points remain.
  EXPECT_EQ(t.item(ip(0, 0))->frame(), makeRect(45, 32, 320 - 10 - 40 - 30, 20));
  auto leftAttributes = t.supplementary("left", ip(0, 0));
  auto rightAttributes = t.supplementary("right", ip(0, 0));
  // convertingFrame() is the slot and frame() the slot less the accessory's insets: 2 off the top
  // moves y to 34 and cuts the height to 28.
  EXPECT_EQ(leftAttributes->convertingFrame(), makeRect(5, 32, 40, 30));
  EXPECT_EQ(leftAttributes->frame(), makeRect(5, 34, 40, 28));
  EXPECT_EQ(leftAttributes->zIndex(), 13);
  EXPECT_EQ(leftAttributes->accessoryType(), 0u);
  // Below the spacer, which takes room without a view.
  EXPECT_EQ(rightAttributes->convertingFrame(), makeRect(285, 32 + 500, 30, 50));
  // The pass stores the callbacks' results in the accessory objects themselves.
  EXPECT_EQ(left->precomputedWidth(), 40);
  EXPECT_EQ(right->precomputedHeight(), 50);
  // The section reaches down to the longest column.
  EXPECT_EQ(t.record(0).sectionFrame().size.height, 32 + 550 + 1);
  EXPECT_EQ(t.record(0).pinToTopLayoutAttributes().size(), 1u);

  // The top-pinned column follows the top of the available area.
  t.scrollTo(200);
  t.view->layoutAttributesForVisibleElements();
  EXPECT_EQ(leftAttributes->convertingFrame().origin.y, 232);  // 200 + the pinned header
  EXPECT_EQ(rightAttributes->convertingFrame().origin.y, 532);
}

TEST(QNCollectionTableViewLayoutTest, SegmentBackgroundsCoverEachSegment) {
  Table t({4});
  t.layout->setRowHeight(20);
  // No size callbacks are given: a background takes its rectangle from the segment.
  auto background = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeSegmentBackground, "bg",
      kQNCollectionTableViewAccessoryPinningNone, nullptr, nullptr, {1, 1, 1, 1});
  auto first = QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(0, 1);
  auto second = QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(2, 3);
  t.delegate->operations = {Operation::AccessoriesForSection, Operation::SegmentsForSection};
  t.delegate->accessories[0] = {background};
  t.delegate->segments[0] = {first, second};
  t.layOut();
  // One accessory yields one view per segment, and the item of its index path is the segment's
  // number, not a row.
  for (std::int64_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    auto attributes = t.supplementary("bg", ip(j, 0));
    const auto& segment = j == 0 ? first : second;
    EXPECT_EQ(attributes->sectionSegment(), segment);
    // The pass fills in segmentItemsRect() on the test's own segment objects, so it is read after
    // layOut().
    EXPECT_EQ(attributes->convertingFrame(), segment->segmentItemsRect());
    EXPECT_EQ(attributes->zIndex(), -11);
  }
  EXPECT_EQ(t.item(ip(3, 0))->sectionSegment(), second);
}

TEST(QNCollectionTableViewLayoutTest, DelegateSpacingAndDesignsPerSection) {
  Table t({1, 1, 1});
  t.layout->setRowHeight(20);
  t.layout->setSectionSpacing(7);
  t.layOut();
  EXPECT_EQ(t.header(1)->frame().origin.y, 52 + 7);
  EXPECT_EQ(t.header(2)->frame().origin.y, 2 * (52 + 7));
  EXPECT_EQ(t.layout->collectionViewContentSize().height, 3 * 52 + 2 * 7);  // none after the last

  Table delegated({1, 1});
  delegated.layout->setRowHeight(20);
  delegated.delegate->operations = {Operation::SectionSpacingAfterSection,
                                    Operation::DesignForSection};
  delegated.delegate->spacingAfter = 3;
  // With no default, section 0 has no design at all, since the delegate names one for section 1
  // only; its header still takes 32 points.
  delegated.layout->setDefaultDesign(nullptr);
  delegated.delegate->designs[1] = std::make_shared<QNCollectionTableViewLayoutDesign>();
  delegated.layOut();
  // Without any design the section places nothing.
  EXPECT_EQ(delegated.item(ip(0, 0)), nullptr);
  EXPECT_EQ(delegated.record(0).itemsFrame(), Rect{});
  EXPECT_EQ(delegated.header(1)->frame().origin.y, 32 + 3);
  EXPECT_TRUE(delegated.item(ip(0, 1)));
}

TEST(QNCollectionTableViewLayoutTest, QueryReturnsOnlyRowsInTheRect) {
  Table t({1000}, 320, 100);
  t.layout->setRowHeight(20);
  t.layOut();
  const Elements shown = t.layout->layoutAttributesForElementsInRect(makeRect(0, 500, 320, 50));
  std::set<std::int64_t> rows;
  for (const auto& a : shown) {
    // Grid lines and headers can come back too, so only item attributes are collected. Row 21 ends
    // at 493 and row 25 starts at 557, both outside the rectangle.
    if (a->representedElementCategory() == platform::CollectionElementCategory::Item) {
      rows.insert(a->indexPath().item);
    }
  }
  // Rows start at 32 + 21 i; 500..550 meets rows 22 (494-514) to 24 (536-556).
  EXPECT_EQ(rows, (std::set<std::int64_t>{22, 23, 24}));
}

}  // namespace
}  // namespace collection_table_testing
