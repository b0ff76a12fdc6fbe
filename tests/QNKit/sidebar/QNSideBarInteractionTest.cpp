// The sidebar under the mouse: presses and drags highlight, releases click,
// select, open and close by the reveal mode, toggles flip; what the
// delegate and the group hear; tool tips and accessibility elements; and
// groups of sidebars sharing one selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarGroup.h"
#include "QNKit/sidebar/QNSideBarGroupView.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/testing/EventDriver.h"
#include "tests/QNKit/sidebar/QNSideBarTestSupport.h"

namespace qn_sidebar_test {
namespace {

using platform::makeRect;
using platform::Point;
using platform::Rect;

// Shares one tree that holds a row of each kind the mouse rules tell apart: a plain leaf, a
// divider, a toggle, a button and two closed groups. The tests drive it with mouse events or
// direct calls, settle, then read the view's highlight and selection and the delegate's two lists,
// `selected` and `clicks`. The order of the fields matters, since members are built in declaration
// order: `view` and `driver` are bound to `host`, and the groups take children declared above
// them.
class QNSideBarInteractionFixture : public ::testing::Test {
 protected:
  // The items are handed over first and shown by reloadData(). A test that swaps the root items or
  // sets `expanded` on an item directly has to reload and settle in the same way before it can aim
  // at the rows.
  void SetUp() override {
    view->setDelegate(delegate);
    view->setRootItems(QNSideBarItems{leaf, divider, toggle, button, g, other});
    view->reloadData();
    settle();
  }
  // Asks the view for the item's rectangle at the time of the call, so the point is right even
  // after an opened group has shifted the rows below it. An item that is not shown fails the test
  // without ending it, because a fatal assertion cannot be used in a function that returns a
  // value.
  Point centreOf(const QNSideBarItem::ItemPtr& it) {
    Rect r;
    EXPECT_TRUE(view->rectangle(&r, it)) << it->title();
    return {platform::midX(r), platform::midY(r)};
  }
  void clickOn(const QNSideBarItem::ItemPtr& it) {
    driver.click(view.get(), centreOf(it));
    settle();
  }

  SideBarWindow host{100, 600};
  std::shared_ptr<QNSideBarView>& view = host.view;
  platform::testing::EventDriver driver{host.window};
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  QNSideBarItem::ItemPtr leaf = item("leaf");
  QNSideBarItem::ItemPtr divider = QNSideBarItem::dividerItem();
  QNSideBarItem::ItemPtr toggle = QNSideBarItem::itemWithImage(
      squareImage(), squareImage(), "toggle", QNSideBarItemTypeToggle, 0, {32, 32}, {});
  QNSideBarItem::ItemPtr button = item("button", 32, QNSideBarItemTypeButton);
  // A button, so it cannot become the selection. Opening `g` with a selection must pass over it
  // and end at `secondChild`, which shows that the choice is the first selectable child and not
  // simply the first one.
  QNSideBarItem::ItemPtr firstChild = item("first", 20, QNSideBarItemTypeButton);
  QNSideBarItem::ItemPtr secondChild = item("second", 20);
  QNSideBarItem::ItemPtr g = group("group", {firstChild, secondChild});
  QNSideBarItem::ItemPtr otherChild = item("other child", 20);
  QNSideBarItem::ItemPtr other = group("other", {otherChild});
};

TEST_F(QNSideBarInteractionFixture, PressesHighlightClickableItemsAndFollowTheDrag) {
  // Press, drag and release are sent separately here, with a dispatch after each, because the
  // highlight between them is what is being checked; a whole click ends with the highlight already
  // gone. A divider takes no highlight, and releasing on it reports neither a click nor a
  // selection.
  driver.press(view.get(), centreOf(divider));
  driver.dispatch();
  EXPECT_EQ(view->highlightedItem(), nullptr);
  driver.release(view.get(), centreOf(divider));
  driver.dispatch();
  settle();
  EXPECT_TRUE(delegate->clicks.empty());
  EXPECT_TRUE(delegate->selected.empty());

  driver.press(view.get(), centreOf(leaf));
  driver.dispatch();
  EXPECT_EQ(view->highlightedItem(), leaf);
  // This point lies off every item, so the highlight goes while the button is still held. The drag
  // is not over, though: moving onto another clickable item highlights that one.
  driver.drag(view.get(), {5, 590});
  driver.dispatch();
  EXPECT_EQ(view->highlightedItem(), nullptr);
  driver.drag(view.get(), centreOf(button));
  driver.dispatch();
  EXPECT_EQ(view->highlightedItem(), button);
  // The release counts for the item under it, not for the one first pressed. The press began on
  // `leaf`, yet the one click reported is for `button`, and `leaf` is not selected.
  driver.release(view.get(), centreOf(button));
  driver.dispatch();
  settle();
  EXPECT_EQ(view->highlightedItem(), nullptr);
  ASSERT_EQ(delegate->clicks.size(), 1u);
  EXPECT_EQ(delegate->clicks[0].item, button);
  EXPECT_TRUE(delegate->selected.empty());
}

// A selection and a click are reported separately: a click that ends in a new selection goes to
// `selected` and leaves `clicks` empty.
TEST_F(QNSideBarInteractionFixture, AClickOnALeafSelectsItOnce) {
  clickOn(leaf);
  EXPECT_EQ(view->selectedItem(), leaf);
  EXPECT_EQ(delegate->selected, (std::vector<QNSideBarItem::ItemPtr>{leaf}));
  EXPECT_TRUE(delegate->clicks.empty());
  EXPECT_EQ(view->highlightedItem(), nullptr);
}

TEST_F(QNSideBarInteractionFixture, AToggleFlipsAndReportsTheClick) {
  // Point, frame and drawing are taken before the click, since the delegate's record and the
  // redrawn layer are compared with them afterwards.
  const Point at = centreOf(toggle);
  Rect frame;
  view->rectangle(&frame, toggle);
  const auto off = toggle->layer()->contents().asObject<platform::Image>();
  driver.click(view.get(), at);
  settle();
  EXPECT_TRUE(toggle->toggleState());
  // Redrawn in the "on" look.
  EXPECT_NE(toggle->layer()->contents().asObject<platform::Image>(), off);
  ASSERT_EQ(delegate->clicks.size(), 1u);
  EXPECT_EQ(delegate->clicks[0].frame, frame);
  EXPECT_EQ(delegate->clicks[0].position, at);
  // The second click flips the state back, and neither of the two touches the selection.
  clickOn(toggle);
  EXPECT_FALSE(toggle->toggleState());
  EXPECT_TRUE(delegate->selected.empty());
}

TEST_F(QNSideBarInteractionFixture, ExclusiveModeOpensAGroupIntoItsFirstSelectableChild) {
  // No reveal mode is set, so this runs in the view's default one. `other` starts open to show
  // that opening `g` closes it.
  other->setExpanded(true);
  view->reloadData();
  settle();
  clickOn(g);
  EXPECT_TRUE(g->expanded());
  EXPECT_FALSE(other->expanded());
  EXPECT_EQ(view->selectedItem(), secondChild);
  EXPECT_EQ(delegate->selected, (std::vector<QNSideBarItem::ItemPtr>{secondChild}));
  EXPECT_TRUE(delegate->clicks.empty());
  // A click on the open group keeps it open, selects nothing, reports the click.
  clickOn(g);
  EXPECT_TRUE(g->expanded());
  // Still the one selection from the first click; the second added none.
  EXPECT_EQ(delegate->selected.size(), 1u);
  ASSERT_EQ(delegate->clicks.size(), 1u);
  EXPECT_EQ(delegate->clicks[0].item, g);
}

// Opening a group selects a child only while nothing is selected. The first click selects
// `secondChild`, so no click is reported. Closing `g` keeps that selection, although its row is
// now hidden, so opening `other` leaves `otherChild` unselected. Those last two clicks change no
// selection and are therefore both reported.
TEST_F(QNSideBarInteractionFixture, ToggleModeOpensAndClosesAndSelectsOnlyIntoNothing) {
  view->setRevealMode(QNSideBarRevealModeToggle);
  clickOn(g);
  EXPECT_TRUE(g->expanded());
  EXPECT_EQ(view->selectedItem(), secondChild);
  EXPECT_TRUE(delegate->clicks.empty());
  clickOn(g);
  EXPECT_FALSE(g->expanded());
  EXPECT_EQ(delegate->clicks.size(), 1u);
  clickOn(other);
  EXPECT_TRUE(other->expanded());
  EXPECT_TRUE(g->expanded() == false);
  EXPECT_EQ(view->selectedItem(), secondChild);
  EXPECT_EQ(delegate->clicks.size(), 2u);
}

TEST_F(QNSideBarInteractionFixture, AGroupWithOnlyUnselectableChildrenIsNeverTheSelection) {
  auto onlyButtons = group("buttons", {item("b1", 20, QNSideBarItemTypeButton)});
  view->setRootItems(QNSideBarItems{leaf, onlyButtons});
  view->reloadData();
  settle();
  clickOn(onlyButtons);
  EXPECT_TRUE(onlyButtons->expanded());
  EXPECT_EQ(view->selectedItem(), nullptr);
  EXPECT_TRUE(delegate->selected.empty());
  // Opening the group led to no selection, so the click itself is reported.
  EXPECT_EQ(delegate->clicks.size(), 1u);
}

TEST_F(QNSideBarInteractionFixture, ASelectableGroupIsSelectedItself) {
  // Its child `s1` could be selected, but a group of this type takes the selection itself instead
  // of passing it on.
  auto selectable = group("selectable", {item("s1", 20)}, 32, QNSideBarItemTypeSelectableGroup);
  view->setRootItems(QNSideBarItems{leaf, selectable});
  view->reloadData();
  settle();
  clickOn(selectable);
  EXPECT_TRUE(selectable->expanded());
  EXPECT_EQ(delegate->selected, (std::vector<QNSideBarItem::ItemPtr>{selectable}));
  EXPECT_TRUE(delegate->clicks.empty());
}

TEST_F(QNSideBarInteractionFixture, ProgrammaticClosingFollowsTheRevealMode) {
  // With false as the second argument the group just opens and nothing is selected; with true, as
  // at the end of this test, opening goes on to select the first selectable child.
  view->expandItem(g, false);
  settle();
  EXPECT_TRUE(g->expanded());
  EXPECT_EQ(view->selectedItem(), nullptr);
  // With true the default reveal mode has its say and keeps the group open; with false the group
  // closes regardless.
  view->collapseItem(g, true);
  settle();
  EXPECT_TRUE(g->expanded());
  view->collapseItem(g, false);
  settle();
  EXPECT_FALSE(g->expanded());
  view->expandItem(g, true);
  settle();
  EXPECT_EQ(view->selectedItem(), secondChild);
}

TEST_F(QNSideBarInteractionFixture, ToolTipsAndAccessibilityElementsFollowTheShownItems) {
  // One element for each of the six root items; children of closed groups have none.
  ASSERT_EQ(view->accessibilityChildren().size(), 6u);
  EXPECT_EQ(view->toolTipRects().size(), 5u);  // the divider has no title
  auto element = leaf->accessibilityObject();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->accessibilityRole(), platform::kAccessibilityDisclosureTriangleRole);
  EXPECT_EQ(button->accessibilityObject()->accessibilityRole(), platform::kAccessibilityButtonRole);
  // Without a title of its own the divider is described by a general label.
  EXPECT_EQ(divider->accessibilityObject()->accessibilityLabel(), "Item");
  EXPECT_EQ(element->accessibilityParent(), view);
  Rect r;
  view->rectangle(&r, leaf);
  // The view measures from the top, accessibility from the bottom, so the frame is mirrored within
  // the view's height: new y = height - y - row height.
  const double height = view->bounds().size.height;
  EXPECT_EQ(element->accessibilityFrameInParentSpace(),
            makeRect(r.origin.x, height - r.origin.y - r.size.height, r.size.width, r.size.height));
  clickOn(leaf);
  EXPECT_TRUE(element->isAccessibilitySelected());
  // Opening `g` moves the selection to `secondChild`, which clears the mark on the element
  // obtained earlier. The two children shown bring the count from 6 to 8.
  clickOn(g);
  EXPECT_FALSE(element->isAccessibilitySelected());
  EXPECT_EQ(view->accessibilityChildren().size(), 8u);
}

// The tool tips (in no order of their own) and the accessibility children
// a sidebar shows.
std::vector<std::string> describedBy(const QNSideBarView& view) {
  std::vector<std::string> lines;
  for (const auto& tip : view.toolTipRects()) {
    lines.push_back("tip " + tip.text + " " + std::to_string(tip.rect.origin.y) + "+" +
                    std::to_string(tip.rect.size.height));
  }
  // Sorted before the accessibility lines are added, so that only the tips lose their order; a
  // wrong order of the elements still shows as a difference.
  std::sort(lines.begin(), lines.end());
  for (const auto& element : view.accessibilityChildren()) {
    const Rect r = element->accessibilityFrameInParentSpace();
    lines.push_back("ax " + element->accessibilityLabel() + " " + element->accessibilityRole() +
                    " " + std::to_string(r.origin.y) + "+" + std::to_string(r.size.height));
  }
  return lines;
}

// A change touches only the tips and elements of what it moves; whatever
// happened to the others since the last change must show with it all the
// same, as a sidebar that never showed the items describes them.
TEST(QNSideBarAccessibilityTest, AChangeShowsWhatHappenedToTheDescribedItemsSince) {
  struct Case {
    const char* name;
    std::function<void(QNSideBarView& view, const QNSideBarItems& items)> edit;
  };
  const Case cases[] = {
      {"a title edited in place",
       [](QNSideBarView&, const QNSideBarItems& items) { items[2]->setTitle("renamed"); }},
      {"a type edited in place",
       [](QNSideBarView&, const QNSideBarItems& items) {
         items[2]->setType(QNSideBarItemTypeButton);
       }},
      {"new root items",
       [](QNSideBarView& view, const QNSideBarItems& items) {
         view.setRootItems(QNSideBarItems{items[0], items[2], item("new")});
       }},
  };
  for (const auto& c : cases) {
    // Made anew for each case, because the edits change the items themselves and would carry over
    // into the next one.
    const QNSideBarItems items{item("a"), item("b"), item("c"), item("d")};
    SideBarWindow host{100, 600};
    host.view->setRootItems(items);
    host.view->reloadData();
    settle();
    // No reload follows the edit. The badge change queued next is the one thing that can bring the
    // tips and elements up to date. With new root items, that means dropping "b" and "d" and
    // describing "new".
    c.edit(*host.view, items);
    // A badge on the first item: nothing moves.
    host.view->addBadges({QNSideBarBadge::badgeWithTypeIdentifier(kQNSideBarBadgeTypeItemCount, 3)},
                         items[0]);
    settle();
    // Read before the second sidebar is filled, as that one is given the very same item objects.
    const auto applied = describedBy(*host.view);
    SideBarWindow fresh{100, 600};
    fresh.view->setRootItems(host.view->childrenOfItem(nullptr));
    fresh.view->reloadData();
    settle();
    EXPECT_EQ(applied, describedBy(*fresh.view)) << c.name;
  }
}

TEST(QNSideBarAccessibilityTest, FramesAreTurnedUpright) {
  SideBarWindow host{60, 300};
  // Content of 32 + 268: the view stays 300 high.
  host.view->setTrailingMargin(268);
  auto role = group("selectable", {}, 40, QNSideBarItemTypeSelectableGroup);
  // Wider than high, so that width and height taken for each other would show. Centred across a
  // bar 60 wide, the item starts at (60 - 40) / 2 = 10; at the top of a view 300 high, its upright
  // y is 300 - 0 - 32 = 268.
  role->setSize({40, 32});
  host.view->setRootItems(QNSideBarItems{role});
  host.view->reloadData();
  settle();
  auto element = role->accessibilityObject();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->accessibilityFrameInParentSpace(), makeRect(10, 268, 40, 32));
  EXPECT_EQ(element->accessibilityRole(), platform::kAccessibilityRadioButtonRole);
}

// ----- Groups -----

TEST(QNSideBarGroupTest, SelectingInOneMemberClearsTheOthers) {
  auto groupView = QNSideBarGroupView::initWithFrame(makeRect(0, 0, 60, 400));
  auto window = platform::Window::make(makeRect(100, 100, 100, 500));
  window->makeKeyAndOrderFront();
  window->contentView()->addSubview(groupView);
  auto top = groupView->topView(), bottom = groupView->bottomView();
  ASSERT_EQ(groupView->group()->views(), (QNSideBarGroup::Views{top, bottom}));
  EXPECT_EQ(top->group(), groupView->group());
  auto child = item("child", 20);
  auto topGroup = group("top group", {child});
  auto bottomLeaf = item("bottom leaf");
  top->setRootItems(QNSideBarItems{topGroup});
  bottom->setRootItems(QNSideBarItems{bottomLeaf});
  top->reloadData();
  bottom->reloadData();
  // Opens the group and selects `child`, so that the top member has both a selection and an open
  // group to lose.
  top->expandItem(topGroup, true);
  settle();
  ASSERT_EQ(top->selectedItem(), child);
  // Selecting in one member clears the other's selection and also closes the group that was open
  // around it. Notifications must not be left muted afterwards.
  bottom->eventSelectItem(bottomLeaf);
  settle();
  EXPECT_EQ(top->selectedItem(), nullptr);
  EXPECT_FALSE(topGroup->expanded());
  EXPECT_EQ(bottom->selectedItem(), bottomLeaf);
  EXPECT_FALSE(groupView->group()->muteChangeNotifications());
  // The same in the other direction, starting from a top group that the previous step closed.
  top->eventSelectItem(topGroup);
  settle();
  EXPECT_EQ(bottom->selectedItem(), nullptr);
}

TEST(QNSideBarGroupTest, ALoneMemberAndNoneChangeNothing) {
  auto groupOfOne = QNSideBarGroup::init();
  auto view = QNSideBarView::initWithFrame(makeRect(0, 0, 60, 200));
  // Adding or removing null is ignored, so one view is counted below.
  groupOfOne->addView(nullptr);
  groupOfOne->addView(view);
  groupOfOne->removeView(nullptr);
  EXPECT_EQ(groupOfOne->views().size(), 1u);
  auto leaf = item("leaf");
  view->setRootItems(QNSideBarItems{leaf});
  // The view has no window, was never reloaded, and nothing is settled here: the selection must
  // apply at once and leave no change in the queue.
  view->eventSelectItem(leaf);
  EXPECT_EQ(view->selectedItem(), leaf);
  EXPECT_EQ(view->changesQueueCount(), 0u);
  // Leaving must undo both sides of the link, the view's pointer to its group and the group's
  // list.
  groupOfOne->removeView(view);
  EXPECT_EQ(view->group(), nullptr);
  EXPECT_TRUE(groupOfOne->views().empty());
}

TEST(QNSideBarGroupViewTest, TheScrollingPartIsAtLeastTheThicknessLong) {
  auto groupView = QNSideBarGroupView::initWithFrame(makeRect(0, 0, 60, 400));
  EXPECT_EQ(groupView->topView()->leadingMargin(), -3);
  EXPECT_EQ(groupView->topScrollView()->documentView(), groupView->topView());
  EXPECT_EQ(groupView->bottomView()->superview(), groupView.get());
  EXPECT_FALSE(groupView->topScrollView()->hasVerticalScroller());
  groupView->updateConstraints();
  const auto& constraints = groupView->allConstraints();
  ASSERT_FALSE(constraints.empty());
  // Guards the loop: without a matching constraint the check inside it would never run, and the
  // test would pass without having tested the minimum.
  bool found = false;
  for (const auto& constraint : constraints) {
    if (constraint->firstAttribute() == platform::LayoutAttribute::Height &&
        constraint->relation() == platform::LayoutRelation::GreaterThanOrEqual) {
      EXPECT_EQ(constraint->constant(), 67);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Copied before the second update, which must replace or keep the arrangement and not add
  // another set of constraints to it.
  const auto count = constraints.size();
  groupView->updateConstraints();
  EXPECT_EQ(groupView->allConstraints().size(), count);
  groupView->layoutSubtreeIfNeeded();
  EXPECT_GE(groupView->topScrollView()->frame().size.height, 67);
  // Together the two parts fill the view's 400 exactly, with no gap or overlap in their heights.
  EXPECT_EQ(groupView->topScrollView()->frame().size.height +
                groupView->bottomView()->frame().size.height,
            400);
  auto horizontal = QNSideBarGroupView::initWithOrientation(QNSideBarOrientationHorizontal);
  EXPECT_EQ(horizontal->bottomView()->orientation(), QNSideBarOrientationHorizontal);
}

}  // namespace
}  // namespace qn_sidebar_test
