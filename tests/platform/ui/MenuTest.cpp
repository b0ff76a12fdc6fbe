/*
 * These tests build menus in memory and check how items are held, enabled and chosen. Updating a
 * menu asks, for each item, whether something answers its action: the item's own target if it has
 * one, otherwise the responder chain, which here ends in a recording delegate and the application.
 * Choosing an item validates it first and only then sends the action, so the delegate's and
 * target's call lists show what really got through. The application and its delegate are set anew
 * before each test, and the record of opened menus is shared by the whole class of menus.
 */
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/core/Messaging.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace platform::testing {
namespace {

class MenuTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    app = Application::sharedApplication();
    delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
  }

  std::shared_ptr<Application> app;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(MenuTest, ItemsKeepOrderAndMoveBetweenMenus) {
  auto menu = std::make_shared<Menu>("");
  auto first = menu->addItemWithTitle("First", "about", "a");
  menu->addItem(MenuItem::separatorItem());
  auto last = menu->addItemWithTitle("Last", "", "");
  auto middle = std::make_shared<MenuItem>("Middle");
  // Inserting at 1 pushes the separator to 2 and "Last" to 3, which the index checks below rely
  // on.
  menu->insertItem(middle, 1);
  ASSERT_EQ(menu->numberOfItems(), 4u);
  EXPECT_EQ(menu->itemAtIndex(1), middle);
  EXPECT_TRUE(menu->itemAtIndex(2)->isSeparatorItem());
  EXPECT_EQ(menu->indexOfItem(last), 3);
  EXPECT_EQ(menu->itemAtIndex(4), nullptr);
  EXPECT_EQ(first->keyEquivalent(), "a");
  EXPECT_EQ(first->menu(), menu);
  menu->addItem(first);  // already there: not added twice
  EXPECT_EQ(menu->numberOfItems(), 4u);

  auto other = std::make_shared<Menu>("Other");
  other->addItem(first);
  EXPECT_EQ(menu->indexOfItem(first), -1);
  EXPECT_EQ(first->menu(), other);

  // With "First" gone to the other menu, index 0 is now "Middle", so that is the item that loses
  // its menu.
  menu->removeItemAtIndex(0);
  EXPECT_EQ(middle->menu(), nullptr);
  EXPECT_EQ(menu->itemWithTitle("Last"), last);
  last->setTag(7);
  EXPECT_EQ(menu->itemWithTag(7), last);
  menu->removeAllItems();
  EXPECT_EQ(menu->numberOfItems(), 0u);
  EXPECT_EQ(last->menu(), nullptr);
}

TEST_F(MenuTest, SubmenuKnowsItsSupermenu) {
  auto menu = std::make_shared<Menu>("Main");
  auto item = std::make_shared<MenuItem>("More");
  auto submenu = std::make_shared<Menu>("More");
  item->setSubmenu(submenu);
  // The submenu finds its supermenu through the item that carries it, so there is none until that
  // item is in a menu.
  EXPECT_EQ(submenu->supermenu(), nullptr);
  menu->addItem(item);
  EXPECT_EQ(submenu->supermenu(), menu);
  menu->update();
  // The item has no action, which would otherwise disable it on update; its submenu keeps it
  // enabled.
  EXPECT_TRUE(item->isEnabled());
  menu->removeItem(item);
  EXPECT_EQ(submenu->supermenu(), nullptr);
}

TEST_F(MenuTest, ItemChangedIsAnnouncedWithTheItemsIndex) {
  auto menu = std::make_shared<Menu>("Main");
  menu->addItemWithTitle("First", "", "");
  auto second = menu->addItemWithTitle("Second", "", "");
  std::vector<Notification> heard;
  auto token = NotificationCenter::defaultCenter().addObserver(
      kMenuDidChangeItemNotification, nullptr, [&](const Notification& n) { heard.push_back(n); });
  menu->itemChanged(second);
  menu->itemChanged(std::make_shared<MenuItem>("Elsewhere"));  // not in this menu: nothing
  // The observer captures the local vector by reference, so it is removed before the ASSERT, which
  // could leave the test early and let the callback outlive the vector.
  NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].object, menu);
  EXPECT_EQ(heard[0].userInfo[kMenuItemIndexKey], Value(1));
}

TEST_F(MenuTest, ValidationFollowsTheResponderChain) {
  auto target = std::make_shared<ValidatingTarget>();
  auto menu = std::make_shared<Menu>("");
  // One row per way an item can be judged. A null target means the responder chain is asked, and
  // the tag is what the validating target decides on: 1 is accepted, 0 refused.
  struct Case {
    const char* title;
    std::string action;
    std::shared_ptr<Object> target;
    std::int64_t tag;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"delegate answers", "about", nullptr, 0, true},
      {"application answers", "terminate", nullptr, 0, true},
      {"nobody answers", "visitWebsite", nullptr, 0, false},
      {"no action", "", nullptr, 0, false},
      {"target validates yes", "about", target, 1, true},
      {"target validates no", "about", target, 0, false},
      {"target does not answer", "openPreferences", target, 1, false},
  };
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const Case& c : cases) {
    auto item = menu->addItemWithTitle(c.title, c.action, "");
    item->setTarget(c.target);
    item->setTag(c.tag);
    // Each item starts in the opposite state, so a row passes only if the update really changed
    // it.
    item->setEnabled(!c.enabled);
    items.push_back(item);
  }
  auto separator = MenuItem::separatorItem();
  menu->addItem(separator);
  menu->update();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(items[i]->isEnabled(), cases[i].enabled) << cases[i].title;
  }
  EXPECT_FALSE(separator->isEnabled());

  // Without automatic enabling, the states set by hand stay.
  menu->setAutoenablesItems(false);
  // This is the "nobody answers" item, which the update above disabled and would disable again if
  // automatic enabling were still on.
  items[2]->setEnabled(true);
  menu->update();
  EXPECT_TRUE(items[2]->isEnabled());
}

TEST_F(MenuTest, ChoosingValidatesThenSends) {
  auto target = std::make_shared<ValidatingTarget>();
  auto menu = std::make_shared<Menu>("");
  auto about = menu->addItemWithTitle("About", "about", "");
  auto refused = menu->addItemWithTitle("Refused", "about", "");
  refused->setTarget(target);  // tag 0: the target says no
  auto quit = menu->addItemWithTitle("Quit", "terminate", "q");

  EXPECT_TRUE(menu->chooseItem(about));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"about"}));
  EXPECT_EQ(delegate->senders.back(), about);

  EXPECT_FALSE(menu->chooseItemAtIndex(1));
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(target->calls.empty());
  for (const auto& call : target->calls) EXPECT_EQ(call, "validateMenuItem");  // never "about"

  EXPECT_FALSE(app->isTerminated());
  EXPECT_TRUE(menu->chooseItemAtIndex(2));
  EXPECT_TRUE(app->isTerminated());

  // Not in this menu, or past the end.
  auto stray = std::make_shared<MenuItem>("Stray", "about");
  EXPECT_FALSE(menu->chooseItem(stray));
  EXPECT_FALSE(menu->chooseItemAtIndex(9));
  // The stray item's action is one the delegate answers, so a count still at 1 proves it was never
  // sent.
  EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(MenuTest, TargetIsNotRetainedAndFallsBackToTheChain) {
  auto menu = std::make_shared<Menu>("");
  auto item = menu->addItemWithTitle("About", "about", "");
  auto target = std::make_shared<ValidatingTarget>();
  item->setTarget(target);
  // This drops the last strong reference. The item then reports no target, and the choice goes to
  // the delegate through the chain instead of failing.
  target.reset();
  EXPECT_EQ(item->target(), nullptr);
  EXPECT_TRUE(menu->chooseItem(item));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"about"}));
}

TEST_F(MenuTest, ItemTakesTargetAndActionByName) {
  auto item = std::make_shared<MenuItem>("Item");
  auto target = std::make_shared<ValidatingTarget>();
  ASSERT_TRUE(respondsToSelector(*item, "setTarget"));
  ASSERT_TRUE(respondsToSelector(*item, "setAction"));
  sendMessage(*item, "setTarget", {Value(target)});
  sendMessage(*item, "setAction", {Value("about")});
  EXPECT_EQ(item->target(), target);
  EXPECT_EQ(item->action(), "about");
}

TEST_F(MenuTest, OpeningValidatesAndIsRecorded) {
  auto menu = std::make_shared<Menu>("");
  auto item = menu->addItemWithTitle("Website", "visitWebsite", "");
  menu->open();
  // No update is called here: opening the menu validates by itself, and nobody answers this
  // action.
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(Menu::openedMenusForTesting(), (std::vector<std::shared_ptr<Menu>>{menu}));
  Menu::resetForTesting();
  EXPECT_TRUE(Menu::openedMenusForTesting().empty());
}

}  // namespace
}  // namespace platform::testing
