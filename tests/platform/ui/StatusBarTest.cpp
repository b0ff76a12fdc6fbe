#include "platform/ui/StatusBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UITestSupport.h"
#include "platform/core/Messaging.h"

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
  EXPECT_EQ(variable->length(), kVariableStatusItemLength);
  EXPECT_EQ(fixed->length(), 20.0);
  EXPECT_EQ(fixed->statusBar(), bar);

  std::weak_ptr<StatusItem> gone = square;
  bar->removeStatusItem(square);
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
  EXPECT_TRUE(sendMessage(*button, "isHighlighted").boolValue());
  button->highlight(false);
  EXPECT_FALSE(sendMessage(*button, "isHighlighted").boolValue());
}

TEST_F(StatusBarTest, ClickOpensTheMenu) {
  auto item = StatusBar::systemStatusBar()->statusItemWithLength(20.0);
  EXPECT_FALSE(item->click());
  EXPECT_TRUE(Menu::openedMenus().empty());
  auto menu = std::make_shared<Menu>("");
  item->setMenu(menu);
  item->setHighlightMode(true);
  EXPECT_TRUE(item->click());
  EXPECT_EQ(Menu::openedMenus(), (std::vector<std::shared_ptr<Menu>>{menu}));
  EXPECT_FALSE(item->button()->isHighlighted());
}

}  // namespace
}  // namespace platform::testing
