// The sidebar view's set-up, item tree and layout enumeration: the
// rectangles before and after a change, children caching, path look-up,
// sizing, colour themes, and the parent links the view leaves behind.
#include <gtest/gtest.h>

#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::makeRect;
using platform::Rect;

// One call of the enumeration's block, copied out. The info arrives by reference, so a copy is
// kept for checks that run after the enumeration has returned.
struct Visit {
  QNSideBarItem::ItemPtr item;
  QNSideBarItemEnumInfo info;
};

// Runs the enumeration to its end and gives the records in visiting order, which is not top to
// bottom: an expanded group's children precede the group. Null changes ask for the layout as it
// stands. The block leaves the stop flag alone, and the content length that the enumeration
// returns goes to length if the caller passed one.
std::vector<Visit> visits(QNSideBarView& view, const QNSideBarChanges* changes,
                          double* length = nullptr) {
  std::vector<Visit> result;
  const double content = view.enumerateItemsWithChanges(
      changes, [&](const QNSideBarItemEnumInfo& info, platform::Layer&,
                   const QNSideBarItem::ItemPtr& item, bool&) {
        result.push_back({item, info});
      });
  if (length) *length = content;
  return result;
}

// Finds a record by the item's identity, since positions in the list shift when groups open or
// items are inserted. The item must not be null, as its title goes into the failure message. The
// reference points into the vector passed in, so it is good until that vector is reassigned.
const Visit& visitOf(const std::vector<Visit>& all, const QNSideBarItem::ItemPtr& item) {
  for (const auto& v : all) {
    if (v.item == item) return v;
  }
  // A missing item is recorded as a failure without ending the test, so callers still need
  // something to read. The static empty record outlives the call and lets visitOf(...).info be
  // used directly.
  static const Visit none;
  ADD_FAILURE() << "not visited: " << item->title();
  return none;
}

class QNSideBarLayoutFixture : public ::testing::Test {
 protected:
  // Built anew for each test. The expected x values follow from the width of 100: a 32-point item
  // is centred at (100 - 32) / 2 = 34.
  std::shared_ptr<QNSideBarView> view = QNSideBarView::initWithFrame(makeRect(0, 0, 100, 400));
};

TEST_F(QNSideBarLayoutFixture, SetUpDefaults) {
  EXPECT_TRUE(view->isFlipped());
  EXPECT_FALSE(view->isOpaque());
  EXPECT_EQ(view->itemSpacing(), 10);
  EXPECT_EQ(view->trailingMargin(), 10);
  EXPECT_EQ(view->leadingMargin(), 0);
  EXPECT_EQ(view->imageLabelSpacing(), 10);
  EXPECT_EQ(view->highlightFlatSize(), 2);
  EXPECT_EQ(view->revealMode(), QNSideBarRevealModeExclusive);
  EXPECT_TRUE(view->automaticBadgeComputation());
  EXPECT_TRUE(view->drawCircleAroundSelectedProfileItems());
  EXPECT_TRUE(view->dimUnselectedProfileItems());
  ASSERT_TRUE(view->rootItems());
  EXPECT_TRUE(view->rootItems()->empty());
  EXPECT_EQ(view->isInKeyWindow(), QNSideBarView::KeyWindowState::Unknown);
  EXPECT_TRUE(view->isLayerHosting());
  EXPECT_TRUE(view->highlightedBackgroundLayer()->isHidden());
  // A negative z keeps the highlight behind the item layers.
  EXPECT_EQ(view->highlightedBackgroundLayer()->zPosition(), -1);
  EXPECT_EQ(view->accessibilityLabel(), "Sidebar");
  auto font = view->labelAttributes()[platform::Value(platform::kFontAttributeName)]
                  .asObject<platform::Font>();
  // Asserted rather than expected, because the next check dereferences the font.
  ASSERT_TRUE(font);
  EXPECT_EQ(font->pointSize(), 13);
}

TEST_F(QNSideBarLayoutFixture, ThreeRootItemsAreSpacedFromTheTopWithoutALeadingSpace) {
  auto a = item("a", 32), b = item("b", 32), c = item("c", 40);
  view->setRootItems(QNSideBarItems{a, b, c});
  double length = 0;
  auto all = visits(*view, nullptr, &length);
  ASSERT_EQ(all.size(), 3u);
  // The y values run 0, then 0 + 32 + 10 = 42, then 42 + 32 + 10 = 84. The x value depends on the
  // item's own width: 34 for 32 points, 30 for 40.
  EXPECT_EQ(all[0].info.rectAfter, makeRect(34, 0, 32, 32));
  EXPECT_EQ(all[1].info.rectAfter, makeRect(34, 42, 32, 32));
  EXPECT_EQ(all[2].info.rectAfter, makeRect(30, 84, 40, 40));
  EXPECT_EQ(length, 84 + 40 + 10);
  // With no changes the two layouts coincide. The row rectangle keeps the item's y and height but
  // spans the sidebar's full width of 100.
  for (const auto& v : all) {
    EXPECT_EQ(v.info.rectBefore, v.info.rectAfter);
    EXPECT_EQ(v.info.hitRect, v.info.rectBefore);
    EXPECT_EQ(v.info.rowRectAfter,
              makeRect(0, v.info.rectAfter.origin.y, 100, v.info.rectAfter.size.height));
    EXPECT_EQ(v.info.change, QNSideBarItemChangeNone);
    EXPECT_TRUE(v.info.presentBefore && v.info.presentAfter);
  }
  EXPECT_TRUE(all[0].info.first);
  EXPECT_TRUE(all[2].info.last);
  EXPECT_EQ(all[1].info.previousRectAfter, all[0].info.rectAfter);
  // A leading margin other than 0 also brings in the item spacing ahead of the first item, so it
  // starts at 5 + 10 = 15. With the default margin of 0 it started at 0, without that spacing.
  view->setLeadingMargin(5);
  all = visits(*view, nullptr);
  EXPECT_EQ(all[0].info.rectAfter.origin.y, 15);
}

TEST_F(QNSideBarLayoutFixture, HorizontalSidebarsCentreItemsInTheirHeight) {
  view->setFrame(makeRect(0, 0, 400, 60));
  view->setOrientation(QNSideBarOrientationHorizontal);
  auto a = item("a", 32), b = item("b", 20);
  view->setRootItems(QNSideBarItems{a, b});
  double length = 0;
  auto all = visits(*view, nullptr, &length);
  // Items now run along x and are centred in the height of 60: a at y (60 - 32) / 2 = 14, b at (60
  // - 20) / 2 = 20. b starts at 32 + 10 = 42, and the length is 42 + 20 + 10 = 72.
  EXPECT_EQ(all[0].info.rectAfter, makeRect(0, 14, 32, 32));
  EXPECT_EQ(all[1].info.rectAfter, makeRect(42, 20, 20, 20));
  // The row rectangle turns with the orientation: it takes the full height and the item's own x
  // and width.
  EXPECT_EQ(all[1].info.rowRectAfter, makeRect(42, 0, 20, 60));
  EXPECT_EQ(length, 72);
}

TEST_F(QNSideBarLayoutFixture, OnlyExpandedGroupsShowTheirChildren) {
  auto child1 = item("c1", 20), child2 = item("c2", 20);
  auto g = group("g", {child1, child2});
  auto after = item("after", 32);
  view->setRootItems(QNSideBarItems{g, after});
  auto all = visits(*view, nullptr);
  ASSERT_EQ(all.size(), 2u);
  Rect rect;
  // An item inside a collapsed group has no rectangle, which the result reports; rect is not read
  // in that case.
  EXPECT_FALSE(view->rectangle(&rect, child1));
  EXPECT_TRUE(view->rectangle(&rect, after));
  EXPECT_EQ(rect.origin.y, 42);
  // The next enumeration picks up the new flag. The children go below the group's 32 points, at 42
  // and at 42 + 20 + 10 = 72, which pushes the following item from 42 to 72 + 20 + 10 = 102.
  g->setExpanded(true);
  all = visits(*view, nullptr);
  ASSERT_EQ(all.size(), 4u);
  // Children come before their parent's record.
  EXPECT_EQ(all[0].item, child1);
  EXPECT_EQ(visitOf(all, child1).info.rectAfter, makeRect(40, 42, 20, 20));
  EXPECT_EQ(visitOf(all, child2).info.rectAfter, makeRect(40, 72, 20, 20));
  EXPECT_EQ(visitOf(all, child1).info.parentRectAfter, visitOf(all, g).info.rectAfter);
  // A nested item gets a slightly negative z: under layers at 0, yet still above the highlight
  // layer at -1.
  EXPECT_DOUBLE_EQ(visitOf(all, child1).info.zPosition, -0.1);
  EXPECT_EQ(visitOf(all, after).info.rectAfter.origin.y, 102);
  // Previous means the neighbour just above in the layout, not the sibling in the item list: here
  // it is the group's last child, not the group.
  EXPECT_EQ(visitOf(all, after).info.previousRectAfter, visitOf(all, child2).info.rectAfter);
  // The out pointer may be null when the caller just wants to know whether the item is laid out.
  EXPECT_TRUE(view->rectangle(nullptr, child2));
}

TEST_F(QNSideBarLayoutFixture, ClosingAndOpeningMoveTheFollowingItems) {
  auto child1 = item("c1", 20), child2 = item("c2", 20);
  auto g = group("g", {child1, child2});
  auto after = item("after", 32);
  view->setRootItems(QNSideBarItems{g, after});
  g->setExpanded(true);
  // A change set describes a step that has not been carried out yet. The before layout comes from
  // the group's current flag and the after layout from the change laid over it, so the group must
  // still be expanded while its closing is enumerated.
  QNSideBarChanges close;
  close.closeItems = QNSideBarItems{g};
  auto all = visits(*view, &close);
  // The children of a closing group are still visited, though they have no place in the after
  // layout. Their change differs from a removal because it is the ancestor's closing that takes
  // them away, not a change to their own list.
  for (const auto& child : {child1, child2}) {
    const auto& info = visitOf(all, child).info;
    EXPECT_FALSE(info.presentAfter);
    EXPECT_TRUE(info.presentBefore);
    EXPECT_EQ(info.change, QNSideBarItemChangeLeavingWithAncestor);
  }
  EXPECT_FALSE(visitOf(all, g).info.expandedAfter);
  EXPECT_TRUE(visitOf(all, g).info.expandedBefore);
  EXPECT_EQ(visitOf(all, after).info.rectAfter.origin.y, 42);

  // The enumeration left the group's flag alone, so the test closes it by hand before describing
  // the opposite step.
  g->setExpanded(false);
  QNSideBarChanges open;
  open.openItems = QNSideBarItems{g};
  all = visits(*view, &open);
  EXPECT_FALSE(visitOf(all, child1).info.presentBefore);
  EXPECT_TRUE(visitOf(all, child1).info.presentAfter);
  EXPECT_EQ(visitOf(all, after).info.rectAfter.origin.y, 102);
}

TEST_F(QNSideBarLayoutFixture, RemovedItemsTakeNoSpaceAfterAndInsertedNoneBefore) {
  auto a = item("a", 32), b = item("b", 32), c = item("c", 32);
  view->setRootItems(QNSideBarItems{a, b, c});
  // Null stands for the root. Asking first means the root list has already been fetched when the
  // changes are laid over it.
  view->childrenOfItem(nullptr);
  QNSideBarChanges remove;
  // Modifications are keyed by the place whose list they alter, with the empty key for the root
  // list. A record holds its kind, an index that this removal leaves unset, and the items
  // concerned.
  remove.modifyItems.emplace();
  (*remove.modifyItems)[{}].records.push_back({"remove", std::nullopt, QNSideBarItems{b}, {}, {}});
  double length = 0;
  auto all = visits(*view, &remove, &length);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(visitOf(all, b).info.change, QNSideBarItemChangeRemoved);
  EXPECT_FALSE(visitOf(all, b).info.presentAfter);
  // b is still visited because the before layout has it. c moves from 84 up to the 42 that b gives
  // up, and the returned length belongs to the after layout: 42 + 32 + 10 = 84.
  EXPECT_EQ(visitOf(all, c).info.rectBefore.origin.y, 84);
  EXPECT_EQ(visitOf(all, c).info.rectAfter.origin.y, 42);
  EXPECT_EQ(length, 84);

  // The removal above was laid out but not applied, so the root list is still a, b, c and the
  // insertion is described against that. Index 1 puts the new item between a and b, which is also
  // its place in the visiting order.
  auto inserted = item("new", 32);
  QNSideBarChanges insert;
  insert.modifyItems.emplace();
  (*insert.modifyItems)[{}].records.push_back({"insert", 1, QNSideBarItems{inserted}, {}, {}});
  all = visits(*view, &insert);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].item, inserted);
  EXPECT_EQ(visitOf(all, inserted).info.change, QNSideBarItemChangeInserted);
  EXPECT_FALSE(visitOf(all, inserted).info.presentBefore);
  // The spacing before the insert still counts in the before layout.
  EXPECT_EQ(visitOf(all, b).info.rectBefore.origin.y, 52);
  // The new item takes 42 to 74 in the after layout, so b follows at 74 + 10 = 84.
  EXPECT_EQ(visitOf(all, b).info.rectAfter.origin.y, 84);
  // An item that was absent before still learns its neighbour's old rectangle, here a's.
  EXPECT_EQ(visitOf(all, inserted).info.previousRectBefore, visitOf(all, a).info.rectBefore);
}

TEST_F(QNSideBarLayoutFixture, AStopEndsOnlyTheListOfTheItem) {
  auto child1 = item("c1", 20), child2 = item("c2", 20);
  auto g = group("g", {child1, child2});
  g->setExpanded(true);
  auto after = item("after", 32);
  view->setRootItems(QNSideBarItems{g, after});
  std::vector<QNSideBarItem::ItemPtr> seen;
  view->enumerateItemsWithChanges(nullptr, [&](const QNSideBarItemEnumInfo&, platform::Layer&,
                                               const QNSideBarItem::ItemPtr& it, bool& stop) {
    seen.push_back(it);
    // Assigned on each visit, so later items set the flag back to false. For child1 it skips
    // child2, while the outer list goes on with the group's own record and the item after it.
    stop = it == child1;
  });
  EXPECT_EQ(seen, (std::vector<QNSideBarItem::ItemPtr>{child1, g, after}));
}

// Feeds two children to the item titled "fed" and nothing to others. Calls are counted before the
// title is looked at, so the count shows when the view consults the source and when it answers
// without it.
class ChildrenSource : public QNSideBarViewDatasource {
 public:
  std::optional<QNSideBarItems> sideBarChildrenOfItem(QNSideBarView&,
                                                      const QNSideBarItem::ItemPtr& item) override {
    ++asked;
    if (item->title() != "fed") return std::nullopt;
    return QNSideBarItems{children};
  }
  int asked = 0;
  // The same two objects are handed out on each call, which lets the tests look at their parent
  // links from outside.
  QNSideBarItems children = {item("x", 20), item("y", 20)};
};

TEST_F(QNSideBarLayoutFixture, ChildrenComeFromTheItemThenTheDataSourceAndAreCached) {
  auto source = std::make_shared<ChildrenSource>();
  view->setDataSource(source);
  auto own = group("own", {item("o", 20)});
  auto fed = item("fed", 32);
  auto empty = item("empty", 32);
  view->setRootItems(QNSideBarItems{own, fed, empty});
  // own carries its children itself, so the source is not asked. fed costs one call for two
  // look-ups, since the first answer is kept.
  EXPECT_EQ(view->childrenOfItem(own)->size(), 1u);
  EXPECT_EQ(source->asked, 0);
  EXPECT_EQ(view->childrenOfItem(fed)->size(), 2u);
  EXPECT_EQ(view->childrenOfItem(fed)->size(), 2u);
  EXPECT_EQ(source->asked, 1);
  // Taking children from the source also points them at their parent, a link the view has to undo
  // when it goes away.
  EXPECT_EQ(source->children[0]->parentItem(), fed);
  // Finding no children is not cached: this look-up is the second call to the source, and another
  // one would ask again. Once the list kept for fed is dropped, its next look-up is the third
  // call.
  EXPECT_FALSE(view->childrenOfItem(empty));
  EXPECT_FALSE(view->hasCachedChildrenForTesting(empty));
  view->_invalidateCacheForChildrenOfItem(fed);
  view->childrenOfItem(fed);
  EXPECT_EQ(source->asked, 3);
  // New root items drop the root list.
  view->childrenOfItem(nullptr);
  // A stale root list would still count three items here.
  view->setRootItems(QNSideBarItems{fed});
  EXPECT_EQ(view->childrenOfItem(nullptr)->size(), 1u);
}

// The items and the source are held outside the inner block, so they outlive the view and their
// links can be read afterwards. The link between own and its child does not come from the view and
// stays. The links made while taking children from the source are cleared.
TEST(QNSideBarLifetimeTest, AViewGoingAwayClearsOnlyTheParentLinksItMade) {
  auto source = std::make_shared<ChildrenSource>();
  auto ownChild = item("own child", 20);
  auto own = group("own", {ownChild});
  auto fed = item("fed", 32);
  {
    auto view = QNSideBarView::initWithFrame(makeRect(0, 0, 100, 300));
    view->setDataSource(source);
    view->setRootItems(QNSideBarItems{own, fed});
    view->childrenOfItem(own);
    // Children are taken from the source on look-up, so without this call there would be no link
    // to clear.
    view->childrenOfItem(fed);
    EXPECT_EQ(source->children[0]->parentItem(), fed);
  }
  EXPECT_EQ(ownChild->parentItem(), own);
  EXPECT_EQ(source->children[0]->parentItem(), nullptr);
}

// A path holds one represented object per level, starting at the root, so the leaf needs two
// steps: "pane", then "pane.leaf". An empty path and an object that matches nothing both give
// null.
TEST_F(QNSideBarLayoutFixture, PathsFollowRepresentedObjectsFromTheRoot) {
  auto leaf = QNSideBarItem::itemWithImage(squareImage(), "leaf", 0, 0, {20, 20},
                                           platform::Value("pane.leaf"));
  auto top =
      QNSideBarItem::itemWithImage(squareImage(), "top", 0, 0, {32, 32}, platform::Value("pane"));
  top->setChildren(QNSideBarItems{leaf});
  view->setRootItems(QNSideBarItems{top});
  EXPECT_EQ(view->itemForRepresentedObjectPath({}), nullptr);
  // Equal, not the same object.
  EXPECT_EQ(view->itemForRepresentedObjectPath({platform::Value(std::string("pane"))}), top);
  EXPECT_EQ(
      view->itemForRepresentedObjectPath({platform::Value("pane"), platform::Value("pane.leaf")}),
      leaf);
  EXPECT_EQ(view->itemForRepresentedObjectPath({platform::Value("other")}), nullptr);
}

TEST_F(QNSideBarLayoutFixture, IntrinsicWidthOnlyForLabelledVerticalSidebars) {
  auto a = item("Network", 32), b = item("A much longer title", 24);
  view->setRootItems(QNSideBarItems{a, b});
  EXPECT_EQ(view->intrinsicContentSize(),
            (platform::Size{platform::kViewNoIntrinsicMetric, platform::kViewNoIntrinsicMetric}));
  view->setShowLabels(true);
  // Image and title widths are added per item and the widest sum counts, not the largest image
  // plus the longest title. A further 30 points come on top of that row.
  const double widest = std::max(
      32 + platform::StringDrawing::sizeWithAttributes("Network", view->labelAttributes()).width,
      24 + platform::StringDrawing::sizeWithAttributes("A much longer title",
                                                       view->labelAttributes())
               .width);
  EXPECT_EQ(view->intrinsicContentSize(),
            (platform::Size{widest + 30, platform::kViewNoIntrinsicMetric}));
  // Labels are still on here, so it is the orientation that takes the intrinsic width away.
  view->setOrientation(QNSideBarOrientationHorizontal);
  EXPECT_EQ(view->intrinsicContentSize().width, platform::kViewNoIntrinsicMetric);
}

// The titles' widths are measured once and kept: new label attributes and
// new titles are measured afresh.
TEST_F(QNSideBarLayoutFixture, IntrinsicWidthFollowsNewAttributesAndTitles) {
  auto a = item("Network", 32);
  view->setRootItems(QNSideBarItems{a});
  view->setShowLabels(true);
  // Reads the view's attributes when called, so the same title gives a new expectation once they
  // have changed.
  auto expected = [&](const std::string& title) {
    return 32 + platform::StringDrawing::sizeWithAttributes(title, view->labelAttributes()).width +
           30;
  };
  EXPECT_EQ(view->intrinsicContentSize().width, expected("Network"));
  view->setLabelAttributes(
      platform::Value::dictionary({{platform::Value(platform::kFontAttributeName),
                                    platform::Value(platform::Font::boldSystemFontOfSize(24))}}));
  const double large = expected("Network");
  EXPECT_EQ(view->intrinsicContentSize().width, large);
  // The title changes on the item, with no call to the view, and the width has to follow all the
  // same.
  a->setTitle("Network and sharing");
  EXPECT_EQ(view->intrinsicContentSize().width, expected("Network and sharing"));
  EXPECT_GT(view->intrinsicContentSize().width, large);
}

TEST_F(QNSideBarLayoutFixture, HighlightStylesShowOrHideTheHighlightLayer) {
  // The style sets both visibility and corner radius: 1 rounds by 5 and 3 is square. Style 9 still
  // shows the layer, and going back to 0 hides it again.
  view->setHighlightStyle(1);
  EXPECT_FALSE(view->highlightedBackgroundLayer()->isHidden());
  EXPECT_EQ(view->highlightedBackgroundLayer()->cornerRadius(), 5);
  view->setHighlightStyle(3);
  EXPECT_EQ(view->highlightedBackgroundLayer()->cornerRadius(), 0);
  view->setHighlightStyle(9);
  EXPECT_FALSE(view->highlightedBackgroundLayer()->isHidden());
  view->setHighlightStyle(0);
  EXPECT_TRUE(view->highlightedBackgroundLayer()->isHidden());
}

// ----- Colour themes -----

double whiteOf(const std::shared_ptr<const platform::Color>& color) {
  // Null becomes -1, outside the 0 to 1 range of a white component, so a missing colour fails the
  // comparison instead of crashing.
  return color ? color->whiteComponent() : -1;
}

TEST(QNSideBarThemeTest, EachThemeAnswersItsElements) {
  auto theme = QNTheme::sharedTheme();
  const QNThemeUIState selected = QNThemeUIStateNormal | QNThemeUIStatePressed;
  // For a pressed state the theme asks for the system colour with the pressed bit taken out and
  // the selected bit put in. The expected colour is built by the same swap.
  auto accentSwapped = theme->systemActiveColorForUIState(
      (selected & ~QNThemeUIStatePressed) | QNThemeUIStateSelected, 1);
  auto view = QNSideBarView::initWithFrame(makeRect(0, 0, 100, 300));
  // Default.
  EXPECT_EQ(view->themeColorForElement(2, selected, true), accentSwapped);
  EXPECT_EQ(view->themeColorForElement(2, 1, false), theme->systemInactiveColorForUIState(1, 1));
  EXPECT_EQ(view->themeColorForElement(1, 1, true),
            theme->systemActiveColorForUIState(QNThemeUIStateSelected, 1));
  EXPECT_NEAR(whiteOf(view->themeColorForElement(0, 1, true)), 0.9, 1e-9);
  EXPECT_NEAR(view->themeColorForElement(10, 1, true)->alphaComponent(), 0.25, 1e-9);
  EXPECT_NEAR(whiteOf(view->themeColorForElement(10, 1, true)), 1.0, 1e-9);
  EXPECT_EQ(view->themeColorForElement(11, 1, true), theme->systemActiveColorForUIState(1, 1));
  EXPECT_EQ(view->themeColorForElement(12, 1, true), nullptr);
  auto red = view->themeColorForElement(5, 1, true);
  EXPECT_EQ(red->redComponent(), 1);
  EXPECT_EQ(red->greenComponent(), 0);
  // Light: a dark rounded highlight.
  view->setColorTheme(QNSideBarView::lightTheme());
  EXPECT_NEAR(whiteOf(view->themeColorForElement(10, 1, true)), 0.0, 1e-9);
  // Dark: greys by state, whatever the active flag.
  view->setColorTheme(QNSideBarView::darkTheme());
  // Element 2 is 0.4 with the selected bit, 1.0 with the pressed bit and 0.5 with neither.
  EXPECT_NEAR(whiteOf(view->themeColorForElement(2, 1 | QNThemeUIStateSelected, false)), 0.4, 1e-9);
  EXPECT_NEAR(whiteOf(view->themeColorForElement(2, selected, false)), 1.0, 1e-9);
  EXPECT_NEAR(whiteOf(view->themeColorForElement(2, 1, true)), 0.5, 1e-9);
  EXPECT_NEAR(whiteOf(view->themeColorForElement(11, selected, true)), 1.0, 1e-9);
  EXPECT_NEAR(whiteOf(view->themeColorForElement(3, 1, false)), 0.7, 1e-9);
  // Dark labelled.
  view->setColorTheme(QNSideBarView::darkLabeledSideBarTheme());
  EXPECT_EQ(view->themeColorForElement(2, selected, true), platform::Color::whiteColor());
  EXPECT_NEAR(view->themeColorForElement(2, 1, true)->alphaComponent(), 0.75, 1e-9);
  // This theme gives element 10 the accent that the default theme gave element 2 for the same
  // state.
  EXPECT_EQ(view->themeColorForElement(10, selected, true), accentSwapped);
  EXPECT_EQ(view->themeColorForElement(11, 1, false), theme->systemInactiveColorForUIState(1, 1));
  // Without a theme there is no fallback colour, so callers must be ready for null.
  view->setColorTheme(nullptr);
  EXPECT_EQ(view->themeColorForElement(2, 1, true), nullptr);
}

}  // namespace
}  // namespace qn_sidebar_test
