// View-based tables and outlines: row views for the rows in view holding a
// view per visible column, cell views reused by identifier across reloads,
// hidden columns, sizing to the cells, the delegate's say over the user's
// selections, and outlines without disclosure triangles.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/NotificationCenter.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableRowView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace view_based_table_test {

using platform::makeRect;
using platform::TableColumn;
using platform::TableView;
using platform::Value;
using Op = platform::TableViewDelegateOperation;

// `count` rows of 20 points; each cell view is made by the column's
// identifier; rows in `refused` may not be selected by the user.
class Rows : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  // The data source gives a row count and no cell values; what the cells show comes from the
  // delegate's views.
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation op) const override {
    return op == platform::TableViewDataSourceOperation::NumberOfRows;
  }
  std::int64_t numberOfRowsInTableView(TableView&) override { return count; }
  bool respondsToTableViewDelegateOperation(Op op) const override {
    return op == Op::ViewForTableColumnRow || op == Op::ShouldSelectRow || op == Op::HeightOfRow;
  }
  // With 20 points a row, row r starts at y = 20 × r, which the expected rectangles below rely on.
  double tableViewHeightOfRow(TableView&, std::int64_t) override { return 20; }
  std::shared_ptr<platform::View> tableViewViewForTableColumnRow(TableView& table,
                                                                 TableColumn* column,
                                                                 std::int64_t) override {
    // Counts the requests for a cell view, not the views built: makeViewWithIdentifier may hand
    // back one that was used before.
    ++made;
    return table.makeViewWithIdentifier(column->identifier());
  }
  bool tableViewShouldSelectRow(TableView&, std::int64_t row) override {
    return !refused.contains(row);
  }

  // Five rows of 20 fill the table's height of 100 exactly.
  std::int64_t count = 5;
  int made = 0;
  std::set<std::int64_t> refused;
};

// A table of three columns in a window that is key and in front, so that clicks can be driven at
// it. The widths 30, 120 and 40 add up to 190, ten less than the table's 200. Tests change `rows`
// after SetUp, and the table sees it because both hold the same object.
class ViewBasedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(0, 0, 300, 200));
    window->makeKeyAndOrderFront();
    table = std::make_shared<TableView>(makeRect(0, 0, 200, 100));
    for (auto [identifier, width] : {std::pair{"icon", 30.0}, {"name", 120.0}, {"edit", 40.0}}) {
      auto column = std::make_shared<TableColumn>(identifier);
      column->setWidth(width);
      table->addTableColumn(column);
      // The builders are in place before the delegate is set, because the delegate makes its views
      // through them; an identifier without a builder yields no view.
      table->registerViewBuilderForIdentifier(identifier,
                                              [] { return std::make_shared<platform::View>(); });
    }
    window->contentView()->addSubview(table);
    table->setDelegate(rows);
    table->setDataSource(rows);
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(ViewBasedTableTest, RowsInViewGetARowViewWithAViewPerVisibleColumn) {
  ASSERT_TRUE(table->isViewBased());
  // Passing false asks for a row view that already exists, so this also checks that the table has
  // tiled itself by now.
  auto rowView = table->rowViewAtRow(2, false);
  ASSERT_TRUE(rowView);
  // Row 2 starts at 2 × 20 = 40 and is as wide as the table, not as the 190 points of its columns.
  EXPECT_EQ(rowView->frame(), makeRect(0, 40, 200, 20));
  EXPECT_EQ(rowView->superview(), table.get());
  auto name = table->viewAtColumnRow(1, 2, false);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->superview(), rowView.get());
  // The name column starts where the 30 points of the icon column end.
  EXPECT_EQ(name->frame(), makeRect(30, 0, 120, 20));  // in the row view
  EXPECT_EQ(name->identifier(), "name");

  // A hidden column takes no room and gets no view.
  table->tableColumns()[0]->setHidden(true);
  // Column indexes still count the hidden column, so name stays at index 1 after the reload and
  // merely moves to x = 0.
  table->reloadData();
  EXPECT_FALSE(table->viewAtColumnRow(0, 2, false));
  EXPECT_EQ(table->viewAtColumnRow(1, 2, false)->frame(), makeRect(0, 0, 120, 20));
  // The point x = 10 lay in the icon column while that was shown; now the name column covers 0 to
  // 120.
  EXPECT_EQ(table->columnAtPoint({10, 5}), 1);
  table->sizeToFit();
  // The visible columns give 120 + 40 = 160, and five rows of 20 give 100.
  EXPECT_EQ(table->frame().size, (platform::Size{160, 100}));
  table->setFrameSize({300, 100});
  table->sizeLastColumnToFit();
  // The last column takes what the name column leaves: it grows from 40 to 180.
  EXPECT_EQ(table->tableColumns()[2]->width(), 300 - 120);
  // The cell view has the new width without another reload.
  EXPECT_EQ(table->viewAtColumnRow(2, 0, false)->frame().size.width, 180);
}

TEST_F(ViewBasedTableTest, OnlyRowsInTheVisibleRectAreMadeAndReloadsReuseCellViews) {
  // The count is raised before sizeToFit, which then makes the table 1000 × 20 = 20,000 points
  // high, far more than the 60 points that show.
  rows->count = 1000;
  auto scroll = std::make_shared<platform::ScrollView>(makeRect(0, 0, 200, 60));
  window->contentView()->addSubview(scroll);
  // This takes the table out of the window's content view, where SetUp put it, and into the scroll
  // view.
  scroll->setDocumentView(table);
  table->sizeToFit();
  // Three rows show, wherever the clip view stands.
  const auto shown = table->rowsInRect(table->visibleRect());
  // The clip is 60 points high and a row 20, so three whole rows fit.
  ASSERT_EQ(shown.length, 3u);
  const auto first = static_cast<std::int64_t>(shown.location);
  // If the clip stands at the top, this asks for row -1, which must have no row view either.
  EXPECT_FALSE(table->rowViewAtRow(first - 1, false));
  EXPECT_TRUE(table->rowViewAtRow(first, false));
  EXPECT_TRUE(table->rowViewAtRow(first + 2, false));
  EXPECT_FALSE(table->rowViewAtRow(first + 3, false));
  EXPECT_LE(rows->made, 3 * 3 * 3);  // a few tilings of three rows, not a thousand rows

  auto before = table->viewAtColumnRow(1, first, false);
  // Reset so that the count below covers the reload alone.
  rows->made = 0;
  table->reloadData();
  // The same views come back, each for some cell of that column.
  bool reused = false;
  for (std::int64_t row = first; row < first + 3; ++row) {
    // A reused view may land in a different row than before, so a match in one of the three rows
    // is enough.
    reused |= table->viewAtColumnRow(1, row, false) == before;
  }
  EXPECT_TRUE(reused);
  // Three rows of three columns: the delegate is asked again for each cell, even though the views
  // themselves are reused.
  EXPECT_EQ(rows->made, 9);
  EXPECT_FALSE(table->makeViewWithIdentifier("unknown"));
}

TEST_F(ViewBasedTableTest, TheDelegateDecidesTheUsersSelectionsAndRowViewsFollowIt) {
  // The set is filled after the delegate was installed, which works because the table asks at the
  // time of the click.
  rows->refused = {1};
  platform::testing::EventDriver driver(window);
  // The point is in the table's own coordinates: row 3 spans y from 60 to 80, so its centre is at
  // y = 70.
  auto centre = [&](std::int64_t row) {
    const auto r = table->rectOfRow(row);
    return platform::Point{platform::midX(r), platform::midY(r)};
  };
  driver.click(table.get(), centre(3));
  EXPECT_EQ(table->selectedRow(), 3);
  EXPECT_TRUE(table->rowViewAtRow(3, false)->isSelected());
  driver.click(table.get(), centre(1));  // refused: the selection stays
  EXPECT_EQ(table->selectedRow(), 3);
  EXPECT_FALSE(table->rowViewAtRow(1, false)->isSelected());
  table->selectRow(1);  // a program's selection is not asked
  EXPECT_TRUE(table->rowViewAtRow(1, false)->isSelected());
  // The table holds one selected row here, so selecting row 1 clears row 3, and both row views
  // follow without a reload.
  EXPECT_FALSE(table->rowViewAtRow(3, false)->isSelected());
}

// A flat outline with one nested item, whose delegate hides the triangles.
class Items : public platform::OutlineViewDataSource, public platform::OutlineViewDelegate {
 public:
  bool respondsToOutlineViewDataSourceOperation(
      platform::OutlineViewDataSourceOperation) const override {
    return true;
  }
  std::int64_t outlineViewNumberOfChildrenOfItem(platform::OutlineView&,
                                                 const Value& item) override {
    // No item stands for the root, which has the children a and b; a has the single child a1, and
    // the others have none.
    return item.isNone() ? 2 : (item == Value("a") ? 1 : 0);
  }
  Value outlineViewChildOfItem(platform::OutlineView&, std::int64_t index,
                               const Value& item) override {
    // The index matters at the root alone, since a is the one item with children and has just one.
    return item.isNone() ? Value(index == 0 ? "a" : "b") : Value("a1");
  }
  bool outlineViewIsItemExpandable(platform::OutlineView&, const Value& item) override {
    return item == Value("a");
  }
  bool respondsToOutlineViewDelegateOperation(
      platform::OutlineViewDelegateOperation op) const override {
    // While the triangles are shown, the operation is reported as unanswered, so the outline falls
    // back on its own default and the method below is not what decides.
    return op == platform::OutlineViewDelegateOperation::ShouldShowOutlineCellForItem &&
           !showTriangles;
  }
  bool outlineViewShouldShowOutlineCellForItem(platform::OutlineView&, const Value&) override {
    return false;
  }
  // After a change the test sets the delegate again, so that the outline can ask anew which
  // operations are answered.
  bool showTriangles = true;
};

TEST(ViewBasedOutlineTest, WithoutTrianglesCellsStartAtTheirLevelAndExpansionIsPosted) {
  auto outline = std::make_shared<platform::OutlineView>(makeRect(0, 0, 200, 100));
  auto column = std::make_shared<TableColumn>("item");
  column->setWidth(200);
  outline->addTableColumn(column);
  outline->setIndentationPerLevel(16);
  auto items = std::make_shared<Items>();
  outline->setDataSource(items);
  outline->setDelegate(items);
  // Item a is at level 0, yet its cell starts at 16: the triangle takes one indentation's width in
  // front of it.
  EXPECT_EQ(outline->frameOfCellAtColumnRow(0, 0).origin.x, 16);
  EXPECT_FALSE(platform::isEmptyRect(outline->frameOfOutlineCellAtRow(0)));

  items->showTriangles = false;
  outline->setDelegate(items);
  EXPECT_EQ(outline->frameOfCellAtColumnRow(0, 0).origin.x, 0);
  EXPECT_TRUE(platform::isEmptyRect(outline->frameOfOutlineCellAtRow(0)));

  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::defaultCenter();
  // Filtered by this outline, so other outlines are not heard. The lambdas hold references to the
  // local list, which is why both observers are removed before the test ends.
  const auto expand = center.addObserver(
      platform::kOutlineViewItemDidExpandNotification, outline.get(),
      [&](const platform::Notification&) { heard.push_back("expand"); }, nullptr);
  const auto collapse = center.addObserver(
      platform::kOutlineViewItemDidCollapseNotification, outline.get(),
      [&](const platform::Notification&) { heard.push_back("collapse"); }, nullptr);
  outline->expandItem(Value("a"));
  // The rows are now a, a1 and b.
  EXPECT_EQ(outline->numberOfRows(), 3);
  EXPECT_EQ(outline->frameOfCellAtColumnRow(0, 1).origin.x, 16);  // a1, one level in
  outline->expandItem(Value("a"));                                // already open: nothing
  outline->collapseItem(Value("a"));
  center.removeObserver(expand);
  center.removeObserver(collapse);
  // One "expand" for two calls shows that expanding an open item posts nothing.
  EXPECT_EQ(heard, (std::vector<std::string>{"expand", "collapse"}));
}

}  // namespace view_based_table_test
