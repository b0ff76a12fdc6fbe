// The table view's delegate: the optional questions a table asks while it
// lays out, prepares and draws its rows (row heights, group rows with their
// full-width cell, a cell per row, a last look at each cell before it is
// used; in a view-based table a view per cell and per row), whether the user
// may select a row, and the notice that the selection changed. The table
// asks only what the delegate says it answers.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Cell;
class TableColumn;
class TableRowView;
class TableView;
class View;

enum class TableViewDelegateOperation {
  HeightOfRow,
  IsGroupRow,
  DataCellForTableColumnRow,
  WillDisplayCell,
  SelectionDidChange,
  // Answering it makes the table view-based.
  ViewForTableColumnRow,
  RowViewForRow,
  ShouldSelectRow,
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual bool respondsToTableViewDelegateOperation(TableViewDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  virtual double tableViewHeightOfRow(TableView& tableView, std::int64_t row) {
    (void)tableView, (void)row;
    return 0;
  }
  virtual bool tableViewIsGroupRow(TableView& tableView, std::int64_t row) {
    (void)tableView, (void)row;
    return false;
  }
  // `column` null asks for the full-width cell of a group row; none keeps
  // the column's own data cell (and, for null, no full-width cell).
  virtual std::shared_ptr<Cell> tableViewDataCellForTableColumnRow(TableView& tableView,
                                                                   TableColumn* column,
                                                                   std::int64_t row) {
    (void)tableView, (void)column, (void)row;
    return nullptr;
  }
  virtual void tableViewWillDisplayCellForTableColumnRow(TableView& tableView, Cell& cell,
                                                         TableColumn* column, std::int64_t row) {
    (void)tableView, (void)cell, (void)column, (void)row;
  }
  virtual void tableViewSelectionDidChange(TableView& tableView) { (void)tableView; }
  // The view of a cell; none leaves the cell empty.
  virtual std::shared_ptr<View> tableViewViewForTableColumnRow(TableView& tableView,
                                                               TableColumn* column,
                                                               std::int64_t row) {
    (void)tableView, (void)column, (void)row;
    return nullptr;
  }
  // None: a plain row view.
  virtual std::shared_ptr<TableRowView> tableViewRowViewForRow(TableView& tableView,
                                                               std::int64_t row) {
    (void)tableView, (void)row;
    return nullptr;
  }
  // Asked for the user's selections only (presses, hover); a program's
  // selectRow is not asked.
  virtual bool tableViewShouldSelectRow(TableView& tableView, std::int64_t row) {
    (void)tableView, (void)row;
    return true;
  }
};

}  // namespace platform
