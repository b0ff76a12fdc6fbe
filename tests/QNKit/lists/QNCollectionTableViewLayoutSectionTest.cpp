/*
 * Checks one section's record of a table layout, and the attribute and invalidation-context
 * classes that go with it; no test here asks for a layout pass. Most record tests start from a
 * filled record, shift or renumber it, and then compare pointers, so they see where an attributes
 * object went and not merely that an equal one exists. The objects are shared between the record's
 * tables and the fixture's vectors, so a new index path shows up through both. The remaining tests
 * cover the cached item count, accessory insets, copying, and the two ways an invalidation context
 * stores its lists.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutSection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "QNKit/lists/QNCollectionTableViewLayoutInvalidationContext.h"
#include "platform/host/HostConfiguration.h"

namespace collection_table_testing {
namespace {

using Attributes = QNCollectionTableViewLayoutAttributesPtr;
constexpr const char* kBadge = "badge";

// A record of section `section` holding items 0…4 with grid lines, cached
// heights 10 + item, a header and a badge accessory.
struct Filled {
  explicit Filled(std::int64_t section) {
    // Done while the record is still empty, since a section change rewrites the paths of whatever
    // the record already holds.
    record.setSection(section);
    for (std::int64_t i = 0; i < 5; ++i) {
      items.push_back(layout.tableAttributesForItem(ip(i, section)));
      lines.push_back(layout.tableAttributesForDecorationView("_gridLine", ip(i, section)));
      record.layoutAttributesByItemIndexPath().set(i, items.back());
      record.layoutAttributesByGridLineIndexPath().set(i, lines.back());
      // Heights are keyed by the whole index path, whereas the two attribute tables above are
      // keyed by item alone, so a section change has to rekey the heights.
      record.itemHeightByItemIndexPath()[ip(i, section)] = 10.0 + double(i);
    }
    header = layout.tableAttributesForSupplementaryView(
        platform::kCollectionElementKindSectionHeader, ip(0, section));
    badge = layout.tableAttributesForSupplementaryView(kBadge, ip(3, section));
    (*record.layoutAttributesByIndexPathForSupplementaryViewOfKind(
        platform::kCollectionElementKindSectionHeader, true))[ip(0, section)] = header;
    (*record.layoutAttributesByIndexPathForSupplementaryViewOfKind(kBadge, true))[ip(3, section)] =
        badge;
  }
  // Which former item sits at each item now (-1 for none), and its index path.
  std::vector<int> itemOrder() {
    // Matches by pointer, so a slot gets a number only when it holds the very object the
    // constructor made; an empty slot stays -1. After deleting item 2 the result is {0, 1, 3, 4},
    // one entry shorter because endItem() shrinks.
    std::vector<int> order;
    auto& table = record.layoutAttributesByItemIndexPath();
    for (std::int64_t i = 0; i < table.endItem(); ++i) {
      int former = -1;
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (table.at(i) == items[k]) former = int(k);
      }
      order.push_back(former);
      if (table.at(i)) {
        EXPECT_EQ(table.at(i)->indexPath(), ip(i, record.section()));
      }
    }
    return order;
  }
  std::vector<double> heights() {
    std::vector<double> result;
    // Six slots for five rows, so the height pushed to item 5 by an insertion is still in view; -1
    // marks a path with no cached height.
    for (std::int64_t i = 0; i < 6; ++i) {
      auto found = record.itemHeightByItemIndexPath().find(ip(i, record.section()));
      result.push_back(found == record.itemHeightByItemIndexPath().end() ? -1 : found->second);
    }
    return result;
  }

  QNCollectionTableViewLayout layout;
  QNCollectionTableViewLayoutSection record;
  std::vector<Attributes> items, lines;
  Attributes header, badge;
};

TEST(QNCollectionTableViewLayoutSectionTest, ChangingTheSectionRenumbersEverything) {
  Filled f(2);
  f.record.setSection(3);
  EXPECT_EQ(f.itemOrder(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(f.record.layoutAttributesByGridLineIndexPath().at(4), f.lines[4]);
  EXPECT_EQ(f.lines[4]->indexPath(), ip(4, 3));
  // heights() looks under the record's current section, 3 by now, so these values are found only
  // if the keys moved from (i, 2) to (i, 3).
  EXPECT_EQ(f.heights(), (std::vector<double>{10, 11, 12, 13, 14, -1}));
  EXPECT_EQ(f.record.layoutAttributesBySuppByIndexPath().at(kBadge).at(ip(3, 3)), f.badge);
  EXPECT_EQ(f.badge->indexPath(), ip(3, 3));
  EXPECT_EQ(f.header->indexPath(), ip(0, 3));
  EXPECT_FALSE(f.record.layoutAttributesBySuppByIndexPath().at(kBadge).contains(ip(3, 2)));

  // The same section again changes nothing, not even a path set by hand.
  f.items[0]->setIndexPath(ip(0, 9));
  f.record.setSection(3);
  EXPECT_EQ(f.items[0]->indexPath(), ip(0, 9));
}

TEST(QNCollectionTableViewLayoutSectionTest, DeletingAndInsertingShiftItemsGridLinesAndHeights) {
  struct Case {
    bool insert;
    std::int64_t at;
    std::vector<int> order;  // former item now at each item
    std::vector<double> heights;
  };
  // Deleting at 2 closes the gap: former 3 with height 13 moves to item 2. Inserting at 2 opens a
  // slot without attributes or height, and former 2 with height 12 moves to item 3. A delete at 7
  // or an insert at 5 lies past the last row and changes nothing; an append adds no empty slot.
  const std::vector<Case> cases = {
      {false, 2, {0, 1, 3, 4}, {10, 11, 13, 14, -1, -1}},
      {false, 0, {1, 2, 3, 4}, {11, 12, 13, 14, -1, -1}},
      {false, 4, {0, 1, 2, 3}, {10, 11, 12, 13, -1, -1}},
      {false, 7, {0, 1, 2, 3, 4}, {10, 11, 12, 13, 14, -1}},
      {true, 2, {0, 1, -1, 2, 3, 4}, {10, 11, -1, 12, 13, 14}},
      {true, 0, {-1, 0, 1, 2, 3, 4}, {-1, 10, 11, 12, 13, 14}},
      {true, 5, {0, 1, 2, 3, 4}, {10, 11, 12, 13, 14, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.insert ? "insert at " : "delete at ") << c.at);
    Filled f(1);
    if (c.insert) {
      f.record.shiftLayoutAttributesForItemInserationAtIndexPath(ip(c.at, 1));
    } else {
      f.record.deleteLayoutAttributesForItemAtIndexPath(ip(c.at, 1));
    }
    EXPECT_EQ(f.itemOrder(), c.order);
    EXPECT_EQ(f.heights(), c.heights);
    // Grid lines follow their items.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      if (c.order[i] < 0) continue;
      EXPECT_EQ(f.record.layoutAttributesByGridLineIndexPath().at(std::int64_t(i)),
                f.lines[std::size_t(c.order[i])]);
    }
    // Supplementary elements keep their index paths.
    EXPECT_EQ(f.badge->indexPath(), ip(3, 1));
    EXPECT_EQ(f.record.layoutAttributesBySuppByIndexPath().at(kBadge).at(ip(3, 1)), f.badge);
  }
  Filled untouched(1);
  untouched.record.deleteLayoutAttributesForItemAtIndexPath(std::nullopt);
  untouched.record.shiftLayoutAttributesForItemInserationAtIndexPath(std::nullopt);
  EXPECT_EQ(untouched.itemOrder(), (std::vector<int>{0, 1, 2, 3, 4}));
}

// Several insertions at once give what inserting them one after another does.
TEST(QNCollectionTableViewLayoutSectionTest, InsertionsInOnePassMatchOneByOne) {
  // Inserting {1, 3} leaves gaps at items 1 and 3. Order and repeats count, as a later insertion
  // shifts an earlier one: {3, 1} leaves its gaps at 1 and 4, and {2, 2} leaves two, at 2 and 3.
  // Items past the end, such as 9 and 10, add nothing.
  const std::vector<std::vector<std::int64_t>> cases = {
      {1, 3}, {0, 1, 2}, {0, 6}, {2, 9, 10}, {5}, {7}, {}, {3, 1}, {2, 2},
  };
  for (const auto& items : cases) {
    SCOPED_TRACE(testing::PrintToString(items));
    Filled once(1), oneByOne(1);
    once.record.shiftLayoutAttributesForItemInsertionsAtItems(items);
    for (std::int64_t item : items) {
      oneByOne.record.shiftLayoutAttributesForItemInserationAtIndexPath(ip(item, 1));
    }
    EXPECT_EQ(once.itemOrder(), oneByOne.itemOrder());
    // Compares the whole maps, since heights() stops at item 5 and two insertions can push row 4's
    // height to item 6.
    EXPECT_EQ(once.record.itemHeightByItemIndexPath(), oneByOne.record.itemHeightByItemIndexPath());
    const auto& lines = once.record.layoutAttributesByGridLineIndexPath();
    const auto& expected = oneByOne.record.layoutAttributesByGridLineIndexPath();
    ASSERT_EQ(lines.endItem(), expected.endItem());
    for (std::int64_t i = 0; i < lines.endItem(); ++i) {
      // The two fixtures own different objects, so paths and gaps are compared instead of
      // pointers. The path (-1, -1) stands for a gap.
      EXPECT_EQ(lines.at(i) ? lines.at(i)->indexPath() : ip(-1, -1),
                expected.at(i) ? expected.at(i)->indexPath() : ip(-1, -1));
      EXPECT_EQ(lines.at(i) == nullptr, expected.at(i) == nullptr);
    }
  }
}

TEST(QNCollectionTableViewLayoutSectionTest, RenumberingADictionaryDropsWhatTheBlockRefuses) {
  Filled f(0);
  // The block maps (3, 0) to (4, 7). The result is a new dictionary, but the attributes in it are
  // the same objects with their paths rewritten in place.
  auto renumbered = QNCollectionTableViewLayoutSection::renumberLayoutAttributes(
      f.record.layoutAttributesBySuppByIndexPath().at(kBadge),
      [](const IndexPath& p, platform::CollectionElementCategory,
         const std::string&) -> std::optional<IndexPath> { return ip(p.item + 1, 7); });
  EXPECT_EQ(renumbered.at(ip(4, 7)), f.badge);
  EXPECT_EQ(f.badge->indexPath(), ip(4, 7));
  // The dictionary passed in keeps its old key although its badge now says (4, 7), so a caller has
  // to store the returned one to bring keys and paths back in step.
  EXPECT_TRUE(f.record.layoutAttributesBySuppByIndexPath().at(kBadge).contains(ip(3, 0)));
  auto dropped = QNCollectionTableViewLayoutSection::renumberLayoutAttributes(
      renumbered, [](const IndexPath&, platform::CollectionElementCategory, const std::string&) {
        return std::optional<IndexPath>();
      });
  EXPECT_TRUE(dropped.empty());
  // With false, a lookup of an unknown kind yields null; the fixture passes true to get a
  // dictionary it can fill.
  EXPECT_EQ(f.record.layoutAttributesByIndexPathForSupplementaryViewOfKind("none", false), nullptr);
}

TEST(QNCollectionTableViewLayoutSectionTest, ItemCountIsAskedOnceUntilInvalidated) {
  Table t({4, 7});
  QNCollectionTableViewLayoutSection record;
  record.setSection(1);
  EXPECT_EQ(record.dataSourceNumberOfItemsForCollectionView(t.view.get()), 7);
  // The source changes without the record being told, so a second answer of 7 can only come from
  // the record's own count.
  t.counts->items[1] = 9;
  const int asked = t.counts->itemCountQueries;
  EXPECT_EQ(record.dataSourceNumberOfItemsForCollectionView(t.view.get()), 7);
  EXPECT_EQ(t.counts->itemCountQueries, asked);
  record.invalidateDataSourceNumberOfItemsCount();
  EXPECT_EQ(record.dataSourceNumberOfItemsForCollectionView(t.view.get()), 9);
}

TEST(QNCollectionTableViewLayoutAttributesTest, ConvertingFrameAddsTheContentInsets) {
  QNCollectionTableViewLayoutAttributes attributes;
  attributes.setAccessoryContentInsets({2, 4, 6, 8});
  attributes.setConvertingFrame(makeRect(0, 100, 50, 40));
  // Insets are top, left, bottom, right: x is 0 + 4, y is 100 + 2, width 50 - 4 - 8 = 38, height
  // 40 - 2 - 6 = 32. convertingFrame() gives back the rectangle before the insets.
  EXPECT_EQ(attributes.frame(), makeRect(4, 102, 38, 32));
  EXPECT_EQ(attributes.convertingFrame(), makeRect(0, 100, 50, 40));
}

TEST(QNCollectionTableViewLayoutAttributesTest, CopyCarriesTheAddedFieldsAndSharesTheSegment) {
  QNCollectionTableViewLayoutAttributes attributes;
  EXPECT_EQ(attributes.animationProgress(), 0);  // not -1: the designs set -1
  auto segment = QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(0, 3);
  attributes.setAccessoryType(1);
  attributes.setAccessoryPinning(2);
  attributes.setAccessoryContentInsets({1, 2, 3, 4});
  attributes.setSectionSegment(segment);
  attributes.setOriginalFrame(makeRect(1, 2, 3, 4));
  attributes.setAnimationProgress(0.25);
  attributes.setZIndex(13);
  auto copy = std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(attributes.copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->accessoryType(), 1u);
  EXPECT_EQ(copy->accessoryPinning(), 2u);
  EXPECT_EQ(copy->accessoryContentInsets(), (platform::EdgeInsets{1, 2, 3, 4}));
  // Compares pointers: the copy refers to the same segment object, so a change to that segment is
  // seen through both.
  EXPECT_EQ(copy->sectionSegment(), segment);
  EXPECT_EQ(copy->originalFrame(), makeRect(1, 2, 3, 4));
  EXPECT_EQ(copy->animationProgress(), 0.25);
  EXPECT_EQ(copy->zIndex(), 13);
  // Equality is the platform's: the added fields take no part.
  copy->setAnimationProgress(0.75);
  EXPECT_TRUE(copy->isEqual(attributes));
}

TEST(QNCollectionTableViewLayoutInvalidationContextTest, BelowAppKit1504TheContextKeepsItsOwnList) {
  struct Case {
    double appKit;
    bool keepsOwn;
  };
  for (const Case& c : {Case{1503, true}, Case{1504, false}, Case{1671.6, false}}) {
    SCOPED_TRACE(c.appKit);
    // The version is a static setting and not an argument of the context, so it is put in place
    // before the context is built.
    platform::HostConfiguration::setAppKitVersionNumber(c.appKit);
    QNCollectionTableViewLayoutInvalidationContext context;
    context.invalidateSupplementaryElementsOfKind("k", {ip(1, 0), ip(2, 0)});
    context.invalidateSupplementaryElementsOfKind("k", {ip(1, 0)});
    context.invalidateDecorationElementsOfKind("_gridLine", {ip(4, 1)});
    context.invalidateItemsAtIndexPaths({ip(3, 0)});
    // The alt lists hold a value only below 1504, while the plain accessors checked further down
    // answer on both sides of the boundary.
    EXPECT_EQ(context.altInvalidatedSupplementaryIndexPaths().has_value(), c.keepsOwn);
    EXPECT_EQ(context.altInvalidatedItemIndexPaths().has_value(), c.keepsOwn);
    // Named twice, listed once: at the end below 1504, in order from 1504 on.
    const std::vector<IndexPath> expected = c.keepsOwn ? std::vector<IndexPath>{ip(2, 0), ip(1, 0)}
                                                       : std::vector<IndexPath>{ip(1, 0), ip(2, 0)};
    EXPECT_EQ(context.invalidatedSupplementaryIndexPaths()->at("k"), expected);
    EXPECT_EQ(context.invalidatedDecorationIndexPaths()->at("_gridLine"),
              std::vector<IndexPath>{ip(4, 1)});
    EXPECT_EQ(context.invalidatedItemIndexPaths(), std::vector<IndexPath>{ip(3, 0)});
  }
}

}  // namespace
}  // namespace collection_table_testing
