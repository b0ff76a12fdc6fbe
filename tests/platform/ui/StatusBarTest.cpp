/*
 * Exercises the shared system status bar from item creation to mouse clicks. A bar hands out items
 * of a given length, each item owns a button, and the buttons are laid out in one window that
 * exists only once an item does. Appearance is set on the item and read back there or from its
 * button, while clicks enter either through the item, which opens its menu, or as driven events,
 * which make the button's cell send an action to its target. Because the bar is one shared object,
 * the exact lists and positions checked here need it to start out empty.
 */
#include "platform/ui/StatusBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UITestSupport.h"
#include "platform/core/Messaging.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Application.h"

namespace platform::testing {
namespace {

using StatusBarTest = UITest;

TEST_F(StatusBarTest, KeepsItemsInOrderAndRemovesThem) {
  auto bar = StatusBar::systemStatusBar();
  EXPECT_EQ(StatusBar::systemStatusBar(), bar);
  auto variable = bar->statusItemWithLength(kVariableStatusItemLength);
  auto square = bar->statusItemWithLength(kSquareStatusItemLength);
  auto fixed = bar->statusItemWithLength(20.0);
  EXPECT_EQ(bar->statusItems(),
            (std::vector<std::shared_ptr<StatusItem>>{variable, square, fixed}));
  // The length reads back as the constant that was passed in, not as the width in points it
  // resolves to during layout.
  EXPECT_EQ(variable->length(), kVariableStatusItemLength);
  EXPECT_EQ(fixed->length(), 20.0);
  EXPECT_EQ(fixed->statusBar(), bar);

  std::weak_ptr<StatusItem> gone = square;
  bar->removeStatusItem(square);
  // The test's own pointer has to go first, or the weak pointer would stay alive whatever the bar
  // did.
  square.reset();
  EXPECT_TRUE(gone.expired());  // the bar held the only reference
  EXPECT_EQ(bar->statusItems(), (std::vector<std::shared_ptr<StatusItem>>{variable, fixed}));

  StatusBar::resetForTesting();
  EXPECT_TRUE(StatusBar::systemStatusBar()->statusItems().empty());
}

TEST_F(StatusBarTest, ItemProperties) {
  auto item = StatusBar::systemStatusBar()->statusItemWithLength(20.0);
  EXPECT_EQ(item->image(), nullptr);
  EXPECT_FALSE(item->highlightMode());
  auto image = std::make_shared<Image>("logo", Size{20, 18}, std::nullopt);
  auto selected = std::make_shared<Image>("logoSelected", Size{20, 18}, std::nullopt);
  item->setImage(image);
  item->setAlternateImage(selected);
  item->setHighlightMode(true);
  item->setTitle("T");
  // Replaces the 20 points given at creation, so an item's length is not fixed once it is made.
  item->setLength(kSquareStatusItemLength);
  EXPECT_EQ(item->image(), image);
  EXPECT_EQ(item->alternateImage(), selected);
  EXPECT_TRUE(item->highlightMode());
  EXPECT_EQ(item->title(), "T");
  EXPECT_EQ(item->length(), kSquareStatusItemLength);
}

TEST_F(StatusBarTest, ButtonHighlightCanBeForced) {
  auto item = StatusBar::systemStatusBar()->statusItemWithLength(20.0);
  const auto& button = item->button();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isHighlighted());
  button->highlight(true);
  EXPECT_TRUE(button->isHighlighted());
  // The same state must be visible to a message sent by name as to the direct call.
  EXPECT_TRUE(sendMessage(*button, "isHighlighted").boolValue());
  button->highlight(false);
  EXPECT_FALSE(sendMessage(*button, "isHighlighted").boolValue());
}

TEST_F(StatusBarTest, ClickOpensTheMenu) {
  auto item = StatusBar::systemStatusBar()->statusItemWithLength(20.0);
  // Without a menu a click reports false and opens nothing.
  EXPECT_FALSE(item->click());
  EXPECT_TRUE(Menu::openedMenusForTesting().empty());
  auto menu = std::make_shared<Menu>("");
  item->setMenu(menu);
  item->setHighlightMode(true);
  EXPECT_TRUE(item->click());
  EXPECT_EQ(Menu::openedMenusForTesting(), (std::vector<std::shared_ptr<Menu>>{menu}));
  // Even with highlight mode on, the button is no longer highlighted once click() has returned.
  EXPECT_FALSE(item->button()->isHighlighted());
}

TEST_F(StatusBarTest, ButtonsSitInTheBarsStripFromTheRightEdge) {
  auto bar = StatusBar::systemStatusBar();
  EXPECT_EQ(bar->window(), nullptr);
  auto first = bar->statusItemWithLength(kVariableStatusItemLength);
  auto second = bar->statusItemWithLength(kSquareStatusItemLength);
  auto third = bar->statusItemWithLength(30.0);
  ASSERT_NE(bar->window(), nullptr);
  EXPECT_EQ(bar->window()->frame(), makeRect(0, 878, 1440, 22));
  EXPECT_EQ(bar->window()->level(), kStatusWindowLevel);
  EXPECT_FALSE(bar->window()->canBecomeKeyWindow());
  // Variable without an image: as wide as square.
  EXPECT_EQ(first->button()->frame(), makeRect(1410, 0, 22, 22));
  // Positions run leftwards with 8 points at the right edge and between buttons: 1440 - 8 - 22 =
  // 1410, then 1410 - 8 - 22 = 1380, then 1380 - 8 - 30 = 1342.
  EXPECT_EQ(second->button()->frame(), makeRect(1380, 0, 22, 22));
  EXPECT_EQ(third->button()->frame(), makeRect(1342, 0, 30, 22));
  // A wider image widens its item and moves the ones to its left.
  first->setImage(std::make_shared<Image>("wide", Size{40, 16}, std::nullopt));
  // The 40 point image gets 8 points of padding, giving 48, and the right edge stays at 1432, so x
  // is 1384. The second button moves to 1354 and the third to 1354 - 8 - 30 = 1316.
  EXPECT_EQ(first->button()->frame(), makeRect(1384, 0, 48, 22));
  EXPECT_EQ(third->button()->frame(), makeRect(1316, 0, 30, 22));
  bar->removeStatusItem(first);
  // The test still holds the item, so its button lives on but must have left the strip.
  EXPECT_EQ(first->button()->superview(), nullptr);
  EXPECT_EQ(second->button()->frame(), makeRect(1410, 0, 22, 22));
}

TEST_F(StatusBarTest, ButtonSendsItsActionOnTheEventsOfItsMask) {
  Application::sharedApplication();
  auto bar = StatusBar::systemStatusBar();
  auto item = bar->statusItemWithLength(20.0);
  const auto& button = item->button();
  auto target = std::make_shared<ActionTarget>();
  button->setTarget(target);
  button->setAction("takeAction");
  // The driver needs the bar's window, so an item has to be created before this line.
  EventDriver driver(bar->window());
  struct Case {
    UIEventMask mask;
    std::size_t sentPerClick;  // left press and release
    std::size_t sentPerRightClick;
  };
  const Case cases[] = {
      {uiEventMaskFromType(kUIEventTypeLeftMouseUp), 1, 0},  // the default
      {uiEventMaskFromType(kUIEventTypeLeftMouseDown), 1, 0},
      {30, 2, 2},  // both buttons, down and up
  };
  for (const auto& c : cases) {
    // Each call replaces the previous mask: if masks added up, the second case would send on both
    // press and release and count 2 instead of 1.
    button->cell()->sendActionOn(c.mask);
    target->sent.clear();
    driver.click(button.get(), {5, 5});
    EXPECT_EQ(target->sent.size(), c.sentPerClick) << c.mask;
    target->sent.clear();
    driver.rightPress(button.get(), {5, 5});
    driver.rightRelease(button.get(), {5, 5});
    driver.dispatch();
    EXPECT_EQ(target->sent.size(), c.sentPerRightClick) << c.mask;
  }
  // The bar's strip does not take the key state from the key window.
  EXPECT_FALSE(bar->window()->isKeyWindow());
  // A disabled button sends nothing.
  button->setEnabled(false);
  // The mask is still 30 from the last case, so an enabled button would send twice here.
  target->sent.clear();
  driver.click(button.get(), {5, 5});
  EXPECT_TRUE(target->sent.empty());
}

TEST_F(StatusBarTest, HighlightIsReadThroughTheCellsMethodTable) {
  auto item = StatusBar::systemStatusBar()->statusItemWithLength(20.0);
  auto cls = Class::named("NSStatusBarButtonCell");
  ASSERT_NE(cls, nullptr);
  // The cell's runtime class must be the one registered under this name, since the message below
  // is looked up through it.
  EXPECT_EQ(Class::of(*item->button()->cell()), cls);
  item->button()->highlight(true);
  EXPECT_TRUE(sendMessage(*item->button()->cell(), "isHighlighted").boolValue());
  EXPECT_TRUE(item->button()->isHighlighted());
}

}  // namespace
}  // namespace platform::testing
