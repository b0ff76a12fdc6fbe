// After a change, a layout that keeps its records between passes must hold
// what a brand-new layout object over the same data holds: each case changes
// the data, a setting or a delegate answer on a settled table and tells its
// layout (a batch update, or an invalidation that names one element only),
// builds a second table whose fresh layout starts from the changed state,
// and compares every frame the two layouts keep and show.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"
#include "QNKit/lists/QNCollectionTableViewLayoutInvalidationContext.h"

namespace collection_table_testing {
namespace {

using Attributes = QNCollectionTableViewLayoutAttributesPtr;

// The table of the cases: the heights of its rows' objects by section (a row
// keeps its object's height wherever an update moves it), the answers of its
// left column accessory and the scroll position it settles at.
struct CaseTable : Table {
  CaseTable() : Table({}, 320, 150) {
    const std::int64_t counts[] = {6, 4, 0, 5, 6, 7, 3};
    for (std::int64_t s = 0; s < 7; ++s) {
      auto& section = rows.emplace_back();
      for (std::int64_t i = 0; i < counts[s]; ++i) {
        section.push_back(20.0 + 10.0 * double((i + s) % 3) + (i == 2 ? 5 : 0));
      }
    }
    countRows();
  }
  void countRows() {
    this->counts->items.clear();
    for (const auto& section : rows) {
      this->counts->items.push_back(static_cast<std::int64_t>(section.size()));
    }
  }
  std::vector<std::vector<double>> rows;
  double columnWidth = 40;
  double columnHeight = 30;
  double scrollY = 300;
};

// Rows of 20, 30 and 45 points, a left column pinned to the top in section
// 3, segment backgrounds in section 4, a grid in section 5, an empty section
// 2, footers pinned too; scrolled into the middle so pinning moves things.
// Nothing is laid out yet.
std::unique_ptr<CaseTable> makeTable() {
  auto t = std::make_unique<CaseTable>();
  CaseTable* raw = t.get();
  t->delegate->operations = {Operation::SizeForItem, Operation::AccessoriesForSection,
                             Operation::SegmentsForSection, Operation::DesignForSection,
                             Operation::SectionSpacingAfterSection};
  t->delegate->rowHeight = [raw](const IndexPath& path) {
    return raw->rows.at(static_cast<std::size_t>(path.section))
        .at(static_cast<std::size_t>(path.item));
  };
  t->delegate->spacingAfter = 6;
  t->delegate->accessories[3] = {QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeLeftColumn, "left",
      kQNCollectionTableViewAccessoryPinningTop, [raw](auto&&...) { return raw->columnWidth; },
      [raw](auto&&...) { return raw->columnHeight; }, {2, 0, 0, 0})};
  t->delegate->accessories[4] = {QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeSegmentBackground, "background",
      kQNCollectionTableViewAccessoryPinningNone, nullptr, nullptr, {1, 1, 1, 1})};
  t->delegate->segments[4] = {
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(0, 2),
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(3, 5)};
  t->delegate->designs[5] = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
  t->layout->setSectionFooterHeight(12);
  t->layout->setSectionFootersPinToVisibleBounds(true);
  t->layout->setSectionInset({4, 0, 4, 0});
  return t;
}

// The first pass, the scroll, and what the view shows there.
void settle(CaseTable& t) {
  t.layOut();
  t.scrollTo(t.scrollY);
  t.view->layoutAttributesForVisibleElements();
}

std::string describe(const platform::CollectionViewLayoutAttributes& a) {
  const platform::Rect f = a.frame();
  return a.representedElementKind() + " " + std::to_string(a.indexPath().section) + "." +
         std::to_string(a.indexPath().item) + " {" + std::to_string(f.origin.x) + "," +
         std::to_string(f.origin.y) + "," + std::to_string(f.size.width) + "," +
         std::to_string(f.size.height) + "} z" + std::to_string(a.zIndex()) +
         (a.isHidden() ? " hidden" : "") + " a" + std::to_string(a.alpha());
}

// Every attributes object the layout keeps, the geometry of its records, and
// what the view shows.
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
    auto add = [&](std::int64_t, const Attributes& a) { lines.push_back(describe(*a)); };
    record->layoutAttributesByItemIndexPath().forEach(add);
    record->layoutAttributesByGridLineIndexPath().forEach(add);
    for (const auto& [kind, byPath] : record->layoutAttributesBySuppByIndexPath()) {
      for (const auto& [path, a] : byPath) lines.push_back(describe(*a));
    }
    for (const auto& segment :
         record->segments().value_or(QNCollectionTableViewLayoutSectionSegmentList{})) {
      lines.push_back("segment y" + std::to_string(segment->segmentItemsRect().origin.y) + " h" +
                      std::to_string(segment->segmentItemsRect().size.height));
    }
  }
  std::vector<std::string> shown;
  for (const auto& a : t.view->layoutAttributesForVisibleElements()) {
    shown.push_back("shows " + describe(*a));
  }
  std::sort(shown.begin(), shown.end());
  lines.insert(lines.end(), shown.begin(), shown.end());
  return lines;
}

// `state` brings a table to the changed state (the fresh one before its
// first pass); `tell` is how the settled table's layout hears of it.
struct Case {
  const char* name;
  std::function<void(CaseTable&)> state;
  std::function<void(CaseTable&)> tell;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The settled table changed and told, against a fresh one in that state.
void expectAgreement(const Case& c) {
  auto live = makeTable();
  settle(*live);
  c.state(*live);
  c.tell(*live);
  live->layOut();

  auto fresh = makeTable();
  c.state(*fresh);
  settle(*fresh);
  EXPECT_EQ(everything(*live), everything(*fresh));
}

void batch(Table& t, const std::function<void(platform::CollectionView&)>& updates) {
  t.view->performBatchUpdates([&] { updates(*t.view); });
}

// The data after inserting rows of new objects (heights 33, 34, …) at the
// given places of the new order, ascending.
std::function<void(CaseTable&)> inserting(std::size_t section, std::vector<std::size_t> at) {
  return [=](CaseTable& t) {
    auto& rows = t.rows[section];
    double height = 33;
    for (std::size_t i : at) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), height++);
    t.countRows();
  };
}

// The data after deleting the rows at the given places of the old order.
std::function<void(CaseTable&)> deleting(std::size_t section, std::vector<std::size_t> at) {
  return [=](CaseTable& t) {
    auto& rows = t.rows[section];
    std::vector<std::size_t> descending = at;
    std::sort(descending.rbegin(), descending.rend());
    for (std::size_t i : descending) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    t.countRows();
  };
}

void nothing(CaseTable&) {}

// --- Data changes, told as the collection view tells them ---

class UpdateTest : public testing::TestWithParam<Case> {};

TEST_P(UpdateTest, AgreesWithAFreshLayout) { expectAgreement(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Changes, UpdateTest,
    testing::Values(
        Case{"InsertInFirstSection", inserting(0, {1, 4}),
             [](CaseTable& t) {
               batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(1, 0), ip(4, 0)}); });
             }},
        Case{"DeleteInMiddleSection", deleting(3, {0, 2}),
             [](CaseTable& t) {
               batch(t, [](auto& v) { v.deleteItemsAtIndexPaths({ip(0, 3), ip(2, 3)}); });
             }},
        Case{
            "InsertInSegmentedSection", inserting(4, {6}),
            [](CaseTable& t) { batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(6, 4)}); }); }},
        Case{
            "InsertInLastSection", inserting(6, {3}),
            [](CaseTable& t) { batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(3, 6)}); }); }},
        Case{"EmptySectionGetsRows", inserting(2, {0, 1}),
             [](CaseTable& t) {
               batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(0, 2), ip(1, 2)}); });
             }},
        Case{"SectionLosesAllRows", deleting(1, {0, 1, 2, 3}),
             [](CaseTable& t) {
               batch(t, [](auto& v) {
                 v.deleteItemsAtIndexPaths({ip(0, 1), ip(1, 1), ip(2, 1), ip(3, 1)});
               });
             }},
        Case{"MoveBetweenSections",
             [](CaseTable& t) {
               const double moved = t.rows[0][1];
               t.rows[0].erase(t.rows[0].begin() + 1);
               t.rows[5].insert(t.rows[5].begin(), moved);
               t.countRows();
             },
             [](CaseTable& t) {
               batch(t, [](auto& v) { v.moveItemAtIndexPath(ip(1, 0), ip(0, 5)); });
             }},
        Case{
            "ReloadRow", nothing,
            [](CaseTable& t) { batch(t, [](auto& v) { v.reloadItemsAtIndexPaths({ip(1, 3)}); }); }},
        Case{"CachedHeightChanges", nothing,
             [](CaseTable& t) { t.layout->setHeight(61, ip(2, 1)); }},
        Case{"SectionHidden", [](CaseTable& t) { t.layout->hideSectionAtIndex(1); }, nothing},
        Case{
            "SelectionChangesOffScreen",
            [](CaseTable& t) {
              t.view->setSelectionIndexPaths({ip(1, 6)});
              inserting(0, {6})(t);
            },
            [](CaseTable& t) { batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(6, 0)}); }); }},
        Case{"ScrolledThenInserted",
             [](CaseTable& t) {
               t.scrollY = 40;
               inserting(3, {0})(t);
             },
             [](CaseTable& t) {
               t.scrollTo(t.scrollY);
               batch(t, [](auto& v) { v.insertItemsAtIndexPaths({ip(0, 3)}); });
             }},
        // The one row whose answer changed is the one invalidated.
        Case{"InvalidatedRowGetsNewHeight", [](CaseTable& t) { t.rows[4][1] = 57; },
             [](CaseTable& t) {
               auto context = t.layout->makeInvalidationContext();
               context->invalidateItemsAtIndexPaths({ip(1, 4)});
               t.layout->invalidateLayoutWithContext(*context);
             }}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Settings and delegate answers, told by an invalidation naming one element ---

// A setting or delegate answer changed (told by the narrow invalidation).
struct Setting {
  const char* name;
  std::function<void(CaseTable&)> state;
};

void PrintTo(const Setting& c, std::ostream* os) { *os << c.name; }

struct Narrow {
  const char* name;
  std::function<void(platform::CollectionViewLayoutInvalidationContext&)> nameOne;
};

void PrintTo(const Narrow& n, std::ostream* os) { *os << n.name; }

class SettingTest : public testing::TestWithParam<std::tuple<Setting, Narrow>> {};

TEST_P(SettingTest, AgreesWithAFreshLayout) {
  const auto& [change, narrow] = GetParam();
  expectAgreement(Case{change.name, change.state, [narrow = narrow](CaseTable& t) {
                         auto context = t.layout->makeInvalidationContext();
                         narrow.nameOne(*context);
                         t.layout->invalidateLayoutWithContext(*context);
                       }});
}

std::function<void(CaseTable&)> onLayout(
    std::function<void(QNCollectionTableViewLayout&)> setting) {
  return [setting = std::move(setting)](CaseTable& t) { setting(*t.layout); };
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingTest,
    testing::Combine(
        testing::Values(
            Setting{"CollectionInset",
                 onLayout([](auto& l) { l.setCollectionInset({3, 5, 7, 2}); })},
            Setting{"SectionInset", onLayout([](auto& l) { l.setSectionInset({10, 4, 6, 8}); })},
            Setting{"RowSpacing", onLayout([](auto& l) { l.setRowSpacing(3); })},
            Setting{"HeaderTaller", onLayout([](auto& l) { l.setSectionHeaderHeight(20); })},
            Setting{"HeaderGone", onLayout([](auto& l) { l.setSectionHeaderHeight(0); })},
            Setting{"FooterTaller", onLayout([](auto& l) { l.setSectionFooterHeight(25); })},
            Setting{"FooterGone", onLayout([](auto& l) { l.setSectionFooterHeight(0); })},
            Setting{"SectionSpacingSetting",
                 [](CaseTable& t) {
                   t.delegate->operations.erase(Operation::SectionSpacingAfterSection);
                   t.layout->setSectionSpacing(9);
                 }},
            Setting{"SegmentSpacing", onLayout([](auto& l) { l.setSectionSegmentSpacing(10); })},
            Setting{"GridLinesThicker", onLayout([](auto& l) { l.setGridLineHeight(2); })},
            Setting{"GridLinesOff", onLayout([](auto& l) { l.setGridLineHeight(0); })},
            Setting{"GridLineInsets", onLayout([](auto& l) { l.setGridLineInsets({0, 8, 2, 4}); })},
            Setting{"HeadersUnpinned",
                 onLayout([](auto& l) { l.setSectionHeadersPinToVisibleBounds(false); })},
            Setting{"FootersUnpinned",
                 onLayout([](auto& l) { l.setSectionFootersPinToVisibleBounds(false); })},
            Setting{"EmptySectionsShown", onLayout([](auto& l) { l.setHideEmptySections(false); })},
            Setting{"DefaultDesignGrid",
                 onLayout([](auto& l) {
                   l.setDefaultDesign(std::make_shared<QNCollectionTableViewLayoutGridDesign>());
                 })},
            Setting{"DelegateSpacing", [](CaseTable& t) { t.delegate->spacingAfter = 15; }},
            Setting{"DelegateDesignGrid",
                 [](CaseTable& t) {
                   t.delegate->designs[1] = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
                 }},
            Setting{"DelegateDesignOtherTiles",
                 [](CaseTable& t) {
                   auto grid = std::make_shared<QNCollectionTableViewLayoutGridDesign>();
                   grid->setTileSize({100, 50});
                   t.delegate->designs[5] = grid;
                 }},
            Setting{"AccessoryWider", [](CaseTable& t) { t.columnWidth = 60; }},
            Setting{"AccessoryTaller", [](CaseTable& t) { t.columnHeight = 140; }}),
        testing::Values(Narrow{"ItemInFirstSection",
                               [](auto& c) { c.invalidateItemsAtIndexPaths({ip(0, 0)}); }},
                        Narrow{"GridLineInLastSection",
                               [](auto& c) {
                                 c.invalidateDecorationElementsOfKind(
                                     kQNCollectionTableViewLayoutGridLineIdentifier, {ip(1, 6)});
                               }},
                        Narrow{"FooterOfMiddleSection", [](auto& c) {
                                 c.invalidateSupplementaryElementsOfKind(
                                     platform::kCollectionElementKindSectionFooter, {ip(0, 3)});
                               }})),
    [](const testing::TestParamInfo<std::tuple<Setting, Narrow>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(QNCollectionTableViewLayoutFreshLayoutTest, SectionsAboveTheChangeKeepTheirRowsAndNoQueries) {
  auto t = makeTable();
  settle(*t);
  t->delegate->heightQueries = 0;
  const Attributes above = t->item(ip(3, 1));
  const platform::Rect aboveFrame = above->frame();
  const platform::Rect belowFrame = t->item(ip(0, 6))->frame();
  inserting(3, {5})(*t);
  batch(*t, [](auto& v) { v.insertItemsAtIndexPaths({ip(5, 3)}); });
  t->layOut();
  // One new row measured; the rows below moved by its height.
  EXPECT_EQ(t->delegate->heightQueries, 1);
  EXPECT_EQ(t->item(ip(3, 1)), above);
  EXPECT_EQ(above->frame(), aboveFrame);
  const double added = t->item(ip(5, 3))->frame().size.height + t->layout->rowSpacing();
  EXPECT_EQ(t->item(ip(0, 6))->frame().origin.y, belowFrame.origin.y + added);
}

}  // namespace
}  // namespace collection_table_testing
