/*
 * Checks the item in the status bar, its menu, and the way a chosen command finds its receiver.
 * The engine puts up one item with the logo and a menu; the other tests build the menu on its own,
 * without an engine. Commands carry an action name but no target, so updating the menu enables
 * those that the application or its delegate answers, and choosing one sends it there. A small
 * delegate records the names it receives, in order.
 */
#include "app/engine/TarnwellStatusItem.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "platform/core/ClassBuilder.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/StatusBar.h"

namespace tarnwell::testing {
namespace {

// Stands in for the application delegate: answers the five menu actions.
class MenuActionsDelegate : public platform::Object, public platform::ApplicationDelegate {
 public:
  // Registers the class with its five methods when the first instance is made; the static keeps
  // later instances from registering the same name again. Each handler appends its action name to
  // the instance it is called on. Capturing the pointer by value is enough, as it points to a
  // string literal that lives as long as the program.
  MenuActionsDelegate() {
    static const auto cls = [] {
      platform::ClassBuilder<MenuActionsDelegate> builder("TarnwellTestMenuActionsDelegate",
                                                          platform::Class::root());
      for (const char* action :
           {"about", "checkForUpdates", "guidedTour", "visitWebsite", "openPreferences"})
        builder.method(action, "v@:@",
                       [action](MenuActionsDelegate& self, const std::vector<platform::Value>&) {
                         self.actions.push_back(action);
                         return platform::Value();
                       });
      return builder.commit();
    }();
    (void)cls;
  }
  // Names in the order received, so a test can compare both which commands arrived and their
  // sequence.
  std::vector<std::string> actions;
};

using TarnwellStatusItemTest = EngineTest;

TEST_F(TarnwellStatusItemTest, TheEngineShowsTheLogoWithItsMenu) {
  makeEngine();
  const auto items = platform::StatusBar::systemStatusBar()->statusItems();
  // Must stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items[0];
  EXPECT_EQ(item, engine->statusItem()->statusItem());
  EXPECT_EQ(item->length(), 20.0);
  ASSERT_TRUE(item->image());
  EXPECT_EQ(item->image()->name(), "TarnwellTitleBarLogo");
  ASSERT_TRUE(item->alternateImage());
  EXPECT_EQ(item->alternateImage()->name(), "TarnwellTitleBarLogoSelected");
  EXPECT_TRUE(item->highlightMode());
  EXPECT_EQ(item->menu(), engine->statusItem()->statusMenu());
}

TEST_F(TarnwellStatusItemTest, TheMenuHoldsTheSixCommandsWithSeparatorsInOrder) {
  const auto menu = TarnwellStatusItem::init()->statusMenu();
  // Flattens the menu to one string per entry, "-" for a separator and "title=action" otherwise,
  // so a single comparison covers texts, actions, order and separators.
  std::vector<std::string> entries;
  for (const auto& item : menu->items())
    entries.push_back(item->isSeparatorItem() ? "-" : item->title() + "=" + item->action());
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "About ..=about", "-", "Check for updates ..=checkForUpdates", "-",
                         "Guided Tour ..=guidedTour", "Visit website ..=visitWebsite", "-",
                         "Preferences ..=openPreferences", "-", "Quit=terminate"}));
  for (const auto& item : menu->items()) {
    // An empty target is what lets the application or its delegate receive the command.
    EXPECT_FALSE(item->target());
    EXPECT_EQ(item->keyEquivalent(), "");
  }
  EXPECT_EQ(menu->title(), "");
}

TEST_F(TarnwellStatusItemTest, CommandsReachTheDelegateAndQuitReachesTheApplication) {
  auto delegate = std::make_shared<MenuActionsDelegate>();
  auto application = platform::Application::sharedApplication();
  application->setDelegate(delegate);
  const auto menu = TarnwellStatusItem::init()->statusMenu();
  // Enabling is worked out on update, so the delegate has to be set first.
  menu->update();
  for (const auto& item : menu->items())
    EXPECT_EQ(item->isEnabled(), !item->isSeparatorItem()) << item->title();
  for (const char* title :
       {"About ..", "Check for updates ..", "Guided Tour ..", "Visit website ..", "Preferences .."})
    EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle(title))) << title;
  EXPECT_EQ(delegate->actions, (std::vector<std::string>{"about", "checkForUpdates", "guidedTour",
                                                         "visitWebsite", "openPreferences"}));
  // Quit is chosen last, so this shows that none of the five commands before it ended the
  // application.
  EXPECT_FALSE(application->isTerminated());
  EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle("Quit")));
  EXPECT_TRUE(application->isTerminated());
}

TEST_F(TarnwellStatusItemTest, WithoutADelegateTheCommandsAreDisabled) {
  const auto menu = TarnwellStatusItem::init()->statusMenu();
  menu->update();
  EXPECT_FALSE(menu->itemWithTitle("About ..")->isEnabled());
  // Quit stays enabled because the application itself answers it and needs no delegate.
  EXPECT_TRUE(menu->itemWithTitle("Quit")->isEnabled());
}

}  // namespace
}  // namespace tarnwell::testing
