// The update preferences popover over a real update controller: the rows
// and their check boxes, editing the subscriptions (order kept, no
// duplicates, an empty list), clicks through the shown popover, the
// automatic-check box, a missing nib, and the object's life along its
// popover's.
#include <gtest/gtest.h>

#include "QNKit/Catalog/QNCatalogUpdateControllerPrefs.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace update_prefs_test {

using platform::makeRect;
using platform::Value;
using updatetest::UpdateControllerTest;

// Lists the category keys in the controller's order, which is also the order of the table's rows,
// so all[row] is the key behind a row.
std::vector<std::string> allCategories() {
  std::vector<std::string> all;
  for (const Value& record : QNCatalogUpdateController::messageCategories()) {
    all.push_back(record[kQNCatalogMessageCategoryKey].asString());
  }
  return all;
}

// Sets up a controller and a window with a button to anchor the popover, and closes what a test
// left open. The data source is asked directly through choice() and setChoice(), or by real
// clicks.
class UpdatePrefsTest : public UpdateControllerTest {
 protected:
  void SetUp() override {
    UpdateControllerTest::SetUp();
    // Stored before the controller is made, so that it starts with background downloads off.
    defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
    makeController();
    window = platform::Window::make(makeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    button = std::make_shared<platform::Button>(makeRect(20, 20, 90, 24), "Settings..");
    window->contentView()->addSubview(button);
  }
  void TearDown() override {
    // The popover may be null here, when a test let go of it or none could be made. Closing comes
    // before the run loop is pumped, because the prefs object is released only after the current
    // event, and that should happen while the controller still exists.
    if (popover) popover->close();
    popover.reset();
    platform::testing::runMainUntilIdle();
    UpdateControllerTest::TearDown();
  }
  // A new popover for the controller, shown by the button, and its prefs
  // object. (A popover never shown would keep its object: it is let go when
  // the popover closes.)
  std::shared_ptr<QNCatalogUpdateControllerPrefs> openPrefs() {
    // Replaces the fixture's reference, so a test that opens the preferences twice closes the
    // first popover itself. Without the interface this stays null, and TearDown has nothing to
    // close.
    popover = QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(controller_);
    if (!popover) return nullptr;
    popover->showRelativeToRect(button->bounds(), button, platform::RectEdge::MaxY);
    // The prefs object is reached through the popover's view controller, so a returned pointer
    // also shows that the two are connected.
    return std::dynamic_pointer_cast<QNCatalogUpdateControllerPrefs>(
        popover->contentViewController()->representedObject());
  }
  // Asks for the check box value as the table would; a row outside the table gives none rather
  // than false.
  Value choice(QNCatalogUpdateControllerPrefs& prefs, std::int64_t row) {
    return prefs.tableViewObjectValueForTableColumnRow(*prefs.categoriesTable(),
                                                       prefs.categoriesChoiceColumn().get(), row);
  }
  void setChoice(QNCatalogUpdateControllerPrefs& prefs, std::int64_t row, bool on) {
    prefs.tableViewSetObjectValueForTableColumnRow(*prefs.categoriesTable(), Value(on),
                                                   prefs.categoriesChoiceColumn().get(), row);
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::Button> button;
  std::shared_ptr<platform::Popover> popover;
};

TEST_F(UpdatePrefsTest, EachCategoryIsARowCheckedWhenSubscribed) {
  const auto all = allCategories();
  // Subscribed as 3, then 1: the rows still follow the category order, so rows 1 and 3 are checked
  // whatever the order of subscribing.
  controller_->setSubscribedMessageCategories({all[3], all[1]});
  auto prefs = openPrefs();
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->updateController(), controller_);
  EXPECT_EQ(popover->behavior(), platform::PopoverBehavior::Transient);
  EXPECT_EQ(prefs->popover(), popover);  // made once
  auto& table = *prefs->categoriesTable();
  ASSERT_EQ(prefs->numberOfRowsInTableView(table), 4);
  EXPECT_EQ(table.numberOfRows(), 4);
  const auto categories = QNCatalogUpdateController::messageCategories();
  for (std::int64_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(prefs->tableViewObjectValueForTableColumnRow(
                  table, prefs->categoriesNameColumn().get(), row),
              categories[static_cast<std::size_t>(row)][kQNCatalogMessageLocalizedNameKey]);
    EXPECT_EQ(choice(*prefs, row), Value(row == 1 || row == 3));
  }
  platform::TableColumn other("other");
  // The four rows are 0 to 3, so -1 and 4 are the nearest values outside on either side.
  for (std::int64_t row : {-1, 4}) EXPECT_TRUE(choice(*prefs, row).isNone()) << row;
  EXPECT_TRUE(prefs->tableViewObjectValueForTableColumnRow(table, &other, 0).isNone());
}

TEST_F(UpdatePrefsTest, EditingKeepsTheOrderOfSubscribingAndAddsNoDuplicate) {
  const auto all = allCategories();
  auto prefs = openPrefs();
  ASSERT_TRUE(prefs);
  for (std::int64_t row = 0; row < 4; ++row) setChoice(*prefs, row, false);
  EXPECT_TRUE(controller_->subscribedMessageCategories().empty());
  // An empty array is stored, not a missing value: unsubscribing from everything is a setting of
  // its own and must not bring back the initial subscriptions.
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey),
            Value(platform::Array()));

  // Rows 2, 0 and 2 again give the list 2, 0: the repeated one is neither added nor moved to the
  // end.
  setChoice(*prefs, 2, true);
  setChoice(*prefs, 0, true);
  setChoice(*prefs, 2, true);  // already subscribed
  EXPECT_EQ(controller_->subscribedMessageCategories(), (std::vector<std::string>{all[2], all[0]}));
  setChoice(*prefs, 2, false);
  EXPECT_EQ(controller_->subscribedMessageCategories(), (std::vector<std::string>{all[0]}));

  // Another column, or a row outside the table, edits nothing.
  prefs->tableViewSetObjectValueForTableColumnRow(*prefs->categoriesTable(), Value(true),
                                                  prefs->categoriesNameColumn().get(), 1);
  // The list still holds only the first category afterwards, so neither row was clamped to a valid
  // one.
  setChoice(*prefs, -1, true);
  setChoice(*prefs, 4, true);
  EXPECT_EQ(controller_->subscribedMessageCategories(), (std::vector<std::string>{all[0]}));
}

TEST_F(UpdatePrefsTest, ClicksOnTheShownCheckBoxesChangeTheSubscriptions) {
  const auto all = allCategories();
  auto prefs = openPrefs();
  ASSERT_TRUE(prefs);
  ASSERT_TRUE(popover->isShown());
  auto table = prefs->categoriesTable();
  platform::testing::EventDriver driver(popover->popoverWindow());
  // Column 0 holds the check boxes, and row 1 is the second category.
  const auto cell = table->frameOfCellAtColumnRow(0, 1);
  // All four categories are subscribed at the start, so the first click takes the second one out
  // and leaves 0, 2, 3.
  driver.click(table.get(), {platform::midX(cell), platform::midY(cell)});
  EXPECT_EQ(controller_->subscribedMessageCategories(),
            (std::vector<std::string>{all[0], all[2], all[3]}));
  // Checking it again appends it, giving 0, 2, 3, 1: the list keeps the order of subscribing, not
  // that of the rows.
  driver.click(table.get(), {platform::midX(cell), platform::midY(cell)});
  EXPECT_EQ(controller_->subscribedMessageCategories(),
            (std::vector<std::string>{all[0], all[2], all[3], all[1]}));
}

TEST_F(UpdatePrefsTest, TheCheckBoxesShowTheStoredSubscriptionsEachTimeItOpens) {
  const auto all = allCategories();
  auto first = openPrefs();
  ASSERT_TRUE(first);
  EXPECT_EQ(choice(*first, 0), Value(true));
  popover->close();
  // Changed while no popover is open, so only reading the controller anew can give the second one
  // the right boxes.
  controller_->setSubscribedMessageCategories({all[1]});
  auto second = openPrefs();
  ASSERT_TRUE(second);
  // The first object is still held here, so its address cannot have been reused and the comparison
  // is reliable.
  EXPECT_NE(second, first);
  EXPECT_EQ(choice(*second, 0), Value(false));
  EXPECT_EQ(choice(*second, 1), Value(true));
}

TEST_F(UpdatePrefsTest, TheObjectLivesWhileItsPopoverIsShown) {
  // The shared pointer returned by openPrefs() is a temporary and ends with this statement,
  // leaving only the popover's side to keep the object.
  std::weak_ptr<QNCatalogUpdateControllerPrefs> weak = openPrefs();
  ASSERT_FALSE(weak.expired());
  std::weak_ptr<platform::Popover> weakPopover = popover;
  // With the fixture's reference gone, being shown is what keeps the popover, and with it the
  // prefs object, alive.
  popover.reset();
  platform::testing::runMainUntilIdle();
  ASSERT_FALSE(weak.expired());
  // A press outside the transient popover closes it; the object goes after
  // the current event.
  platform::testing::EventDriver(window).click(nullptr, {300, 250});
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(weakPopover.expired());
  EXPECT_TRUE(weak.expired());
}

TEST_F(UpdatePrefsTest, TheAutomaticCheckBoxKeepsItsSettingInTheDefaults) {
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey);
  // The controller follows a change in the defaults through the run loop, so its setting is read
  // only after pumping.
  platform::testing::runMainUntilIdle();
  EXPECT_FALSE(controller_->autoCheckForUpdates());
  auto prefs = openPrefs();
  ASSERT_TRUE(prefs);
  ASSERT_TRUE(prefs->autoCheckButton());
  EXPECT_EQ(prefs->autoCheckButton()->state(), platform::kControlStateValueOff);
  auto box = prefs->autoCheckButton();
  platform::testing::EventDriver driver(popover->popoverWindow());
  // The click is followed through both ways: the box writes the default, and the controller picks
  // it up from there.
  driver.click(box.get(), {5, 9});
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(defaults().boolForKey(kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey));
  EXPECT_TRUE(controller_->autoCheckForUpdates());
  driver.click(box.get(), {5, 9});
  platform::testing::runMainUntilIdle();
  EXPECT_FALSE(defaults().boolForKey(kQNCatalogUpdateControllerPrefsAutocheckForUpdatesKey));
  EXPECT_FALSE(controller_->autoCheckForUpdates());
  popover->close();
  // A new popover must show the stored setting, which the second click left off.
  EXPECT_EQ(openPrefs()->autoCheckButton()->state(), platform::kControlStateValueOff);
}

TEST_F(UpdatePrefsTest, WithoutItsInterfaceThereIsNoPopover) {
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  ASSERT_TRUE(bundle);
  // Registers a loader that yields no objects under the nib's own name, so loading the interface
  // fails for everything below.
  platform::NibRegistry::registerNib(
      *bundle, kQNCatalogUpdateControllerPrefsNibName,
      [](const platform::NibRegistry::LoadContext&) {
        return std::optional<std::vector<std::shared_ptr<platform::Object>>>();
      });
  EXPECT_EQ(QNCatalogUpdateControllerPrefs::init(), nullptr);
  EXPECT_EQ(QNCatalogUpdateControllerPrefs::prefsInPopoverForUpdateController(controller_),
            nullptr);
  // The registry is shared by the whole process, so the failing loader has to go again; the
  // popover opened next shows that the real interface is back.
  platform::NibRegistry::unregisterNib(*bundle, kQNCatalogUpdateControllerPrefsNibName);
  EXPECT_TRUE(openPrefs());
}

}  // namespace update_prefs_test
