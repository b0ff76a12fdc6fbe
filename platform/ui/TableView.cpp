/*
 * Keeps a table's row count, row offsets and selection in step and turns them into drawn cells or
 * row views. A reload reads the row count, rebuilds the offsets, trims the selection and remakes
 * the row views, in that order, because the later steps work from the earlier ones. Geometry
 * queries read the cached offsets, while drawing and presses get their cells through one
 * preparation step that fetches the value anew. Whether the table is cell-based or view-based is
 * asked of the delegate again whenever it matters.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/TableRowView.h"
#include "platform/ui/TextFieldCell.h"
#include "platform/ui/UIEvent.h"

namespace platform {
namespace {

// Only a button cell of the switch type counts; preparation then puts the value into the cell's
// state, and a press toggles it instead of tracking the mouse.
bool isCheckBox(const Cell& cell) {
  const auto* button = dynamic_cast<const ButtonCell*>(&cell);
  return button && button->buttonType() == ButtonType::Switch;
}

}  // namespace

TableView::TableView(Rect frame) : View(frame) {}

void TableView::addTableColumn(std::shared_ptr<TableColumn> column) {
  // Null columns are kept out here because the lookups and layout loops dereference the entries of
  // columns_ without a check.
  if (!column) return;
  columns_.push_back(std::move(column));
  setNeedsDisplay(true);
}

std::shared_ptr<TableColumn> TableView::tableColumnWithIdentifier(
    std::string_view identifier) const {
  const std::int64_t index = columnWithIdentifier(identifier);
  return index < 0 ? nullptr : columns_[static_cast<std::size_t>(index)];
}

std::int64_t TableView::columnWithIdentifier(std::string_view identifier) const {
  // With duplicate identifiers the leftmost column wins. Hidden columns are found too.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i]->identifier() == identifier) return static_cast<std::int64_t>(i);
  }
  return -1;
}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
  delegate_ = delegate;
  rebuildRowOffsets();
  setNeedsDisplay(true);
}

void TableView::setRowHeight(double height) {
  // A height outside 1 to kMaximumRowHeight, NaN included, becomes 1, so rowIndexBelow can divide
  // by rowHeight_ without meeting zero.
  rowHeight_ = height >= 1 && height <= kMaximumRowHeight ? height : 1;
  rebuildRowOffsets();
  setNeedsDisplay(true);
}

void TableView::setBackgroundColor(std::shared_ptr<const Color> color) {
  backgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void TableView::reloadData() {
  auto source = dataSource();
  std::int64_t rows = 0;
  if (source &&
      source->respondsToTableViewDataSourceOperation(TableViewDataSourceOperation::NumberOfRows)) {
    // A negative count becomes 0 and a huge one kMaximumRows, which also bounds the offsets vector
    // and the loop that asks for row heights.
    rows = std::clamp<std::int64_t>(source->numberOfRowsInTableView(*this), 0, kMaximumRows);
  }
  // The count and the offsets must change together: a non-empty offsets vector has to hold
  // numberOfRows_ + 1 entries, or rectOfRow would read past its end.
  numberOfRows_ = rows;
  rebuildRowOffsets();
  // Checking the back index alone relies on indexes() being in ascending order. With rows 1, 4 and
  // 7 selected, row 7 last, and 5 rows left, rows 1 and 4 stay and selectedRow_ becomes 4; with
  // nothing kept it becomes -1.
  if (selectedRows_.count() && selectedRows_.indexes().back() >= static_cast<std::uint64_t>(rows)) {
    IndexSet kept;
    for (std::uint64_t index : selectedRows_.indexes()) {
      if (index < static_cast<std::uint64_t>(rows)) kept.addIndex(index);
    }
    selectedRows_ = kept;
    if (selectedRow_ >= rows) {
      selectedRow_ = kept.count() ? static_cast<std::int64_t>(kept.indexes().back()) : -1;
    }
    selectionChanged();
  }
  // Comes after the selection is trimmed, since new row views take their selected state from it.
  retileRowViews();
  setNeedsDisplay(true);
}

void TableView::rebuildRowOffsets() {
  rowOffsets_.clear();
  auto delegate = this->delegate();
  // Without a delegate that sizes rows the offsets stay empty, which the geometry methods read as
  // "every row is rowHeight_ tall" and answer by multiplication.
  if (!delegate ||
      !delegate->respondsToTableViewDelegateOperation(TableViewDelegateOperation::HeightOfRow)) {
    return;
  }
  rowOffsets_.reserve(static_cast<std::size_t>(numberOfRows_) + 1);
  double y = 0;
  for (std::int64_t row = 0; row < numberOfRows_; ++row) {
    rowOffsets_.push_back(y);
    const double height = delegate->tableViewHeightOfRow(*this, row);
    // A height out of range falls back to rowHeight_. Heights of 20, 30 and 0 with a rowHeight_ of
    // 18 give the offsets 0, 20, 50, 68. Since each step is at least 1, the offsets rise strictly,
    // as the binary search in rowIndexBelow needs.
    y += height >= 1 && height <= kMaximumRowHeight ? height : rowHeight_;
  }
  rowOffsets_.push_back(y);
}

double TableView::totalHeightOfRows() const {
  return rowOffsets_.empty() ? static_cast<double>(numberOfRows_) * rowHeight_ : rowOffsets_.back();
}

void TableView::selectRow(std::int64_t row) {
  IndexSet indexes;
  // A negative row leaves the set empty, and selectRowIndexes skips a row past the end, so both
  // clear the selection.
  if (row >= 0) indexes.addIndex(static_cast<std::uint64_t>(row));
  selectRowIndexes(indexes, false);
}

void TableView::selectRowIndexes(const IndexSet& indexes, bool extendSelection) {
  // Extending starts from the current selection and its last row; otherwise both start empty, so
  // indexes that are all out of range clear the selection.
  IndexSet selection = extendSelection ? selectedRows_ : IndexSet();
  std::int64_t last = extendSelection ? selectedRow_ : -1;
  for (std::uint64_t index : indexes.indexes()) {
    if (index >= static_cast<std::uint64_t>(numberOfRows_)) continue;
    selection.addIndex(index);
    last = static_cast<std::int64_t>(index);
  }
  if (selection == selectedRows_ && last == selectedRow_) return;
  // selectedRow_ can move while the set stays the same: extending rows 2 and 5 with row 2 makes
  // row 2 the last one. That redraws but does not notify the delegate.
  const bool changed = !(selection == selectedRows_);
  selectedRows_ = selection;
  selectedRow_ = last;
  updateRowViewSelection();
  setNeedsDisplay(true);
  // Runs last, so a delegate that reads the selection in its callback sees the new state.
  if (changed) selectionChanged();
}

void TableView::deselectAll() { selectRowIndexes(IndexSet(), false); }

bool TableView::isRowSelected(std::int64_t row) const {
  return row >= 0 && selectedRows_.containsIndex(static_cast<std::uint64_t>(row));
}

void TableView::selectionChanged() {
  auto delegate = this->delegate();
  if (delegate && delegate->respondsToTableViewDelegateOperation(
                      TableViewDelegateOperation::SelectionDidChange)) {
    delegate->tableViewSelectionDidChange(*this);
  }
}

bool TableView::isGroupRow(std::int64_t row) const {
  if (row < 0 || row >= numberOfRows_) return false;
  auto delegate = this->delegate();
  // The delegate's method takes a non-const table, hence the cast in this const query.
  return delegate &&
         delegate->respondsToTableViewDelegateOperation(TableViewDelegateOperation::IsGroupRow) &&
         delegate->tableViewIsGroupRow(const_cast<TableView&>(*this), row);
}

Rect TableView::rectOfRow(std::int64_t row) const {
  if (row < 0 || row >= numberOfRows_) return {};
  const double width = bounds().size.width;
  if (rowOffsets_.empty()) {
    return {{0, static_cast<double>(row) * rowHeight_}, {width, rowHeight_}};
  }
  const auto index = static_cast<std::size_t>(row);
  // index + 1 is in range even for the last row, because the offsets end with the bottom of that
  // row.
  return {{0, rowOffsets_[index]}, {width, rowOffsets_[index + 1] - rowOffsets_[index]}};
}

Rect TableView::rectOfColumn(std::int64_t column) const {
  if (column < 0 || column >= numberOfColumns()) return {};
  double x = 0;
  for (std::int64_t i = 0; i < column; ++i) {
    // Hidden columns add 0, so the columns after them close the gap.
    x += columns_[static_cast<std::size_t>(i)]->effectiveWidth();
  }
  return {{x, 0},
          {columns_[static_cast<std::size_t>(column)]->effectiveWidth(), totalHeightOfRows()}};
}

Rect TableView::frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const {
  const Rect r = rectOfRow(row);
  if (column == -1) return r;
  const Rect c = rectOfColumn(column);
  if (isEmptyRect(r) || isEmptyRect(c)) return {};
  return {{c.origin.x, r.origin.y}, {c.size.width, r.size.height}};
}

std::int64_t TableView::rowIndexBelow(double y) const {
  if (rowOffsets_.empty()) {
    if (y < 0) return 0;
    const double row = std::floor(y / rowHeight_);
    // Compared as doubles before the cast, so a y far below the table cannot overflow the integer.
    // With 18-high rows, y = 36 gives row 2: a row owns its top edge but not its bottom one.
    return row >= static_cast<double>(numberOfRows_) ? numberOfRows_
                                                     : static_cast<std::int64_t>(row);
  }
  // The offsets after the first are the rows' bottoms.
  const auto bottom = std::upper_bound(rowOffsets_.begin() + 1, rowOffsets_.end(), y);
  // With the offsets 0, 20, 50, 68 the bottoms are 20, 50 and 68: y = 20 finds 50 and gives row 1,
  // while y = 68 finds none and gives 3, the number of rows.
  return static_cast<std::int64_t>(bottom - (rowOffsets_.begin() + 1));
}

std::int64_t TableView::rowAtPoint(Point point) const {
  if (point.y < 0 || point.x < 0 || point.x >= bounds().size.width) return -1;
  const std::int64_t row = rowIndexBelow(point.y);
  return row < numberOfRows_ ? row : -1;
}

std::int64_t TableView::columnAtPoint(Point point) const {
  double x = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const double width = columns_[i]->effectiveWidth();
    // The half-open test gives a shared edge to the column on its right, and a hidden column,
    // being zero wide, can never match.
    if (point.x >= x && point.x < x + width) return static_cast<std::int64_t>(i);
    x += width;
  }
  return -1;
}

Range TableView::rowsInRect(const Rect& rect) const {
  if (numberOfRows_ == 0 || !(rect.size.height > 0) || maxY(rect) <= 0 ||
      minY(rect) >= totalHeightOfRows()) {
    return {};
  }
  const std::int64_t first = rowIndexBelow(minY(rect));
  // The last row whose top lies above the rect's bottom.
  std::int64_t last = rowIndexBelow(maxY(rect));
  // A row that merely touches the rect's bottom does not count. For 18-high rows and a rect from y
  // = 18 to 36, first is 1 and last starts as 2, but row 2 begins at 36, so last steps back to 1
  // and the range is one row.
  if (last >= numberOfRows_ || minY(rectOfRow(last)) >= maxY(rect)) --last;
  if (last < first) return {};
  return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last - first + 1)};
}

IndexSet TableView::columnIndexesInRect(const Rect& rect) const {
  IndexSet indexes;
  double x = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const double width = columns_[i]->effectiveWidth();
    // Zero-wide columns are left out explicitly, as one lying inside the rect would otherwise pass
    // the overlap test; drawRow therefore prepares no cells for hidden columns.
    if (width > 0 && x < maxX(rect) && x + width > minX(rect)) indexes.addIndex(i);
    x += width;
  }
  return indexes;
}

std::shared_ptr<Cell> TableView::fullWidthCellOfRow(std::int64_t row) {
  auto delegate = this->delegate();
  if (!isGroupRow(row) || !delegate ||
      !delegate->respondsToTableViewDelegateOperation(
          TableViewDelegateOperation::DataCellForTableColumnRow)) {
    return nullptr;
  }
  // The null column tells the delegate that the full-width cell is wanted. A null answer means the
  // group row draws its columns' cells like other rows.
  return delegate->tableViewDataCellForTableColumnRow(*this, nullptr, row);
}

std::shared_ptr<Cell> TableView::preparedCellAtColumnRow(std::int64_t column, std::int64_t row) {
  if (column < -1 || column >= numberOfColumns() || row < 0 || row >= numberOfRows_) {
    return nullptr;
  }
  auto delegate = this->delegate();
  // Decides which kind of cell the row has: with a full-width cell just column -1 yields a cell,
  // without one just the real columns do.
  auto fullWidth = fullWidthCellOfRow(row);
  TableColumn* tableColumn = nullptr;
  std::shared_ptr<Cell> cell;
  if (column == -1) {
    if (!fullWidth) return nullptr;
    cell = fullWidth;
  } else {
    if (fullWidth) return nullptr;
    tableColumn = columns_[static_cast<std::size_t>(column)].get();
    if (delegate && delegate->respondsToTableViewDelegateOperation(
                        TableViewDelegateOperation::DataCellForTableColumnRow)) {
      cell = delegate->tableViewDataCellForTableColumnRow(*this, tableColumn, row);
    }
    // One data cell serves all rows of its column, so the state set below holds only until that
    // cell is prepared for another row. Callers should use the cell before preparing the next.
    if (!cell) cell = tableColumn->dataCell();
  }
  Value value;
  auto source = dataSource();
  if (source &&
      source->respondsToTableViewDataSourceOperation(TableViewDataSourceOperation::ObjectValue)) {
    value = source->tableViewObjectValueForTableColumnRow(*this, tableColumn, row);
  }
  if (isCheckBox(*cell)) {
    cell->setState(value.boolValue() ? kControlStateValueOn : kControlStateValueOff);
  } else {
    cell->setObjectValue(value);
  }
  // Text cells draw the selection's look themselves.
  if (dynamic_cast<TextFieldCell*>(cell.get())) cell->setHighlighted(isRowSelected(row));
  cell->setControlView(this);
  if (delegate &&
      delegate->respondsToTableViewDelegateOperation(TableViewDelegateOperation::WillDisplayCell)) {
    // Comes after the value, highlight and control view are set, so the delegate sees the finished
    // cell and its changes are not overwritten here.
    delegate->tableViewWillDisplayCellForTableColumnRow(*this, *cell, tableColumn, row);
  }
  return cell;
}

void TableView::drawBackgroundInClipRect(const Rect& clipRect) {
  if (!backgroundColor_) return;
  backgroundColor_->setFill();
  BezierPath::fillRect(clipRect);
}

void TableView::highlightSelectionInClipRect(const Rect& clipRect) {
  const Range rows = rowsInRect(clipRect);
  // Walks the selected indexes, not the rows, so the cost grows with the size of the selection;
  // those outside the clip are skipped.
  for (std::uint64_t index : selectedRows_.indexes()) {
    if (index < rows.location || index >= rows.location + rows.length) continue;
    Color::alternateSelectedControlColor()->setFill();
    BezierPath::fillRect(rectOfRow(static_cast<std::int64_t>(index)));
  }
}

namespace {

// Draws a cell of a row; on a selected row's blue, text in the standard
// control colour turns white for the drawing, as the platform's does.
void drawCellOfRow(Cell& cell, const Rect& frame, View& view, bool selected) {
  auto* text = selected ? dynamic_cast<TextFieldCell*>(&cell) : nullptr;
  const auto color = text ? text->textColor() : nullptr;
  // Colours are compared by pointer, so a text colour set to another object is kept even if it
  // looks the same.
  if (!text || color != Color::controlTextColor()) {
    cell.drawWithFrame(frame, view);
    return;
  }
  // Swapped without asking for another drawing: this is the drawing.
  auto swapColor = [text](std::shared_ptr<const Color> to) {
    View* control = text->controlView();
    text->setControlView(nullptr);
    text->setTextColor(std::move(to));
    text->setControlView(control);
  };
  swapColor(Color::whiteColor());
  cell.drawWithFrame(frame, view);
  // The cell may be shared by the whole column; without putting the colour back, later unselected
  // rows would draw white text too.
  swapColor(color);
}

}  // namespace

void TableView::drawRow(std::int64_t row, const Rect& clipRect) {
  const bool selected = isRowSelected(row);
  // Column -1 yields a cell only for a group row with a full-width cell, which then replaces the
  // column cells.
  if (auto cell = preparedCellAtColumnRow(-1, row)) {
    drawCellOfRow(*cell, frameOfCellAtColumnRow(-1, row), *this, selected);
    return;
  }
  for (std::uint64_t column : columnIndexesInRect(clipRect).indexes()) {
    const auto index = static_cast<std::int64_t>(column);
    if (auto cell = preparedCellAtColumnRow(index, row)) {
      drawCellOfRow(*cell, frameOfCellAtColumnRow(index, row), *this, selected);
    }
  }
}

void TableView::drawRect(const Rect& dirtyRect) {
  const auto clip = rectIntersection(dirtyRect, visibleRect());
  if (!clip || isEmptyRect(*clip)) return;
  drawBackgroundInClipRect(*clip);
  // A view-based table's row views draw their rows and selections.
  if (isViewBased()) return;
  // Filled before the cells are drawn, or the highlight would cover their contents.
  highlightSelectionInClipRect(*clip);
  const Range rows = rowsInRect(*clip);
  for (std::uint64_t i = 0; i < rows.length; ++i) {
    drawRow(static_cast<std::int64_t>(rows.location + i), *clip);
  }
}

bool TableView::toggleCheckBoxAt(std::int64_t column, std::int64_t row) {
  // Turns away the full-width cell and presses outside the table. A column of 0 or more must be a
  // valid index, as columnAtPoint guarantees, because columns_ is indexed before
  // preparedCellAtColumnRow checks the range.
  if (column < 0 || row < 0) return false;
  TableColumn& tableColumn = *columns_[static_cast<std::size_t>(column)];
  auto cell = preparedCellAtColumnRow(column, row);
  auto source = dataSource();
  if (!cell || !isCheckBox(*cell) || !tableColumn.isEditable() || !source ||
      !source->respondsToTableViewDataSourceOperation(
          TableViewDataSourceOperation::SetObjectValue)) {
    return false;
  }
  // On becomes 0 and every other state becomes 1. The cell itself is left alone: the data source
  // stores the value, and after the reload the next preparation reads it back.
  const std::int64_t toggled = cell->state() == kControlStateValueOn ? 0 : 1;
  source->tableViewSetObjectValueForTableColumnRow(*this, Value(toggled), &tableColumn, row);
  reloadData();
  return true;
}

void TableView::mouseDown(const UIEvent& event) {
  // The delegate, data source and cell run code during the press that could release the last
  // outside reference to the table.
  auto keepAlive = shared_from_this();
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  const std::int64_t row = rowAtPoint(point);
  std::int64_t column = columnAtPoint(point);
  // A refusal ends the whole press, so a row that may not be selected neither toggles its check
  // box nor tracks the mouse.
  if (!shouldSelectRow(row)) return;
  selectRow(row);
  if (row < 0 || isViewBased()) return;
  if (fullWidthCellOfRow(row)) column = -1;
  // A press to the right of the last column has selected its row but has no cell to act on.
  if (column < -1 || (column == -1 && !fullWidthCellOfRow(row))) return;
  if (toggleCheckBoxAt(column, row)) return;
  // Prepared again because the tracking cell must carry this row's value and the selection just
  // made.
  auto cell = preparedCellAtColumnRow(column, row);
  const Rect frame = frameOfCellAtColumnRow(column, row);
  if (cell && (cell->hitTestForEvent(event, frame, *this) & kCellHitTrackableArea)) {
    cell->trackMouse(event, frame, *this, cell->prefersTrackingUntilMouseUp());
  }
}

bool TableView::shouldSelectRow(std::int64_t row) {
  if (row < 0 || row >= numberOfRows_) return true;  // a press outside clears
  auto delegate = this->delegate();
  // A missing delegate, or one that does not answer the question, allows the selection.
  return !delegate ||
         !delegate->respondsToTableViewDelegateOperation(
             TableViewDelegateOperation::ShouldSelectRow) ||
         delegate->tableViewShouldSelectRow(*this, row);
}

void TableView::sizeToFit() {
  double width = 0;
  for (const auto& column : columns_) width += column->effectiveWidth();
  setFrameSize({width, totalHeightOfRows()});
}

void TableView::sizeLastColumnToFit() {
  std::shared_ptr<TableColumn> last;
  double others = 0;
  for (const auto& column : columns_) {
    if (column->isHidden()) continue;
    // A column's width joins others only once a later visible column is found. Visible widths of
    // 100, 50 and 80 in a table 300 wide leave others at 150 and make the last column 150; if the
    // others are already too wide, it gets 0.
    if (last) others += last->width();
    last = column;
  }
  if (!last) return;
  last->setWidth(std::max(0.0, bounds().size.width - others));
  retileRowViews();
  setNeedsDisplay(true);
}

void TableView::setFrame(const Rect& frame) {
  // Read before the base class changes the frame. A plain move keeps the row views; a new size
  // remakes them, since their width and the range of rows shown depend on it.
  const Size old = this->frame().size;
  View::setFrame(frame);
  if (isViewBased() && !(old == frame.size)) retileRowViews();
}

bool TableView::isViewBased() const {
  // The delegate is held weakly, so a view-based table whose delegate has gone away answers false
  // here.
  auto delegate = this->delegate();
  return delegate && delegate->respondsToTableViewDelegateOperation(
                         TableViewDelegateOperation::ViewForTableColumnRow);
}

void TableView::registerViewBuilderForIdentifier(std::string identifier, ViewBuilder builder) {
  viewBuilders_.insert_or_assign(std::move(identifier), std::move(builder));
}

std::shared_ptr<View> TableView::makeViewWithIdentifier(std::string_view identifier) {
  if (auto reusable = reusableViews_.find(identifier); reusable != reusableViews_.end()) {
    auto view = std::move(reusable->second);
    // Taken out of the pool on the way out, so one view is not handed to two cells.
    reusableViews_.erase(reusable);
    return view;
  }
  const auto builder = viewBuilders_.find(identifier);
  if (builder == viewBuilders_.end() || !builder->second) return nullptr;
  auto view = builder->second();
  // The identifier is what lets dropRowViews put the view into the pool under the name it will be
  // asked for.
  if (view) view->setIdentifier(std::string(identifier));
  return view;
}

std::shared_ptr<TableRowView> TableView::rowViewAtRow(std::int64_t row, bool makeIfNecessary) {
  if (row < 0 || row >= numberOfRows_ || !isViewBased()) return nullptr;
  if (auto found = rowViews_.find(row); found != rowViews_.end()) return found->second.rowView;
  if (!makeIfNecessary) return nullptr;
  auto delegate = this->delegate();
  std::shared_ptr<TableRowView> rowView;
  // The delegate needs no null check, as isViewBased has just found it.
  if (delegate->respondsToTableViewDelegateOperation(TableViewDelegateOperation::RowViewForRow)) {
    rowView = delegate->tableViewRowViewForRow(*this, row);
  }
  if (!rowView) rowView = std::make_shared<TableRowView>();
  rowView->setFrame(rectOfRow(row));
  rowView->setSelected(isRowSelected(row));
  // Recorded before the delegate is asked for cell views, so a nested request for this row finds
  // the row view instead of building a second one.
  RowViews& views = rowViews_[row];
  views.rowView = rowView;
  addSubview(rowView);
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    if (columns_[column]->isHidden()) continue;
    auto cellView = delegate->tableViewViewForTableColumnRow(*this, columns_[column].get(), row);
    if (!cellView) continue;
    Rect frame = frameOfCellAtColumnRow(static_cast<std::int64_t>(column), row);
    // Turns the table's y into the row view's: a cell in a row starting at y = 36 gets 0. The x
    // stays, as row views start at the table's left edge.
    frame.origin.y -= minY(rectOfRow(row));
    cellView->setFrame(frame);
    rowView->addSubview(cellView);
    views.cellViews[static_cast<std::int64_t>(column)] = std::move(cellView);
  }
  return rowView;
}

std::shared_ptr<View> TableView::viewAtColumnRow(std::int64_t column, std::int64_t row,
                                                 bool makeIfNecessary) {
  if (!rowViewAtRow(row, makeIfNecessary)) return nullptr;
  // The row view was just found or made, so this lookup does not insert an empty entry.
  const auto& cells = rowViews_[row].cellViews;
  const auto found = cells.find(column);
  return found == cells.end() ? nullptr : found->second;
}

void TableView::dropRowViews() {
  // Emptied before views are detached, so code run by the removal finds no half-dropped rows.
  auto rows = std::move(rowViews_);
  rowViews_.clear();
  for (auto& [row, views] : rows) {
    for (auto& [column, view] : views.cellViews) {
      view->removeFromSuperview();
      // Views without an identifier are not pooled; the table simply lets go of them.
      if (!view->identifier().empty()) {
        reusableViews_.emplace(view->identifier(), std::move(view));
      }
    }
    views.rowView->removeFromSuperview();
  }
}

void TableView::retileRowViews() {
  // Dropping first fills the pool that makeViewWithIdentifier draws on below, and also removes the
  // old row views when the table has stopped being view-based.
  dropRowViews();
  if (!isViewBased()) return;
  const Range rows = rowsInRect(visibleRect());
  for (std::uint64_t i = 0; i < rows.length; ++i) {
    rowViewAtRow(static_cast<std::int64_t>(rows.location + i), true);
  }
}

void TableView::updateRowViewSelection() {
  for (auto& [row, views] : rowViews_) {
    // setSelected asks for a redraw even when nothing changes, so row views already in the right
    // state are skipped.
    if (views.rowView->isSelected() != isRowSelected(row)) {
      views.rowView->setSelected(isRowSelected(row));
    }
  }
}

}  // namespace platform
