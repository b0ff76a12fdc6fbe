// The sidebar's change queue on the virtual clock: placement, animation and
// completion of inserts, removals, moves, badge changes, opening and
// closing; recording and grouping; queued and direct applies interleaved;
// the highlight and the view's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/testing/LogCapture.h"
#include "platform/ui/LayoutConstraint.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::makeRect;
using platform::Rect;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

class QNSideBarChangesFixture : public ::testing::Test {
 protected:
  void show(QNSideBarItems roots) {
    view->setRootItems(std::move(roots));
    view->reloadData();
    settle();
  }
  std::optional<QNSideBarItems> cachedRoots() {
    // The cached list is what the view shows; reading it caches nothing new.
    return view->childrenOfItem(nullptr);
  }

  SideBarWindow host;
  std::shared_ptr<QNSideBarView>& view = host.view;
  QNSideBarItem::ItemPtr a = item("a"), b = item("b"), c = item("c");
};

TEST_F(QNSideBarChangesFixture, AnInsertGrowsOutOfALineAndTheCacheTakesIt) {
  show({a, b});
  EXPECT_EQ(shownRect(*a), makeRect(34, 0, 32, 32));
  EXPECT_EQ(shownRect(*b), makeRect(34, 42, 32, 32));
  auto inserted = item("new");
  view->insertItems({inserted}, 1, nullptr);
  // Placed at once, without animation: a one-point line under the first item.
  EXPECT_EQ(inserted->backgroundLayer()->superlayer(), view->layer().get());
  EXPECT_EQ(inserted->backgroundLayer()->frame(), makeRect(0, 32, 100, 1));
  EXPECT_EQ(inserted->layer()->frame(), makeRect(50, 0, 1, 1));
  EXPECT_EQ(inserted->backgroundLayer()->opacity(), 0);
  EXPECT_FALSE(inserted->backgroundLayer()->hasAnimations());
  EXPECT_TRUE(view->changesQueueBusy());
  drainMainQueue();
  // Animating to the places after the change.
  EXPECT_EQ(inserted->backgroundLayer()->frame(), makeRect(0, 42, 100, 32));
  EXPECT_EQ(inserted->backgroundLayer()->opacity(), 1);
  EXPECT_EQ(b->backgroundLayer()->frame(), makeRect(0, 84, 100, 32));
  EXPECT_TRUE(b->backgroundLayer()->hasAnimations());
  EXPECT_EQ(cachedRoots()->size(), 2u);
  runMainFor(0.1);
  EXPECT_TRUE(view->changesQueueBusy());
  settle();
  EXPECT_FALSE(view->changesQueueBusy());
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, inserted, b}));
  EXPECT_EQ(view->rootItems()->size(), 2u);
  EXPECT_EQ(view->frame().size.height, 84 + 32 + 10);
  // A rebuild shows the data again.
  view->reloadData();
  settle();
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, b}));
  EXPECT_EQ(inserted->backgroundLayer()->superlayer(), nullptr);
}

TEST_F(QNSideBarChangesFixture, ARemovedItemShrinksAwayAndLeavesTheTree) {
  show({a, b, c});
  view->removeItems({b}, nullptr);
  drainMainQueue();
  EXPECT_EQ(b->backgroundLayer()->opacity(), 0);
  EXPECT_EQ(b->layer()->frame().size, (platform::Size{1, 1}));
  EXPECT_EQ(c->backgroundLayer()->frame().origin.y, 42);
  EXPECT_EQ(b->backgroundLayer()->superlayer(), view->layer().get());
  settle();
  EXPECT_EQ(b->backgroundLayer()->superlayer(), nullptr);
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, c}));
  EXPECT_EQ(view->frame().size.height, 42 + 32 + 10);
}

TEST_F(QNSideBarChangesFixture, MovesPutTheItemAtItsNewIndex) {
  show({a, b, c});
  view->moveItem(c, std::uint64_t{0});
  settle();
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{c, a, b}));
  EXPECT_EQ(shownRect(*c).origin.y, 0);
  EXPECT_EQ(shownRect(*b).origin.y, 84);
  view->moveItem(c, std::int64_t{1}, b, 0);
  settle();
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, b, c}));
}

TEST_F(QNSideBarChangesFixture, AListSomeoneHoldsStaysAsItWasAfterAChange) {
  show({a, b});
  const auto held = view->sharedChildrenOfItem(nullptr);
  view->insertItems({c}, 1, nullptr);
  settle();
  EXPECT_EQ(*held, (QNSideBarItems{a, b}));
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, c, b}));
  // Nobody holds it now: the next change edits the view's own list.
  const auto* own = view->sharedChildrenOfItem(nullptr).get();
  view->removeItems({a}, nullptr);
  settle();
  EXPECT_EQ(view->sharedChildrenOfItem(nullptr).get(), own);
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{c, b}));
}

TEST_F(QNSideBarChangesFixture, InsertsOutOfRangeAreLoggedAndSkipped) {
  show({a, b});
  platform::testing::LogCapture log;
  auto lost = item("lost"), front = item("front");
  view->insertItems({lost}, 5, nullptr);
  view->insertItems({front}, std::int64_t{0}, item("stranger"), nullptr, 0);
  settle();
  EXPECT_TRUE(log.contains("Item insertion failure"));
  EXPECT_TRUE(log.contains("Relative item not found"));
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{front, a, b}));
  auto last = item("last");
  view->insertItems({last}, std::int64_t{-1}, nullptr, nullptr, 0);
  settle();
  EXPECT_EQ(cachedRoots()->back(), last);
}

TEST_F(QNSideBarChangesFixture, AnInsertIntoAParentNeverShownLeavesItsChildrenToTheData) {
  auto child = item("child", 20);
  auto g = group("g", {child});
  // Summary badges would fetch every group's children.
  view->setAutomaticBadgeComputation(false);
  show({g, a});
  EXPECT_FALSE(view->hasCachedChildrenForTesting(g));
  view->insertItems({item("extra", 20)}, 0, g);
  settle();
  EXPECT_FALSE(view->hasCachedChildrenForTesting(g));
  view->expandItem(g, false);
  settle();
  EXPECT_TRUE(g->expanded());
  EXPECT_TRUE(view->rectangle(nullptr, child));
  EXPECT_EQ(*view->childrenOfItem(g), (QNSideBarItems{child}));
}

// One change that removes and then inserts or moves by index: the index
// counts the list without the removed row, as the completion's list does,
// and the row is drawn where that list puts it.
TEST_F(QNSideBarChangesFixture, AnIndexAfterARemovalInTheSameChangeCountsWithoutIt) {
  const auto d = item("d"), x = item("x");
  struct Case {
    const char* name;
    std::function<void(QNSideBarView&)> edit;
    QNSideBarItems after;
  };
  const Case cases[] = {
      {"insert", [&](QNSideBarView& v) { v.insertItems({x}, 2, nullptr); }, {b, c, x, d}},
      {"move", [&](QNSideBarView& v) { v.moveItem(d, std::uint64_t{1}); }, {b, d, c}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    show({a, b, c, d});
    view->beginUpdates();
    view->removeItems({a}, nullptr);
    one.edit(*view);
    view->endUpdates();
    settle();
    ASSERT_EQ(*cachedRoots(), one.after);
    for (std::size_t i = 0; i < one.after.size(); ++i) {
      SCOPED_TRACE(one.after[i]->title());
      EXPECT_EQ(shownRect(*one.after[i]), makeRect(34, 42.0 * static_cast<double>(i), 32, 32));
    }
    EXPECT_EQ(a->backgroundLayer()->superlayer(), nullptr);
  }
}

// A direct apply (a selection with a highlight, a theme, a key-window
// change, a new scale) while a queued list edit animates: once both are
// done, and again after a later badge change, every row stands where the
// list says, and its tip, accessibility entry and hit rect with it.
TEST(QNSideBarOverlapTest, ADirectApplyDuringAQueuedEditLeavesEveryRowInPlace) {
  struct Case {
    const char* name;
    double pause;
    std::function<void(QNSideBarView&, platform::Window& other)> direct;
  };
  const Case cases[] = {
      {"selection before the animation", 0,
       [](QNSideBarView& v, platform::Window&) {
         v.eventSelectItem((*v.childrenOfItem(nullptr))[5]);
       }},
      {"selection during the animation", 0.1,
       [](QNSideBarView& v, platform::Window&) {
         v.eventSelectItem((*v.childrenOfItem(nullptr))[5]);
       }},
      {"theme", 0.05,
       [](QNSideBarView& v, platform::Window&) { v.setColorTheme(QNSideBarView::darkTheme()); }},
      {"key window", 0, [](QNSideBarView&, platform::Window& other) { other.makeKeyWindow(); }},
      {"scale", 0.1, [](QNSideBarView& v, platform::Window&) { v._adjustContentsScale(); }},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    SideBarWindow host(100, 600);
    auto other = platform::Window::make(makeRect(600, 100, 50, 50));
    auto& view = host.view;
    view->setHighlightStyle(1);
    QNSideBarItems roots;
    for (int i = 0; i < 12; ++i) roots.push_back(item("r" + std::to_string(i)));
    view->setRootItems(roots);
    view->reloadData();
    settle();
    // r3 goes to the end.
    view->moveItem(roots[3], std::uint64_t{11});
    runMainFor(one.pause);
    one.direct(*view, *other);
    settle();
    view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 2)},
                    roots[0]);
    settle();
    const auto shown = *view->childrenOfItem(nullptr);
    ASSERT_EQ(shown.back(), roots[3]);
    const auto tips = view->toolTipRects();
    ASSERT_EQ(tips.size(), 12u);
    ASSERT_EQ(view->accessibilityChildren().size(), 12u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i]->title());
      const Rect place = makeRect(34, 42.0 * static_cast<double>(i), 32, 32);
      EXPECT_EQ(shownRect(*shown[i]), place);
      EXPECT_EQ(shown[i]->backgroundLayer()->opacity(), 1);
      EXPECT_EQ(tips[i].text, shown[i]->title());
      EXPECT_EQ(tips[i].rect, place);
      EXPECT_EQ(view->accessibilityChildren()[i], shown[i]->accessibilityObject());
    }
    // A press on the drawn r3 reaches r3.
    view->_handleUserInputEventWithPosition({50, 11 * 42 + 16}, true);
    settle();
    EXPECT_EQ(view->highlightedItem(), roots[3]);
  }
}

TEST_F(QNSideBarChangesFixture, GroupedRecordingsMakeOneChange) {
  show({a, b});
  view->endUpdates();
  EXPECT_EQ(view->changesQueueCount(), 0u);
  // Hold the queue so that what is recorded waits in it.
  view->queueChanges(QNSideBarChanges::withEntry("hold", "1"));
  ASSERT_TRUE(view->changesQueueBusy());
  auto first = item("first");
  view->beginUpdates();
  view->insertItems({first}, 0, nullptr);
  view->beginUpdates();
  view->removeItems({b}, nullptr);
  view->endUpdates();
  view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0)}, a);
  EXPECT_EQ(view->changesQueueCount(), 0u);
  view->endUpdates();
  EXPECT_EQ(view->changesQueueCount(), 1u);
  settle();
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{first, a}));
  EXPECT_EQ(a->badges()->size(), 1u);
}

TEST_F(QNSideBarChangesFixture, QueuedChangesRunOneAfterTheOtherAndNilAnswersPassAtOnce) {
  show({a, b});
  int asked = 0;
  view->queueChanges(QNSideBarView::ChangeBlock([&]() -> QNSideBarChangesPtr {
    ++asked;
    return nullptr;
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(view->changesQueueBusy());
  view->removeItems({a}, nullptr);
  view->queueChanges(QNSideBarView::ChangeBlock([&]() -> QNSideBarChangesPtr {
    ++asked;
    return nullptr;
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view->changesQueueCount(), 1u);
  drainMainQueue();
  runMainFor(0.1);
  EXPECT_EQ(asked, 1);
  settle();
  EXPECT_EQ(asked, 2);
}

TEST_F(QNSideBarChangesFixture, ADirectApplyNeverStartsTheNextQueuedChange) {
  show({a, b});
  view->removeItems({a}, nullptr);
  view->removeItems({b}, nullptr);
  EXPECT_EQ(view->changesQueueCount(), 1u);
  // A direct apply (no entry: no animation) completes while the first
  // removal still animates; the second removal must wait for the first.
  view->applyChangesDict(QNSideBarChanges::make());
  drainMainQueue();
  runMainFor(0.05);
  EXPECT_TRUE(view->changesQueueBusy());
  EXPECT_EQ(a->backgroundLayer()->superlayer(), view->layer().get());
  EXPECT_EQ(b->backgroundLayer()->opacity(), 1);
  EXPECT_EQ(*cachedRoots(), (QNSideBarItems{a, b}));
  settle();
  EXPECT_EQ(view->changesQueueCount(), 0u);
  EXPECT_TRUE(cachedRoots()->empty());
}

TEST_F(QNSideBarChangesFixture, AnyEntryAnimatesAndAnEmptyChangeDoesNot) {
  show({a, b});
  a->setSize({40, 40});
  view->queueChanges(QNSideBarChanges::withEntry("unknown", "entry"));
  drainMainQueue();
  EXPECT_EQ(b->backgroundLayer()->frame().origin.y, 50);
  EXPECT_TRUE(b->backgroundLayer()->hasAnimations());
  settle();
  a->setSize({32, 32});
  view->queueChanges(QNSideBarChanges::make());
  drainMainQueue();
  EXPECT_EQ(b->backgroundLayer()->frame().origin.y, 42);
  EXPECT_FALSE(b->backgroundLayer()->hasAnimations());
}

TEST_F(QNSideBarChangesFixture, BadgesJoinTheItemLayerEvenWhenItHadNone) {
  show({a, b});
  ASSERT_FALSE(a->badges());
  auto count = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 3);
  view->addBadges({count}, a);
  EXPECT_EQ(count->layer()->superlayer(), a->backgroundLayer().get());
  EXPECT_EQ(count->layer()->opacity(), 0);
  settle();
  ASSERT_TRUE(a->badges());
  EXPECT_EQ(*a->badges(), (QNSideBarBadges{count}));
  EXPECT_EQ(count->layer()->opacity(), 1);
  // On the icon's top-right corner.
  const platform::Size size = count->cachedSize();
  const Rect icon = a->layer()->frame();
  EXPECT_EQ(count->layer()->frame(),
            makeRect(icon.origin.x + icon.size.width - std::floor(size.width / 1.5),
                     icon.origin.y - std::floor(size.height * 0.25), size.width, size.height));
  // A count that grows is placed with its new width.
  count->setCount(1000);
  view->updateBadges({count}, a);
  settle();
  EXPECT_GT(count->layer()->frame().size.width, size.width);
  view->removeAllBadgesWithTypeIdentifier(std::nullopt, a);
  EXPECT_EQ(view->changesQueueCount(), 0u);
  EXPECT_FALSE(view->changesQueueBusy());
  view->removeAllBadgesWithTypeIdentifier(std::string("newPoint"), a);
  settle();
  EXPECT_EQ(a->badges()->size(), 1u);
  auto all = QNSideBarChanges::make();
  all->modifyBadges.emplace();
  (*all->modifyBadges)[a] = {a, {{"removeAllBadges", std::nullopt, std::nullopt}}};
  view->queueChanges(all);
  settle();
  EXPECT_TRUE(a->badges()->empty());
  EXPECT_EQ(count->layer()->superlayer(), nullptr);
}

TEST_F(QNSideBarChangesFixture, BadgesAnItemAlreadyHasShowWithIt) {
  auto dot = QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeNewPoint, 0);
  a->setBadges(QNSideBarBadges{dot});
  show({a, b});
  EXPECT_EQ(dot->layer()->superlayer(), a->backgroundLayer().get());
  EXPECT_EQ(dot->layer()->opacity(), 1);
  EXPECT_TRUE(dot->layer()->contents().asObject<platform::Image>());
  // On the trailing edge of the row, centred across it.
  EXPECT_EQ(dot->layer()->frame(), makeRect(100 - 6 - 5, 13, 6, 6));
  EXPECT_EQ(dot->layer()->presentationLayer()->opacity(), 1);
}

TEST_F(QNSideBarChangesFixture, ASummaryBadgeShowsOnlyWhileItsParentIsClosed) {
  auto child = item("child", 20);
  auto g = group("g", {child});
  show({g, a});
  view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 4)},
                  child);
  settle();
  ASSERT_TRUE(g->autoBadges());
  ASSERT_EQ(g->autoBadges()->size(), 1u);
  auto summary = g->autoBadges()->front();
  EXPECT_EQ(summary->count(), 4);
  EXPECT_EQ(summary->layer()->superlayer(), g->backgroundLayer().get());
  EXPECT_EQ(summary->layer()->opacity(), 1);
  view->expandItem(g, false);
  settle();
  EXPECT_EQ(summary->layer()->opacity(), 0);
  view->collapseItem(g, false);
  settle();
  EXPECT_EQ(summary->layer()->opacity(), 1);
  // When the child's badge goes, so does the summary.
  view->removeAllBadgesWithTypeIdentifier(std::string("itemCount"), child);
  settle();
  EXPECT_TRUE(g->autoBadges()->empty());
  EXPECT_EQ(summary->layer()->superlayer(), nullptr);
}

TEST_F(QNSideBarChangesFixture, OpeningAGroupBringsItsChildrenOutOfIt) {
  auto c1 = item("c1", 20), c2 = item("c2", 20);
  auto g = group("g", {c1, c2});
  show({g, a});
  auto open = QNSideBarChanges::make();
  open->openItems = QNSideBarItems{g};
  view->queueChanges(open);
  // Newcomers start centred on their parent, transparent.
  EXPECT_EQ(shownRect(*c1), makeRect(40, 6, 20, 20));
  EXPECT_EQ(c1->backgroundLayer()->opacity(), 0);
  drainMainQueue();
  EXPECT_EQ(shownRect(*c1), makeRect(40, 42, 20, 20));
  EXPECT_EQ(shownRect(*a), makeRect(34, 102, 32, 32));
  settle();
  EXPECT_TRUE(g->expanded());
  auto close = QNSideBarChanges::make();
  close->closeItems = QNSideBarItems{g};
  view->queueChanges(close);
  drainMainQueue();
  // Leavers slide into their parent's centre and fade.
  EXPECT_EQ(shownRect(*c2), makeRect(40, 6, 20, 20));
  EXPECT_EQ(c2->backgroundLayer()->opacity(), 0);
  settle();
  EXPECT_FALSE(g->expanded());
  EXPECT_EQ(c2->backgroundLayer()->superlayer(), nullptr);
}

TEST_F(QNSideBarChangesFixture, TheRoundedHighlightGrowsAroundAGroupAndShrinksFromALeaf) {
  auto c1 = item("c1", 20);
  auto g = group("g", {c1});
  g->setExpanded(true);
  show({a, g});
  view->setHighlightStyle(2);
  view->setSelectedItem(c1);
  view->queueChanges(QNSideBarChanges::withEntry("animate", "yes"));
  auto& highlight = *view->highlightedBackgroundLayer();
  ASSERT_EQ(highlight.superlayer(), view->layer().get());
  // Group rect (34, 42) of 32 × (32 + 10 + 20), grown by 5 on every side.
  const Rect full = makeRect(29, 37, 42, 72);
  EXPECT_EQ(highlight.frame(), makeRect(29, 37, 1, 72));
  drainMainQueue();
  EXPECT_EQ(highlight.frame(), full);
  EXPECT_EQ(highlight.backgroundColor()->alphaComponent(), 0.25);
  settle();
  view->setSelectedItem(a);
  view->queueChanges(QNSideBarChanges::withEntry("animate", "yes"));
  drainMainQueue();
  EXPECT_EQ(highlight.frame(), makeRect(29, 37, 1, 72));
  EXPECT_EQ(highlight.backgroundColor()->alphaComponent(), 0);
}

TEST_F(QNSideBarChangesFixture, TheFlatHighlightIsABarOnTheRowsTrailingEdge) {
  show({a, b});
  view->setHighlightStyle(3);
  view->setSelectedItem(b);
  view->queueChanges(QNSideBarChanges::withEntry("animate", "yes"));
  settle();
  EXPECT_EQ(view->highlightedBackgroundLayer()->frame(), makeRect(98, 42, 2, 32));
  EXPECT_EQ(view->highlightRect(), makeRect(98, 42, 2, 32));
}

// Twenty rows of 42 points in a window that shows the last five or so:
// the view grows upwards from its origin, so its top rows lie above the
// window.
QNSideBarItems showTwentyRows(QNSideBarView& view) {
  QNSideBarItems roots;
  for (int i = 0; i < 20; ++i) roots.push_back(item("i" + std::to_string(i)));
  view.setRootItems(roots);
  view.reloadData();
  settle();
  return roots;
}

TEST(QNSideBarSightTest, OnlyItemsInSightAnimateToTheirNewPlaces) {
  SideBarWindow host(100, 200);
  auto& view = host.view;
  const auto roots = showTwentyRows(*view);
  ASSERT_EQ(view->visibleRect(), makeRect(0, 840 - 220, 100, 220));
  view->insertItems({item("new")}, 1, nullptr);
  drainMainQueue();
  // Out of sight before and after: moved at once.
  for (int i : {1, 2, 10}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roots[i]->backgroundLayer()->frame(), makeRect(0, (i + 1) * 42, 100, 32));
    EXPECT_FALSE(roots[i]->backgroundLayer()->hasAnimations());
  }
  // In sight before or after: animated.
  for (int i : {15, 19}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roots[i]->backgroundLayer()->frame(), makeRect(0, (i + 1) * 42, 100, 32));
    EXPECT_TRUE(roots[i]->backgroundLayer()->hasAnimations());
  }
  settle();
  EXPECT_EQ(view->frame().size.height, 21 * 42);
  EXPECT_EQ(shownRect(*roots[19]), makeRect(34, 20 * 42, 32, 32));
}

TEST(QNSideBarSightTest, AMoveAnimatesOnlyTheRowsInSightBetweenItsPlaces) {
  // The window shows rows 15 to 19 of twenty.
  // Rows in sight before or after animate; the rows between the move's
  // places out of sight both times move at once.
  struct Case {
    std::size_t from, to;
  };
  static const Case kCases[] = {
      {2, 17},   // down into the sight
      {17, 2},   // up out of it
      {16, 18},  // within it
      {1, 4},    // ahead of it
      {9, 0},    // to the start
      {19, 0},   // from the end to the start
      {0, 19},   // from the start to the end
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    SideBarWindow host(100, 200);
    auto& view = host.view;
    const auto roots = showTwentyRows(*view);
    ASSERT_EQ(view->visibleRect(), makeRect(0, 840 - 220, 100, 220));
    QNSideBarItems moved = roots;
    moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(c.from));
    moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(c.to), roots[c.from]);
    std::vector<double> places(20);
    for (std::size_t i = 0; i < 20; ++i) {
      places[i] = 42.0 * static_cast<double>(std::find(moved.begin(), moved.end(), roots[i]) -
                                             moved.begin());
    }
    view->moveItem(roots[c.from], std::uint64_t{c.to});
    drainMainQueue();
    auto inSight = [](double y) { return y + 32 > 620 && y < 840; };
    for (std::size_t i = 0; i < 20; ++i) {
      SCOPED_TRACE(i);
      const double before = 42.0 * static_cast<double>(i);
      EXPECT_EQ(roots[i]->backgroundLayer()->hasAnimations(),
                places[i] != before && (inSight(before) || inSight(places[i])));
    }
    settle();
    for (std::size_t i = 0; i < 20; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(roots[i]->backgroundLayer()->frame(), makeRect(0, places[i], 100, 32));
    }
  }
}

TEST(QNSideBarSightTest, RowsTheNewLengthBringsIntoSightAnimate) {
  // The view hangs below the window: only its middle rows show. One change
  // takes a row off the top and puts three in before the last, so the rows
  // between move up while the length (and with it the part in sight) moves
  // the other way.
  SideBarWindow host(100, 200);
  auto& view = host.view;
  view->setFrame(makeRect(20, -400, 100, 200));
  QNSideBarItems roots;
  for (int i = 0; i < 20; ++i) roots.push_back(item("i" + std::to_string(i)));
  view->setRootItems(roots);
  view->reloadData();
  settle();
  ASSERT_EQ(view->visibleRect(), makeRect(0, 200, 100, 240));
  view->beginUpdates();
  view->removeItems({roots[0]}, nullptr);
  view->insertItems({item("x"), item("y"), item("z")}, 18, nullptr);
  view->endUpdates();
  drainMainQueue();
  // Out of sight before and after the change: moved at once.
  EXPECT_EQ(roots[2]->backgroundLayer()->frame(), makeRect(0, 42, 100, 32));
  EXPECT_FALSE(roots[2]->backgroundLayer()->hasAnimations());
  // Out of sight before and in the old part after, but in the new part.
  EXPECT_EQ(roots[12]->backgroundLayer()->frame(), makeRect(0, 11 * 42, 100, 32));
  EXPECT_TRUE(roots[12]->backgroundLayer()->hasAnimations());
  settle();
  EXPECT_EQ(view->frame().size.height, 22 * 42);
}

TEST(QNSideBarSightTest, WithoutAWindowEveryItemAnimates) {
  auto view = QNSideBarView::initWithFrame(makeRect(0, 0, 100, 100));
  QNSideBarItems roots;
  for (int i = 0; i < 10; ++i) roots.push_back(item("i" + std::to_string(i)));
  view->setRootItems(roots);
  view->reloadData();
  settle();
  view->insertItems({item("new")}, 0, nullptr);
  drainMainQueue();
  EXPECT_EQ(roots[9]->backgroundLayer()->frame(), makeRect(0, 420, 100, 32));
  EXPECT_TRUE(roots[9]->backgroundLayer()->hasAnimations());
  settle();
}

TEST(QNSideBarLengthTest, WithoutAutoresizingTheLengthConstraintFollowsTheContent) {
  SideBarWindow host;
  auto& view = host.view;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->updateConstraints();
  auto constraint = view->variableSideLengthConstraint();
  ASSERT_TRUE(constraint);
  EXPECT_EQ(constraint->firstAttribute(), platform::LayoutAttribute::Height);
  EXPECT_EQ(constraint->priority(), platform::kLayoutPriorityRequired);
  view->setRootItems(QNSideBarItems{item("a"), item("b"), item("c")});
  view->reloadData();
  settle();
  EXPECT_EQ(view->viewVariableSideLength(), 126);
  EXPECT_EQ(constraint->constant(), 126);
  view->insertItems({item("d")}, 0, nullptr);
  settle();
  EXPECT_EQ(constraint->constant(), 168);
}

// A layout pass moves no item while the side across the bar stays; a new
// width or a setting stored since the last walk places them again.
class QNSideBarLayoutPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view->setRootItems(roots);
    view->reloadData();
    settle();
  }
  SideBarWindow host{100, 400};
  std::shared_ptr<QNSideBarView>& view = host.view;
  QNSideBarItems roots{item("a"), item("b"), item("c")};
};

TEST_F(QNSideBarLayoutPassTest, ANewWidthCentresTheItemsAgain) {
  view->setFrame(makeRect(20, 20, 160, view->frame().size.height));
  settle();
  EXPECT_EQ(shownRect(*roots[1]), makeRect(64, 42, 32, 32));
  EXPECT_EQ(roots[1]->backgroundLayer()->frame(), makeRect(0, 42, 160, 32));
}

TEST_F(QNSideBarLayoutPassTest, SettingsThatOnlyStoreShowWithTheNextPass) {
  view->setItemSpacing(20);
  view->layer()->setNeedsLayout();
  settle();
  EXPECT_EQ(shownRect(*roots[1]), makeRect(34, 52, 32, 32));
  EXPECT_EQ(view->frame().size.height, 2 * 52 + 32 + 10);
  view->setSelectedItem(roots[2]);
  view->layer()->setNeedsLayout();
  settle();
  ASSERT_EQ(view->accessibilityChildren().size(), 3u);
  EXPECT_TRUE(view->accessibilityChildren()[2]->isAccessibilitySelected());
}

// A change far down the bar leaves the rows above it as they were, unless
// something they show changed since the last walk.
TEST_F(QNSideBarLayoutPassTest, AChangeBelowTheHighlightKeepsIt) {
  view->setHighlightStyle(3);
  view->eventSelectItem(roots[0]);
  settle();
  const Rect bar = view->highlightRect();
  ASSERT_EQ(bar, makeRect(98, 0, 2, 32));
  view->insertItems({item("d")}, 3, nullptr);
  settle();
  EXPECT_EQ(view->highlightRect(), bar);
  EXPECT_EQ(view->highlightedBackgroundLayer()->frame(), bar);
}

TEST_F(QNSideBarLayoutPassTest, AChangeBelowASelectionStoredSinceDrawsItSelected) {
  const auto plain = roots[0]->layer()->contents().asObject<platform::Image>();
  view->setSelectedItem(roots[0]);
  view->insertItems({item("d")}, 3, nullptr);
  settle();
  const auto drawn = roots[0]->layer()->contents().asObject<platform::Image>();
  ASSERT_TRUE(drawn);
  EXPECT_NE(drawn, plain);
}

TEST_F(QNSideBarLayoutPassTest, AWidthChangedDuringAChangeShowsInItsAnimation) {
  view->insertItems({item("d")}, 0, nullptr);
  // Placed; the animation has not started yet.
  view->setFrame(makeRect(20, 20, 160, view->frame().size.height));
  drainMainQueue();
  EXPECT_EQ(roots[1]->backgroundLayer()->frame(), makeRect(0, 84, 160, 32));
  settle();
  EXPECT_EQ(roots[1]->backgroundLayer()->frame(), makeRect(0, 84, 160, 32));
}

TEST_F(QNSideBarLayoutPassTest, AnItemEditedInPlaceAheadOfAChangeShowsWithIt) {
  const auto drawn = roots[0]->layer()->contents().asObject<platform::Image>();
  roots[0]->setImage(squareImage(16, platform::Color::systemBlueColor()));
  roots[1]->setSize({40, 40});
  view->insertItems({item("d")}, 3, nullptr);
  settle();
  EXPECT_NE(roots[0]->layer()->contents().asObject<platform::Image>(), drawn);
  EXPECT_EQ(shownRect(*roots[1]), makeRect(30, 42, 40, 40));
  EXPECT_EQ(shownRect(*roots[2]), makeRect(34, 92, 32, 32));
}

// Every layout pass re-lays the items: one that follows edits made on the
// items themselves shows them, as a walk would.
TEST_F(QNSideBarLayoutPassTest, AnItemEditedInPlaceShowsWithTheNextPass) {
  const auto drawn = roots[0]->layer()->contents().asObject<platform::Image>();
  roots[0]->setImage(squareImage(16, platform::Color::systemBlueColor()));
  roots[1]->setSize({40, 40});
  view->layer()->setNeedsLayout();
  settle();
  EXPECT_NE(roots[0]->layer()->contents().asObject<platform::Image>(), drawn);
  EXPECT_EQ(shownRect(*roots[1]), makeRect(30, 42, 40, 40));
  EXPECT_EQ(shownRect(*roots[2]), makeRect(34, 92, 32, 32));
  // With nothing edited since, the next pass keeps the places.
  view->layer()->setNeedsLayout();
  settle();
  EXPECT_EQ(shownRect(*roots[2]), makeRect(34, 92, 32, 32));
}

TEST(QNSideBarLayoutPassHeightTest, AHeightSetFromOutsideTurnsAccessibilityFramesUpright) {
  // Laid out by constraints it never got (no window): the height stays
  // what it is set to, and only the upright frames follow it.
  auto view = QNSideBarView::initWithFrame(makeRect(0, 0, 100, 400));
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setRootItems(QNSideBarItems{item("a"), item("b")});
  view->reloadData();
  settle();
  ASSERT_EQ(view->accessibilityChildren().size(), 2u);
  EXPECT_EQ(view->accessibilityChildren()[1]->accessibilityFrameInParentSpace(),
            makeRect(34, 400 - 42 - 32, 32, 32));
  view->setFrame(makeRect(0, 0, 100, 500));
  settle();
  EXPECT_EQ(view->frame().size.height, 500);
  EXPECT_EQ(view->accessibilityChildren()[1]->accessibilityFrameInParentSpace(),
            makeRect(34, 500 - 42 - 32, 32, 32));
}

// The tips and the accessibility list follow every change: rows behind a
// newcomer move with it, an open group ahead of it holding three rows.
TEST(QNSideBarDescriptionTest, TipsAndSlotsFollowTheRows) {
  SideBarWindow host(100, 2000);
  auto& view = host.view;
  QNSideBarItems roots{group("A", {item("a1"), item("a2")})};
  for (int i = 0; i < 8; ++i) roots.push_back(item("r" + std::to_string(i)));
  roots[0]->setExpanded(true);
  view->setRootItems(roots);
  view->reloadData();
  settle();
  auto tips = [&view] {
    std::map<std::string, platform::View::ToolTipRect> byText;
    for (const auto& tip : view->toolTipRects()) byText[tip.text] = tip;
    return byText;
  };
  auto labels = [&view] {
    std::vector<std::string> shown;
    for (const auto& element : view->accessibilityChildren())
      shown.push_back(element->accessibilityLabel());
    return shown;
  };
  const auto before = tips();
  ASSERT_EQ(before.size(), 11u);
  view->insertItems({item("new")}, 5, nullptr);
  settle();
  auto after = tips();
  ASSERT_EQ(after.size(), 12u);
  // One row of 32 and a spacing of 10 came in after r3.
  for (const auto& [text, tip] : before) {
    SCOPED_TRACE(text);
    const bool behind = text >= "r4" && text <= "r7";
    EXPECT_EQ(after[text].rect, platform::offsetRect(tip.rect, 0, behind ? 42 : 0));
  }
  EXPECT_EQ(labels(), (std::vector<std::string>{"a1", "a2", "A", "r0", "r1", "r2", "r3", "new",
                                                "r4", "r5", "r6", "r7"}));
  view->removeItems({roots[7]}, nullptr);  // r6
  settle();
  const auto last = tips();
  EXPECT_EQ(last.count("r6"), 0u);
  EXPECT_EQ(last.at("r7").rect, before.at("r7").rect);
  EXPECT_EQ(labels(), (std::vector<std::string>{"a1", "a2", "A", "r0", "r1", "r2", "r3", "new",
                                                "r4", "r5", "r7"}));
  // A move from the end to the start, the open group among the rows
  // between, then an insert.
  view->moveItem(roots[8], std::uint64_t{0});  // r7
  settle();
  view->insertItems({item("next")}, 2, nullptr);
  settle();
  const auto moved = tips();
  EXPECT_EQ(moved.at("r7").rect, platform::makeRect(34, 0, 32, 32));
  EXPECT_EQ(moved.at("r5").rect, platform::makeRect(34, 11 * 42, 32, 32));
  EXPECT_EQ(labels(), (std::vector<std::string>{"r7", "a1", "a2", "A", "next", "r0", "r1", "r2",
                                                "r3", "new", "r4", "r5"}));
}

// A group opened on the item itself, outside any change, shows its
// children with the next change, even one far behind it.
TEST(QNSideBarDescriptionTest, AGroupOpenedOutsideAChangeShowsWithTheNextOne) {
  SideBarWindow host(100, 2000);
  auto& view = host.view;
  const auto a = group("A", {item("a1"), item("a2")});
  QNSideBarItems roots{a};
  for (int i = 0; i < 6; ++i) roots.push_back(item("r" + std::to_string(i)));
  view->setRootItems(roots);
  view->reloadData();
  settle();
  a->setExpanded(true);
  view->insertItems({item("last")}, roots.size(), nullptr);
  settle();
  const auto children = a->children();
  for (const auto& child : children) {
    SCOPED_TRACE(child->title());
    EXPECT_EQ(child->backgroundLayer()->superlayer(), view->layer().get());
    EXPECT_EQ(child->backgroundLayer()->opacity(), 1);
  }
  EXPECT_EQ(view->accessibilityChildren().size(), 10u);
}

}  // namespace
}  // namespace qn_sidebar_test
