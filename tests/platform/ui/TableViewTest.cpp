// The cell-based table view: geometry of rows and columns (of one height and
// of the delegate's heights), values from the data source, group rows with
// their full-width cell, selection and its notice, the drawing passes over
// the visible rows only, and presses: a check box handing the toggled state
// back, a cell with a trackable area tracking the mouse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextFieldCell.h"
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
    if (!column) return Value("group " + std::to_string(row));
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

// On a selected row's blue the text of a plain text cell reads light, as the
// other rows' reads dark on white.
TEST_F(TableViewFixture, ASelectedRowsTextIsLightOnTheSelection) {
  table->selectRowIndexes(platform::IndexSet{1}, false);
  auto picture = table->renderToBitmap(1);
  ASSERT_TRUE(picture);
  auto darkPixels = [&](std::int64_t row) {
    const auto frame = table->frameOfCellAtColumnRow(1, row);
    int dark = 0;
    for (int y = int(frame.origin.y); y < int(platform::maxY(frame)); ++y) {
      for (int x = int(frame.origin.x); x < int(platform::maxX(frame)); ++x) {
        const auto p = platform::testing::pixelOf(*picture, x, y);
        dark += p[0] + p[1] + p[2] < 200;
      }
    }
    return dark;
  };
  EXPECT_GT(darkPixels(0), 10);  // "row 0" in black
  EXPECT_EQ(darkPixels(1), 0);
  EXPECT_GT(darkPixels(2), 10);
}

// Sizes rows, marks group rows with a full-width cell of their own, counts
// the cells it is shown and the selection notices.
class Sizer : public platform::TableViewDelegate {
 public:
  bool respondsToTableViewDelegateOperation(
      platform::TableViewDelegateOperation operation) const override {
    using Op = platform::TableViewDelegateOperation;
    switch (operation) {
      case Op::HeightOfRow:
        return sizes;
      case Op::IsGroupRow:
      case Op::DataCellForTableColumnRow:
      case Op::WillDisplayCell:
      case Op::SelectionDidChange:
        return true;
      default:  // a cell-based table
        return false;
    }
  }
  double tableViewHeightOfRow(TableView&, std::int64_t row) override {
    return row % 3 == 0 ? 30 : 10;
  }
  bool tableViewIsGroupRow(TableView&, std::int64_t row) override { return groups.contains(row); }
  std::shared_ptr<platform::Cell> tableViewDataCellForTableColumnRow(TableView&,
                                                                     TableColumn* column,
                                                                     std::int64_t) override {
    return column ? nullptr : header;
  }
  void tableViewWillDisplayCellForTableColumnRow(TableView&, platform::Cell&, TableColumn* column,
                                                 std::int64_t row) override {
    shown.push_back({column ? column->identifier() : "-", row});
  }
  void tableViewSelectionDidChange(TableView&) override { ++selectionChanges; }

  bool sizes = true;
  std::set<std::int64_t> groups;
  std::shared_ptr<platform::TextFieldCell> header = std::make_shared<platform::TextFieldCell>();
  std::vector<std::pair<std::string, std::int64_t>> shown;
  int selectionChanges = 0;
};

TEST_F(TableViewFixture, TheDelegatesHeightsPlaceRowsAndPointsFindThem) {
  rows->count = 7;
  rows->checked.resize(7);
  auto sizer = std::make_shared<Sizer>();
  table->setDelegate(sizer);
  table->reloadData();
  // Heights 30, 10, 10, 30, 10, 10, 30.
  EXPECT_EQ(table->rectOfRow(3), makeRect(0, 50, 200, 30));
  EXPECT_EQ(table->frameOfCellAtColumnRow(1, 4), makeRect(20, 80, 150, 10));
  EXPECT_EQ(table->totalHeightOfRows(), 130);
  struct Case {
    double y;
    std::int64_t row;
  };
  for (const Case& c : {Case{0, 0}, Case{29.9, 0}, Case{30, 1}, Case{49, 2}, Case{50, 3},
                        Case{129, 6}, Case{130, -1}, Case{-1, -1}}) {
    EXPECT_EQ(table->rowAtPoint({5, c.y}), c.row) << c.y;
  }
  // The rows a rect meets: touching its bottom edge is not meeting.
  EXPECT_EQ(table->rowsInRect(makeRect(0, 35, 10, 15)), (platform::Range{1, 2}));
  EXPECT_EQ(table->rowsInRect(makeRect(0, 35, 10, 16)), (platform::Range{1, 3}));
  EXPECT_EQ(table->rowsInRect(makeRect(0, 120, 10, 500)), (platform::Range{6, 1}));
  EXPECT_EQ(table->rowsInRect(makeRect(0, 130, 10, 5)), (platform::Range{}));
  EXPECT_EQ(table->rowsInRect(makeRect(0, 10, 10, 0)), (platform::Range{}));
  EXPECT_EQ(table->columnIndexesInRect(makeRect(19, 0, 2, 1)).indexes(),
            (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(table->columnIndexesInRect(makeRect(170, 0, 20, 1)).count(), 0u);

  // Without the height operation every row is the table's height again.
  sizer->sizes = false;
  table->setDelegate(sizer);
  EXPECT_EQ(table->rectOfRow(3), makeRect(0, 54, 200, 18));
  EXPECT_EQ(table->rowsInRect(makeRect(0, 35, 10, 2)), (platform::Range{1, 2}));
}

TEST_F(TableViewFixture, AGroupRowShowsItsFullWidthCellInColumnMinusOne) {
  auto sizer = std::make_shared<Sizer>();
  sizer->sizes = false;
  sizer->groups = {1};
  table->setDelegate(sizer);
  EXPECT_TRUE(table->isGroupRow(1));
  EXPECT_FALSE(table->isGroupRow(0));
  EXPECT_EQ(table->frameOfCellAtColumnRow(-1, 1), table->rectOfRow(1));
  EXPECT_EQ(table->preparedCellAtColumnRow(-1, 1), sizer->header);
  EXPECT_EQ(table->preparedCellAtColumnRow(-1, 1)->stringValue(), "group 1");
  // The group row has no column cells; an ordinary row has no full-width cell.
  EXPECT_EQ(table->preparedCellAtColumnRow(1, 1), nullptr);
  EXPECT_EQ(table->preparedCellAtColumnRow(-1, 0), nullptr);
  EXPECT_NE(table->preparedCellAtColumnRow(1, 0), nullptr);
  // The delegate saw each prepared cell.
  EXPECT_EQ(sizer->shown,
            (std::vector<std::pair<std::string, std::int64_t>>{{"-", 1}, {"-", 1}, {"name", 0}}));
}

TEST_F(TableViewFixture, SelectionKeepsIndexesAndTellsTheDelegateOfChanges) {
  auto sizer = std::make_shared<Sizer>();
  table->setDelegate(sizer);
  platform::IndexSet both{0, 2};
  table->selectRowIndexes(both, false);
  EXPECT_EQ(table->selectedRowIndexes().indexes(), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(sizer->selectionChanges, 1);
  table->selectRowIndexes(both, true);  // nothing new
  EXPECT_EQ(sizer->selectionChanges, 1);
  table->selectRowIndexes(platform::IndexSet{1, 9}, true);
  EXPECT_EQ(table->selectedRowIndexes().indexes(), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(table->selectedRow(), 1);
  EXPECT_TRUE(table->isRowSelected(1));
  // Text cells of selected rows are prepared highlighted.
  EXPECT_TRUE(table->preparedCellAtColumnRow(1, 1)->isHighlighted());
  // Rows that go away leave the selection.
  rows->count = 1;
  table->reloadData();
  EXPECT_EQ(table->selectedRowIndexes().indexes(), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(table->selectedRow(), 0);
  EXPECT_TRUE(table->preparedCellAtColumnRow(1, 0)->isHighlighted());
  table->deselectAll();
  EXPECT_EQ(table->selectedRow(), -1);
  EXPECT_EQ(sizer->selectionChanges, 4);
}

TEST(TableViewDrawingTest, OnlyTheVisibleRowsArePreparedAndDrawn) {
  auto window = platform::Window::make(makeRect(0, 0, 300, 200));
  auto scroll = std::make_shared<platform::ScrollView>(makeRect(0, 0, 200, 100));
  window->contentView()->addSubview(scroll);
  auto table = std::make_shared<TableView>(makeRect(0, 0, 185, 1000 * 18));
  auto name = std::make_shared<TableColumn>("name");
  name->setWidth(150);
  table->addTableColumn(name);
  auto rows = std::make_shared<Rows>();
  rows->count = 1000;
  rows->checked.resize(1000);
  table->setDataSource(rows);
  auto sizer = std::make_shared<Sizer>();
  sizer->sizes = false;
  table->setDelegate(sizer);
  scroll->setDocumentView(table);
  table->selectRow(495);
  // The clip view is not flipped: the point lands at its bottom edge.
  table->scrollPoint({0, 500 * 18});
  EXPECT_EQ(table->visibleRect(), makeRect(0, 8900, 185, 100));

  platform::testing::DrawingCanvas canvas({300, 200});
  window->contentView()->displayInContext(canvas.context());
  // Rows 494 (in part) to 499 show, and only they were prepared.
  ASSERT_EQ(sizer->shown.size(), 6u);
  EXPECT_EQ(sizer->shown.front().second, 494);
  EXPECT_EQ(sizer->shown.back().second, 499);
  const auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts.front().text, "row 494");
  // The selection pass filled the selected row.
  bool selectionFilled = false;
  for (const auto& rect : canvas.filledRects()) {
    selectionFilled = selectionFilled || rect == table->rectOfRow(495);
  }
  EXPECT_TRUE(selectionFilled);
}

// A cell that answers a trackable area and counts its tracking.
class TrackedCell : public platform::TextFieldCell {
 public:
  platform::CellHitResult hitTestForEvent(const platform::UIEvent&, const platform::Rect&,
                                          platform::View&) override {
    return trackable ? platform::kCellHitContentArea | platform::kCellHitTrackableArea
                     : platform::kCellHitContentArea;
  }
  bool trackMouse(const platform::UIEvent&, const platform::Rect& frame, platform::View&,
                  bool) override {
    tracked.push_back(frame);
    return true;
  }
  bool trackable = true;
  std::vector<platform::Rect> tracked;
};

TEST_F(TableViewFixture, ACellWithATrackableAreaTracksThePress) {
  auto cell = std::make_shared<TrackedCell>();
  table->tableColumns()[1]->setDataCell(cell);
  platform::testing::EventDriver driver(window);
  driver.click(table.get(), centreOf(1, 2));
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(cell->tracked, (std::vector<platform::Rect>{table->frameOfCellAtColumnRow(1, 2)}));
  cell->trackable = false;
  driver.click(table.get(), centreOf(1, 1));
  EXPECT_EQ(cell->tracked.size(), 1u);
}

}  // namespace table_view_test
