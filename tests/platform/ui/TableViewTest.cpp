// The cell-based table view: geometry of rows and columns, values from the
// data source, selection, and a press on a check box handing the toggled
// state back, driven by clicks in a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace table_view_test {

using platform::makeRect;
using platform::TableColumn;
using platform::TableView;
using platform::Value;

// Rows of {checked, name}; it answers only the operations it is told to.
class Rows : public platform::TableViewDataSource {
 public:
  bool respondsToTableViewDataSourceOperation(
      platform::TableViewDataSourceOperation operation) const override {
    return operation != platform::TableViewDataSourceOperation::SetObjectValue || editable;
  }
  std::int64_t numberOfRowsInTableView(TableView&) override { return count; }
  Value tableViewObjectValueForTableColumnRow(TableView&, TableColumn* column,
                                              std::int64_t row) override {
    if (row < 0 || row >= static_cast<std::int64_t>(checked.size())) return {};
    return column->identifier() == "on" ? Value(checked[static_cast<std::size_t>(row)])
                                        : Value("row " + std::to_string(row));
  }
  void tableViewSetObjectValueForTableColumnRow(TableView&, const Value& value, TableColumn* column,
                                                std::int64_t row) override {
    sets.push_back({column->identifier(), row, value});
    checked.at(static_cast<std::size_t>(row)) = value.boolValue();
  }

  std::int64_t count = 3;
  bool editable = true;
  std::vector<bool> checked = {false, true, false};
  struct Set {
    std::string column;
    std::int64_t row;
    Value value;
  };
  std::vector<Set> sets;
};

class TableViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(0, 0, 300, 200));
    window->makeKeyAndOrderFront();
    table = std::make_shared<TableView>(makeRect(10, 10, 200, 100));
    auto on = std::make_shared<TableColumn>("on");
    on->setWidth(20);
    auto box = std::make_shared<platform::ButtonCell>();
    box->setButtonType(platform::ButtonType::Switch);
    on->setDataCell(box);
    auto name = std::make_shared<TableColumn>("name");
    name->setWidth(150);
    name->setEditable(false);
    table->addTableColumn(on);
    table->addTableColumn(name);
    window->contentView()->addSubview(table);
    table->setDataSource(rows);
  }
  // The centre of a cell, in the table's (flipped) coordinates.
  platform::Point centreOf(std::int64_t column, std::int64_t row) const {
    const auto frame = table->frameOfCellAtColumnRow(column, row);
    return {platform::midX(frame), platform::midY(frame)};
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableViewFixture, RowsRunTopDownAndColumnsLeftToRight) {
  EXPECT_TRUE(table->isFlipped());
  EXPECT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(table->tableColumnWithIdentifier("name"), table->tableColumns()[1]);
  EXPECT_EQ(table->tableColumnWithIdentifier("missing"), nullptr);
  EXPECT_EQ(table->frameOfCellAtColumnRow(1, 2), makeRect(20, 36, 150, 18));
  EXPECT_EQ(table->frameOfCellAtColumnRow(2, 0), platform::Rect{});
  EXPECT_EQ(table->rowAtPoint({5, 37}), 2);
  EXPECT_EQ(table->rowAtPoint({5, 60}), -1);  // below the last row
  EXPECT_EQ(table->columnAtPoint({25, 5}), 1);
  EXPECT_EQ(table->columnAtPoint({180, 5}), -1);
}

TEST_F(TableViewFixture, CellsShowTheDataSourcesValues) {
  EXPECT_EQ(table->preparedCellAtColumnRow(1, 1)->stringValue(), "row 1");
  EXPECT_EQ(table->preparedCellAtColumnRow(0, 1)->state(), platform::kControlStateValueOn);
  EXPECT_EQ(table->preparedCellAtColumnRow(0, 2)->state(), platform::kControlStateValueOff);
  EXPECT_EQ(table->preparedCellAtColumnRow(0, 3), nullptr);
  // The count is asked again only on reload, and bounded.
  rows->count = 1;
  EXPECT_EQ(table->numberOfRows(), 3);
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 1);
  rows->count = std::int64_t{1} << 40;
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), TableView::kMaximumRows);
  rows->count = -5;
  table->reloadData();
  EXPECT_EQ(table->numberOfRows(), 0);
}

TEST_F(TableViewFixture, APressSelectsItsRowAndToggledCheckBoxesGoBack) {
  platform::testing::EventDriver driver(window);
  driver.click(table.get(), centreOf(1, 2));
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_TRUE(rows->sets.empty());  // the name column is not edited

  driver.click(table.get(), centreOf(0, 1));
  EXPECT_EQ(table->selectedRow(), 1);
  ASSERT_EQ(rows->sets.size(), 1u);
  EXPECT_EQ(rows->sets[0].column, "on");
  EXPECT_EQ(rows->sets[0].row, 1);
  EXPECT_EQ(rows->sets[0].value, Value(std::int64_t{0}));
  driver.click(table.get(), centreOf(0, 1));
  ASSERT_EQ(rows->sets.size(), 2u);
  EXPECT_EQ(rows->sets[1].value, Value(std::int64_t{1}));

  // A data source that does not take values gets none; outside the rows clears.
  rows->editable = false;
  driver.click(table.get(), centreOf(0, 0));
  EXPECT_EQ(rows->sets.size(), 2u);
  driver.click(table.get(), {5, 90});
  EXPECT_EQ(table->selectedRow(), -1);
}

TEST(TableCheckBoxTest, TheTickStandsUpInAFlippedViewToo) {
  // Drawn into an upright and a flipped canvas, the checked box must give
  // the same picture: the flipped one's rows run top down.
  platform::ButtonCell box;
  box.setButtonType(platform::ButtonType::Switch);
  box.setState(platform::kControlStateValueOn);
  platform::View view(makeRect(0, 0, 20, 20));
  std::shared_ptr<platform::BitmapImageRep> pictures[2];
  for (bool flipped : {false, true}) {
    platform::testing::DrawingCanvas canvas({20, 20}, 1, flipped);
    box.drawWithFrame(makeRect(0, 0, 20, 20), view);
    canvas.context().flush();
    pictures[flipped] = canvas.context().bitmap();
  }
  int differing = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const auto a = platform::testing::pixelOf(*pictures[0], x, y);
      const auto b = platform::testing::pixelOf(*pictures[1], x, y);
      bool far = false;
      for (int c = 0; c < 4; ++c) far = far || std::abs(a[c] - b[c]) > 48;
      differing += far;
    }
  }
  EXPECT_LE(differing, 2);  // anti-aliasing of the outline
}

}  // namespace table_view_test
