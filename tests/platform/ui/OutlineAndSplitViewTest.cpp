// The outline view (rows from a tree, expansion, indentation, the
// disclosure triangle and a press on it, group items through the table's
// full-width cell), the split view (subviews shared along the split,
// dividers) and a menu popped up at a place.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Menu.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/TextFieldCell.h"
#include "platform/ui/Window.h"

namespace outline_view_test {

using platform::makeRect;
using platform::OutlineView;
using platform::Value;

// A tree of names: "" is the root.
class Tree : public platform::OutlineViewDataSource, public platform::OutlineViewDelegate {
 public:
  bool respondsToOutlineViewDataSourceOperation(
      platform::OutlineViewDataSourceOperation) const override {
    return true;
  }
  // A none value stands for the root and is looked up as "". Indexing the map with an unknown
  // name, such as "home", inserts an empty list, so leaves need no entry of their own and report 0
  // children.
  std::int64_t outlineViewNumberOfChildrenOfItem(OutlineView&, const Value& item) override {
    return static_cast<std::int64_t>(
        children[item.isNone() ? "" : item.stringIfString().value_or("")].size());
  }
  // The index must be below the count reported for the same item; at() throws for anything past
  // it.
  Value outlineViewChildOfItem(OutlineView&, std::int64_t index, const Value& item) override {
    return Value(children[item.isNone() ? "" : item.stringIfString().value_or("")].at(
        static_cast<std::size_t>(index)));
  }
  bool outlineViewIsItemExpandable(OutlineView&, const Value& item) override {
    return !children[item.stringIfString().value_or("")].empty();
  }
  Value outlineViewObjectValueForTableColumnByItem(OutlineView&, platform::TableColumn*,
                                                   const Value& item) override {
    return item;
  }
  // Only these two delegate questions are claimed; the view is told that the others go unanswered.
  bool respondsToOutlineViewDelegateOperation(
      platform::OutlineViewDelegateOperation operation) const override {
    return operation == platform::OutlineViewDelegateOperation::IsGroupItem ||
           operation == platform::OutlineViewDelegateOperation::DataCellForTableColumnItem;
  }
  bool outlineViewIsGroupItem(OutlineView&, const Value& item) override {
    return item.stringIfString().value_or("") == "places";
  }
  // A null column is the request for the full-width cell of a group row and gets the shared header
  // cell. For a real column the answer is null, so no special cell is offered.
  std::shared_ptr<platform::Cell> outlineViewDataCellForTableColumnItem(
      OutlineView&, platform::TableColumn* column, const Value&) override {
    return column ? nullptr : header;
  }

  std::map<std::string, std::vector<std::string>> children = {
      {"", {"places", "tags"}},
      {"places", {"home", "work"}},
      {"work", {"desk"}},
  };
  // Held as a member so that a test can compare the prepared cell with this very object and read
  // the text put into it.
  std::shared_ptr<platform::TextFieldCell> header = std::make_shared<platform::TextFieldCell>();
};

// Puts one 200 wide column in a window, with a single tree object serving as both data source and
// delegate. Indentation is 18 per level, the number behind the x positions in the frame checks.
class OutlineViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(0, 0, 300, 200));
    window->makeKeyAndOrderFront();
    outline = std::make_shared<OutlineView>(makeRect(0, 0, 200, 150));
    outline->setIndentationPerLevel(18);
    auto column = std::make_shared<platform::TableColumn>("name");
    column->setWidth(200);
    outline->addTableColumn(column);
    window->contentView()->addSubview(outline);
    outline->setDataSource(tree);
    outline->setDelegate(tree);
  }
  // Writes each visible row as name@level, for example "home@1", so one comparison covers order,
  // expansion and depth.
  std::vector<std::string> shownItems() const {
    std::vector<std::string> items;
    for (std::int64_t row = 0; row < outline->numberOfRows(); ++row) {
      items.push_back(outline->itemAtRow(row).stringIfString().value_or("") + "@" +
                      std::to_string(outline->levelForRow(row)));
    }
    return items;
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<OutlineView> outline;
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
};

TEST_F(OutlineViewTest, ExpandedItemsShowTheirChildrenBelowThem) {
  EXPECT_EQ(shownItems(), (std::vector<std::string>{"places@0", "tags@0"}));
  outline->expandItem(Value("places"));
  outline->expandItem(Value("tags"));  // not expandable: nothing
  EXPECT_EQ(shownItems(), (std::vector<std::string>{"places@0", "home@1", "work@1", "tags@0"}));
  outline->expandItem(Value("work"));
  // The rows are now places, home, work, desk, tags, which puts "desk" at 3, two levels below the
  // root items.
  EXPECT_EQ(outline->rowForItem(Value("desk")), 3);
  EXPECT_EQ(outline->levelForRow(3), 2);
  // Collapsing a parent hides the subtree but remembers what was open in it.
  outline->collapseItem(Value("places"));
  EXPECT_EQ(shownItems(), (std::vector<std::string>{"places@0", "tags@0"}));
  EXPECT_EQ(outline->rowForItem(Value("desk")), -1);
  outline->expandItem(Value("places"));
  EXPECT_EQ(outline->rowForItem(Value("desk")), 3);
  // Only five rows exist, and a row past the end gives a none value.
  EXPECT_TRUE(outline->itemAtRow(9).isNone());
}

TEST_F(OutlineViewTest, CellsAreIndentedByLevelAfterTheTrianglesRoom) {
  outline->expandItem(Value("places"));
  outline->expandItem(Value("work"));
  // "work" (row 2, level 1) is expandable: its triangle sits at its level.
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(2), makeRect(18, 36, 18, 18));
  // The cell starts after one level of indentation and the triangle's room, 18 + 18 = 36, and
  // keeps the remaining 200 - 36 = 164. Row 3 is one level deeper, so it starts at 54 and is 146
  // wide.
  EXPECT_EQ(outline->frameOfCellAtColumnRow(0, 2), makeRect(36, 36, 164, 18));
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(1), platform::Rect{});  // a leaf
  EXPECT_EQ(outline->frameOfCellAtColumnRow(0, 3), makeRect(54, 54, 146, 18));
  // The group item shows its full-width cell, indented by its level only.
  EXPECT_TRUE(outline->isGroupRow(0));
  // Column -1 asks for the full-width cell. Preparing it also fills in the row's value, which the
  // next check reads back.
  EXPECT_EQ(outline->preparedCellAtColumnRow(-1, 0), tree->header);
  EXPECT_EQ(tree->header->stringValue(), "places");
  EXPECT_EQ(outline->frameOfCellAtColumnRow(-1, 0), makeRect(0, 0, 200, 18));
}

TEST_F(OutlineViewTest, APressOnTheTriangleTogglesTheItem) {
  platform::testing::EventDriver driver(window);
  // Row 0 stays in place when its children appear or vanish, so the same frame serves both clicks.
  const auto triangle = outline->frameOfOutlineCellAtRow(0);
  driver.click(outline.get(), {platform::midX(triangle), platform::midY(triangle)});
  EXPECT_TRUE(outline->isItemExpanded(Value("places")));
  EXPECT_EQ(outline->numberOfRows(), 4);
  EXPECT_EQ(outline->selectedRow(), -1);  // the triangle does not select
  driver.click(outline.get(), {platform::midX(triangle), platform::midY(triangle)});
  EXPECT_EQ(outline->numberOfRows(), 2);
  // With rows 18 high, y 27 falls in the middle of row 1, and x 100 is well clear of any triangle,
  // so this is a plain selecting click.
  driver.click(outline.get(), {100, 27});
  EXPECT_EQ(outline->selectedRow(), 1);

  // Drawn: a triangle pointing down for the expanded item.
  outline->expandItem(Value("places"));
  // drawRow is given no canvas, so this one has to exist before the call to record what is drawn.
  platform::testing::DrawingCanvas canvas({300, 200}, 1, true);
  outline->drawRow(0, outline->bounds());
  const auto fills = canvas.opsOfKind(platform::DrawingOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_LT(fills[0].rect.size.height, fills[0].rect.size.width);  // wider than tall: down
}

TEST(SplitViewTest, SubviewsShareTheLengthInProportionBetweenDividers) {
  auto splitView = std::make_shared<platform::SplitView>(makeRect(0, 0, 209, 100));
  auto& split = *splitView;
  split.setVertical(true);
  auto left = std::make_shared<platform::View>(makeRect(0, 0, 100, 10));
  auto right = std::make_shared<platform::View>(makeRect(0, 0, 300, 10));
  split.addSubview(left);
  split.addSubview(right);
  // The divider takes 9 of the 209, leaving 200 to share. Old widths of 100 and 300 give a quarter
  // and three quarters, 50 and 150, and the right view starts at 50 + 9 = 59.
  split.adjustSubviews();
  EXPECT_EQ(split.dividerThickness(), 9);
  EXPECT_EQ(left->frame(), makeRect(0, 0, 50, 100));
  EXPECT_EQ(right->frame(), makeRect(59, 0, 150, 100));
  EXPECT_EQ(split.dividerRectAtIndex(0), makeRect(50, 0, 9, 100));
  // Two subviews have one divider between them, so index 1 gives an empty rectangle.
  EXPECT_EQ(split.dividerRectAtIndex(1), platform::Rect{});

  split.setDividerStyle(platform::SplitViewDividerStyle::Thin);
  // No adjustSubviews call follows: the frames below show that these setters lay the subviews out
  // again themselves.
  split.setVertical(false);
  EXPECT_EQ(split.dividerThickness(), 1);
  // Both were 100 high: half each of 99, the rest to the last.
  EXPECT_EQ(left->frame(), makeRect(0, 0, 209, 49));
  EXPECT_EQ(right->frame(), makeRect(0, 50, 209, 50));
  platform::testing::DrawingCanvas canvas({209, 100}, 1, true);
  split.drawRect(split.bounds());
  // The divider is the only thing filled, in the one-point gap between the upper view's end at 49
  // and the lower view's start at 50.
  EXPECT_EQ(canvas.filledRects(), (std::vector<platform::Rect>{makeRect(0, 49, 209, 1)}));
}

TEST(MenuPopUpTest, APositionedPopUpRecordsItsPlaceAndSendsTheChoice) {
  auto menu = std::make_shared<platform::Menu>();
  auto first = menu->addItemWithTitle("First", "", "");
  auto second = menu->addItemWithTitle("Second", "", "");
  platform::View view(makeRect(0, 0, 10, 10));
  // The choice is queued before the menu pops up, because the call returns with the outcome
  // already decided. 1 is the index of the second item.
  platform::Menu::queueChoiceForTesting(1);
  EXPECT_FALSE(menu->popUpMenuPositioningItem(first, {3, 4}, &view));  // no action: disabled
  EXPECT_EQ(menu->highlightedItem(), nullptr);
  // Neither item has an action, so automatic enabling would keep both disabled whatever is set by
  // hand.
  menu->setAutoenablesItems(false);
  first->setEnabled(true);
  second->setEnabled(true);
  platform::Menu::queueChoiceForTesting(1);
  // The result is true although the item has no action: it tells that an enabled item was picked,
  // not that something handled it.
  EXPECT_TRUE(menu->popUpMenuPositioningItem(nullptr, {5, 6}, &view));
  EXPECT_EQ(menu->highlightedItem(), second);
  // -1 stands for closing the menu without a choice, which also clears the highlight left by the
  // previous pop-up.
  platform::Menu::queueChoiceForTesting(-1);
  EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {5, 6}, &view));
  EXPECT_EQ(menu->highlightedItem(), nullptr);
  const auto popUps = platform::Menu::popUpsForTesting();
  // All three pop-ups are recorded, including the two that returned false.
  ASSERT_EQ(popUps.size(), 3u);
  EXPECT_EQ(popUps[0].positioningItem, first);
  EXPECT_EQ(popUps[0].location, (platform::Point{3, 4}));
  EXPECT_EQ(popUps[1].view, &view);
}

}  // namespace outline_view_test
