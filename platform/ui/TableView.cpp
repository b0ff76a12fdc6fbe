#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/UIEvent.h"

namespace platform {
namespace {

bool isCheckBox(const Cell& cell) {
  const auto* button = dynamic_cast<const ButtonCell*>(&cell);
  return button && button->buttonType() == ButtonType::Switch;
}

}  // namespace

TableView::TableView(Rect frame) : View(frame) {}

void TableView::addTableColumn(std::shared_ptr<TableColumn> column) {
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
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i]->identifier() == identifier) return static_cast<std::int64_t>(i);
  }
  return -1;
}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void TableView::reloadData() {
  auto source = dataSource();
  std::int64_t rows = 0;
  if (source &&
      source->respondsToTableViewDataSourceOperation(TableViewDataSourceOperation::NumberOfRows)) {
    rows = std::clamp<std::int64_t>(source->numberOfRowsInTableView(*this), 0, kMaximumRows);
  }
  numberOfRows_ = rows;
  if (selectedRow_ >= numberOfRows_) selectedRow_ = -1;
  setNeedsDisplay(true);
}

void TableView::selectRow(std::int64_t row) {
  selectedRow_ = row >= 0 && row < numberOfRows_ ? row : -1;
  setNeedsDisplay(true);
}

Rect TableView::rectOfRow(std::int64_t row) const {
  if (row < 0 || row >= numberOfRows_) return {};
  return {{0, static_cast<double>(row) * rowHeight_}, {bounds().size.width, rowHeight_}};
}

Rect TableView::rectOfColumn(std::int64_t column) const {
  if (column < 0 || column >= numberOfColumns()) return {};
  double x = 0;
  for (std::int64_t i = 0; i < column; ++i) x += columns_[static_cast<std::size_t>(i)]->width();
  return {{x, 0},
          {columns_[static_cast<std::size_t>(column)]->width(),
           static_cast<double>(numberOfRows_) * rowHeight_}};
}

Rect TableView::frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const {
  const Rect r = rectOfRow(row), c = rectOfColumn(column);
  if (isEmptyRect(r) || isEmptyRect(c)) return {};
  return {{c.origin.x, r.origin.y}, {c.size.width, r.size.height}};
}

std::int64_t TableView::rowAtPoint(Point point) const {
  if (point.y < 0 || point.x < 0 || point.x >= bounds().size.width) return -1;
  const auto row = static_cast<std::int64_t>(point.y / rowHeight_);
  return row < numberOfRows_ ? row : -1;
}

std::int64_t TableView::columnAtPoint(Point point) const {
  double x = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const double width = columns_[i]->width();
    if (point.x >= x && point.x < x + width) return static_cast<std::int64_t>(i);
    x += width;
  }
  return -1;
}

std::shared_ptr<Cell> TableView::preparedCellAtColumnRow(std::int64_t column, std::int64_t row) {
  if (column < 0 || column >= numberOfColumns() || row < 0 || row >= numberOfRows_) {
    return nullptr;
  }
  TableColumn& tableColumn = *columns_[static_cast<std::size_t>(column)];
  Value value;
  auto source = dataSource();
  if (source &&
      source->respondsToTableViewDataSourceOperation(TableViewDataSourceOperation::ObjectValue)) {
    value = source->tableViewObjectValueForTableColumnRow(*this, &tableColumn, row);
  }
  const auto& cell = tableColumn.dataCell();
  if (isCheckBox(*cell)) {
    cell->setState(value.boolValue() ? kControlStateValueOn : kControlStateValueOff);
  } else {
    cell->setObjectValue(value);
  }
  return cell;
}

void TableView::drawRect(const Rect& dirtyRect) {
  (void)dirtyRect;
  for (std::int64_t row = 0; row < numberOfRows_; ++row) {
    if (row == selectedRow_) {
      Color::alternateSelectedControlColor()->setFill();
      BezierPath::fillRect(rectOfRow(row));
    }
    for (std::int64_t column = 0; column < numberOfColumns(); ++column) {
      if (auto cell = preparedCellAtColumnRow(column, row)) {
        cell->drawWithFrame(frameOfCellAtColumnRow(column, row), *this);
      }
    }
  }
}

void TableView::mouseDown(const UIEvent& event) {
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  const std::int64_t row = rowAtPoint(point);
  const std::int64_t column = columnAtPoint(point);
  selectRow(row);
  if (row < 0 || column < 0) return;
  TableColumn& tableColumn = *columns_[static_cast<std::size_t>(column)];
  auto cell = preparedCellAtColumnRow(column, row);
  auto source = dataSource();
  if (!cell || !isCheckBox(*cell) || !tableColumn.isEditable() || !source ||
      !source->respondsToTableViewDataSourceOperation(
          TableViewDataSourceOperation::SetObjectValue)) {
    return;
  }
  const std::int64_t toggled = cell->state() == kControlStateValueOn ? 0 : 1;
  source->tableViewSetObjectValueForTableColumnRow(*this, Value(toggled), &tableColumn, row);
  reloadData();
}

}  // namespace platform
