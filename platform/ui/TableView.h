// A table view: rows top down (the view is flipped), of one height or of the
// heights the delegate gives, and columns left to right (hidden ones take no
// room). Cell-based, each column draws its rows with its data cell;
// view-based (when the delegate gives views for cells), each row shown is a
// row view among the table's subviews holding a view per visible column,
// made on reloadData and when the table is resized; cell views made by
// identifier from registered builders are kept for reuse across reloads. The values come from a
// data source, asked for the number of rows (kept until reloadData) and for the value of each cell
// when it is prepared. A group row whose delegate gives a full-width cell shows that cell across
// the row (column -1) instead of the columns' cells.
//
// Drawing runs in passes over the part of the visible rect that needs it:
// the background, the selection highlight, then each row's cells; only
// rows in that part are prepared, so a long table draws in time that does
// not grow with its length (row lookups are binary searches over the row
// offsets). A press selects its row, hands a check box's toggled state
// back to the data source, and lets a cell that answers a trackable area
// track the mouse.
//
// Main thread only. The data source and the delegate are not retained.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/IndexSet.h"
#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/ui/TableColumn.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/View.h"

namespace platform {

class TableRowView;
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
  // `column` is null for the full-width cell of a group row.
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
  // The tallest row the delegate may ask for.
  static constexpr double kMaximumRowHeight = 10000;

  explicit TableView(Rect frame = {});

  bool isFlipped() const override { return true; }

  const std::vector<std::shared_ptr<TableColumn>>& tableColumns() const { return columns_; }
  void addTableColumn(std::shared_ptr<TableColumn> column);
  std::shared_ptr<TableColumn> tableColumnWithIdentifier(std::string_view identifier) const;
  // -1 when the column is not in the table.
  std::int64_t columnWithIdentifier(std::string_view identifier) const;

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  // Re-reads the row heights.
  void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

  // The height of rows the delegate does not size.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  // None (the default) leaves the background to the superview.
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color);

  // Asks the data source for the number of rows (and the delegate for their
  // heights) again, and redraws.
  virtual void reloadData();
  std::int64_t numberOfRows() const { return numberOfRows_; }
  std::int64_t numberOfColumns() const { return static_cast<std::int64_t>(columns_.size()); }
  // The height all rows take.
  double totalHeightOfRows() const;
  // The gap a table sized to its cells adds after each visible column; the
  // rows and columns here are laid out without it.
  Size intercellSpacing() const { return intercellSpacing_; }
  void setIntercellSpacing(Size spacing) { intercellSpacing_ = spacing; }
  // Takes the width of the visible columns and the height of the rows.
  void sizeToFit();
  // The last visible column takes the width the others leave.
  void sizeLastColumnToFit();

  // View-based tables.
  bool isViewBased() const;
  using ViewBuilder = std::function<std::shared_ptr<View>()>;
  // Stands in for the cell views of an interface file: makeViewWithIdentifier
  // runs the builder when no view of that identifier waits for reuse.
  void registerViewBuilderForIdentifier(std::string identifier, ViewBuilder builder);
  // A view given back by an earlier reload, else a new one from the builder
  // (its identifier set); null when neither exists.
  std::shared_ptr<View> makeViewWithIdentifier(std::string_view identifier);
  // The row's view, made when missing and `makeIfNecessary`; null in a
  // cell-based table or outside the rows.
  std::shared_ptr<TableRowView> rowViewAtRow(std::int64_t row, bool makeIfNecessary);
  // The view of a visible column's cell, in the row view's coordinates.
  std::shared_ptr<View> viewAtColumnRow(std::int64_t column, std::int64_t row,
                                        bool makeIfNecessary);

  // -1 when none; the last row selected.
  std::int64_t selectedRow() const { return selectedRow_; }
  // Selects one row; an index outside the rows clears the selection.
  void selectRow(std::int64_t row);
  const IndexSet& selectedRowIndexes() const { return selectedRows_; }
  // Indexes outside the rows are left out.
  void selectRowIndexes(const IndexSet& indexes, bool extendSelection);
  void deselectAll();
  bool isRowSelected(std::int64_t row) const;

  bool isGroupRow(std::int64_t row) const;
  Rect rectOfRow(std::int64_t row) const;
  Rect rectOfColumn(std::int64_t column) const;
  // Column -1: the full width of the row (the full-width cell of a group row).
  virtual Rect frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const;
  // -1 outside the rows / columns.
  std::int64_t rowAtPoint(Point point) const;
  std::int64_t columnAtPoint(Point point) const;
  // The rows and columns that meet the rect (rows as a range, possibly empty).
  Range rowsInRect(const Rect& rect) const;
  IndexSet columnIndexesInRect(const Rect& rect) const;
  // The cell holding the row's value, as it is drawn: the delegate's cell or
  // the column's data cell, given the data source's value, highlighted in a
  // selected row, then shown to the delegate. Column -1 answers the
  // full-width cell of a group row; a row with one has no column cells.
  // Null outside the table.
  std::shared_ptr<Cell> preparedCellAtColumnRow(std::int64_t column, std::int64_t row);

  // The drawing passes, each limited to the clip rect.
  virtual void drawBackgroundInClipRect(const Rect& clipRect);
  virtual void highlightSelectionInClipRect(const Rect& clipRect);
  virtual void drawRow(std::int64_t row, const Rect& clipRect);

  void drawRect(const Rect& dirtyRect) override;
  void mouseDown(const UIEvent& event) override;
  void setFrame(const Rect& frame) override;

  // Asks the delegate whether the user may select the row.
  bool shouldSelectRow(std::int64_t row);

 protected:
  // Hands the toggled state of an editable check box back; true when the
  // press was such a toggle.
  bool toggleCheckBoxAt(std::int64_t column, std::int64_t row);
  void selectionChanged();

 private:
  // The top of each row and the end of the last (empty with one height).
  void rebuildRowOffsets();
  // The first row whose bottom lies below y (numberOfRows_ when none).
  std::int64_t rowIndexBelow(double y) const;
  std::shared_ptr<Cell> fullWidthCellOfRow(std::int64_t row);
  // Gives every row view back (cell views to the reuse pool) and makes the
  // views of the rows in the visible rect.
  void retileRowViews();
  void dropRowViews();
  void updateRowViewSelection();

  std::vector<std::shared_ptr<TableColumn>> columns_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 18;
  std::shared_ptr<const Color> backgroundColor_;
  std::int64_t numberOfRows_ = 0;
  std::vector<double> rowOffsets_;
  IndexSet selectedRows_;
  std::int64_t selectedRow_ = -1;
  Size intercellSpacing_ = {3, 2};

  struct RowViews {
    std::shared_ptr<TableRowView> rowView;
    std::map<std::int64_t, std::shared_ptr<View>> cellViews;  // by column
  };
  std::map<std::int64_t, RowViews> rowViews_;  // by row
  std::map<std::string, ViewBuilder, std::less<>> viewBuilders_;
  std::multimap<std::string, std::shared_ptr<View>, std::less<>> reusableViews_;
};

}  // namespace platform
