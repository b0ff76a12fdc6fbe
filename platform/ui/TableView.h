// A cell-based table view: rows of one height, top down (the view is
// flipped), and columns left to right, each drawing its rows with its data
// cell. The values come from a data source, asked for the number of rows
// (kept until reloadData) and for the value of each cell when drawn. A press
// selects its row; a press on a check box of an editable column hands the
// toggled state (1 or 0) back to the data source, then reloads.
//
// Main thread only. The data source is not retained.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/View.h"

namespace platform {

class TableView;

enum class TableViewDataSourceOperation { NumberOfRows, ObjectValue, SetObjectValue };

// The data source's operations are optional: the table asks only those it
// answers.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual bool respondsToTableViewDataSourceOperation(
      TableViewDataSourceOperation operation) const {
    (void)operation;
    return false;
  }
  virtual std::int64_t numberOfRowsInTableView(TableView& tableView) {
    (void)tableView;
    return 0;
  }
  virtual Value tableViewObjectValueForTableColumnRow(TableView& tableView, TableColumn* column,
                                                      std::int64_t row) {
    (void)tableView, (void)column, (void)row;
    return {};
  }
  virtual void tableViewSetObjectValueForTableColumnRow(TableView& tableView, const Value& value,
                                                        TableColumn* column, std::int64_t row) {
    (void)tableView, (void)value, (void)column, (void)row;
  }
};

class TableView : public View {
 public:
  // The most rows a table shows, whatever its data source says.
  static constexpr std::int64_t kMaximumRows = 100000;

  explicit TableView(Rect frame = {});

  bool isFlipped() const override { return true; }

  const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return columns_; }
  void addTableColumn(std::shared_ptr<TableColumn> column);
  std::shared_ptr<TableColumn> tableColumnWithIdentifier(std::string_view identifier) const;
  // -1 when the column is not in the table.
  std::int64_t columnWithIdentifier(std::string_view identifier) const;

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height > 0 ? height : 1; }

  // Asks the data source for the number of rows again and redraws.
  void reloadData();
  std::int64_t numberOfRows() const { return numberOfRows_; }
  std::int64_t numberOfColumns() const { return static_cast<std::int64_t>(columns_.size()); }

  // -1 when none.
  std::int64_t selectedRow() const { return selectedRow_; }
  // Selects one row; an index outside the rows clears the selection.
  void selectRow(std::int64_t row);

  Rect rectOfRow(std::int64_t row) const;
  Rect rectOfColumn(std::int64_t column) const;
  Rect frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const;
  // -1 outside the rows / columns.
  std::int64_t rowAtPoint(Point point) const;
  std::int64_t columnAtPoint(Point point) const;
  // The column's data cell holding the row's value, as it is drawn; null
  // outside the table.
  std::shared_ptr<Cell> preparedCellAtColumnRow(std::int64_t column, std::int64_t row);

  void drawRect(const Rect& dirtyRect) override;
  void mouseDown(const UIEvent& event) override;

 private:
  std::vector<std::shared_ptr<TableColumn>> columns_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  double rowHeight_ = 18;
  std::int64_t numberOfRows_ = 0;
  std::int64_t selectedRow_ = -1;
};

}  // namespace platform
