/*
 * Shows a tree as table rows by flattening its expanded part into rows_, where each row holds an
 * item and its level. The table asks by row, and the Adapter looks up the item and puts the
 * question to the outline's own data source or delegate. reloadData rebuilds rows_ before the
 * table reloads; expanding, collapsing and setting a data source go through it. Expanded items are
 * kept in expanded_, apart from the rows, so an item inside a collapsed parent stays expanded and
 * reappears that way. Cell and triangle positions follow from a row's level, and a click on the
 * triangle toggles its item.
 */
#include "platform/ui/OutlineView.h"

#include <algorithm>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/TableRowView.h"
#include "platform/ui/UIEvent.h"

namespace platform {

// Speaks to the table in rows on behalf of the outline's item-based
// listeners; owned by the outline view, which it points back to.
class OutlineView::Adapter : public TableViewDataSource, public TableViewDelegate {
 public:
  explicit Adapter(OutlineView& outline) : outline_(outline) {}

  // Leaves out setting values, as the adapter has no method that would pass one on. The rest is
  // claimed even without a data source, because the methods below cope with a missing one.
  bool respondsToTableViewDataSourceOperation(TableViewDataSourceOperation op) const override {
    return op != TableViewDataSourceOperation::SetObjectValue;
  }
  // Counts the flattened rows, so children of collapsed items are not included.
  std::int64_t numberOfRowsInTableView(TableView&) override {
    return static_cast<std::int64_t>(outline_.rows_.size());
  }
  Value tableViewObjectValueForTableColumnRow(TableView&, TableColumn* column,
                                              std::int64_t row) override {
    auto source = outline_.dataSource();
    if (!source || !source->respondsToOutlineViewDataSourceOperation(
                       OutlineViewDataSourceOperation::ObjectValue)) {
      return Value();
    }
    return source->outlineViewObjectValueForTableColumnByItem(outline_, column,
                                                              outline_.itemAtRow(row));
  }

  // Claims an operation only when the delegate answers its item-based counterpart. The methods
  // below rely on this and check only that a delegate exists.
  bool respondsToTableViewDelegateOperation(TableViewDelegateOperation op) const override {
    auto delegate = outline_.delegate();
    if (!delegate) return false;
    switch (op) {
      case TableViewDelegateOperation::HeightOfRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::HeightOfRowByItem);
      case TableViewDelegateOperation::IsGroupRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::IsGroupItem);
      case TableViewDelegateOperation::DataCellForTableColumnRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::DataCellForTableColumnItem);
      case TableViewDelegateOperation::WillDisplayCell:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::WillDisplayCell);
      case TableViewDelegateOperation::SelectionDidChange:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::SelectionDidChange);
      case TableViewDelegateOperation::ViewForTableColumnRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::ViewForTableColumnItem);
      case TableViewDelegateOperation::RowViewForRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::RowViewForItem);
      case TableViewDelegateOperation::ShouldSelectRow:
        return delegate->respondsToOutlineViewDelegateOperation(
            OutlineViewDelegateOperation::ShouldSelectItem);
    }
    // An operation without a counterpart above is reported as unanswered.
    return false;
  }
  double tableViewHeightOfRow(TableView&, std::int64_t row) override {
    auto delegate = outline_.delegate();
    // The delegate is read anew on each call and may be gone by now, hence the fallback of 0.
    return delegate ? delegate->outlineViewHeightOfRowByItem(outline_, outline_.itemAtRow(row)) : 0;
  }
  bool tableViewIsGroupRow(TableView&, std::int64_t row) override {
    auto delegate = outline_.delegate();
    return delegate && delegate->outlineViewIsGroupItem(outline_, outline_.itemAtRow(row));
  }
  std::shared_ptr<Cell> tableViewDataCellForTableColumnRow(TableView&, TableColumn* column,
                                                           std::int64_t row) override {
    auto delegate = outline_.delegate();
    return delegate ? delegate->outlineViewDataCellForTableColumnItem(outline_, column,
                                                                      outline_.itemAtRow(row))
                    : nullptr;
  }
  void tableViewWillDisplayCellForTableColumnRow(TableView&, Cell& cell, TableColumn* column,
                                                 std::int64_t row) override {
    if (auto delegate = outline_.delegate()) {
      delegate->outlineViewWillDisplayCell(outline_, cell, column, outline_.itemAtRow(row));
    }
  }
  void tableViewSelectionDidChange(TableView&) override {
    if (auto delegate = outline_.delegate()) delegate->outlineViewSelectionDidChange(outline_);
  }
  std::shared_ptr<View> tableViewViewForTableColumnRow(TableView&, TableColumn* column,
                                                       std::int64_t row) override {
    auto delegate = outline_.delegate();
    return delegate ? delegate->outlineViewViewForTableColumnItem(outline_, column,
                                                                  outline_.itemAtRow(row))
                    : nullptr;
  }
  std::shared_ptr<TableRowView> tableViewRowViewForRow(TableView&, std::int64_t row) override {
    auto delegate = outline_.delegate();
    return delegate ? delegate->outlineViewRowViewForItem(outline_, outline_.itemAtRow(row))
                    : nullptr;
  }
  bool tableViewShouldSelectRow(TableView&, std::int64_t row) override {
    auto delegate = outline_.delegate();
    // Without a delegate a row may be selected.
    return !delegate || delegate->outlineViewShouldSelectItem(outline_, outline_.itemAtRow(row));
  }

 private:
  OutlineView& outline_;
};

OutlineView::OutlineView(Rect frame)
    : TableView(frame), adapter_(std::make_shared<Adapter>(*this)) {
  // The qualified calls reach the table's row-based setters; the outline's own setters of the same
  // names take item-based listeners. The members are already built here, so if the table calls
  // back at once it finds rows_ empty.
  TableView::setDataSource(adapter_);
  TableView::setDelegate(adapter_);
}

OutlineView::~OutlineView() = default;

// expanded_ is kept, so an item of the new source that equals an expanded one of the old source
// comes up expanded, provided it is expandable.
void OutlineView::setDataSource(const std::shared_ptr<OutlineViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void OutlineView::setDelegate(const std::shared_ptr<OutlineViewDelegate>& delegate) {
  delegate_ = delegate;
  // The table re-reads the row heights through the adapter.
  TableView::setDelegate(adapter_);
}

void OutlineView::setIndentationPerLevel(double indentation) {
  // A negative indentation becomes 0 and 5000 becomes 1000, so cells are never shifted to the
  // left.
  indentationPerLevel_ = std::clamp(indentation, 0.0, 1000.0);
  setNeedsDisplay(true);
}

// Falls back to the first column when none was set or the one set has been destroyed; null only
// when the table has no columns.
std::shared_ptr<TableColumn> OutlineView::outlineTableColumn() const {
  if (auto column = outlineColumn_.lock()) return column;
  return tableColumns().empty() ? nullptr : tableColumns().front();
}

void OutlineView::setOutlineTableColumn(std::shared_ptr<TableColumn> column) {
  outlineColumn_ = column;
  setNeedsDisplay(true);
}

// Gives -1 when the table has no columns, and also when the chosen column still exists but is not
// in this table. No triangle is placed then.
std::int64_t OutlineView::outlineColumnIndex() const {
  const auto column = outlineTableColumn();
  const auto& columns = tableColumns();
  const auto found = std::find(columns.begin(), columns.end(), column);
  return found == columns.end() ? -1 : found - columns.begin();
}

// Walks the tree depth first and adds each item before its children. With A expanded over A1 and
// A2, followed by B, the rows are A, A1, A2, B with levels 0, 1, 1, 0. An empty parent value
// stands for the root.
void OutlineView::collectRows(const Value& parent, int level) {
  auto source = dataSource();
  if (!source) return;
  if (!source->respondsToOutlineViewDataSourceOperation(
          OutlineViewDataSourceOperation::NumberOfChildren) ||
      !source->respondsToOutlineViewDataSourceOperation(OutlineViewDataSourceOperation::Child)) {
    return;
  }
  // A negative count from the source is taken as no children.
  const std::int64_t count = std::clamp<std::int64_t>(
      source->outlineViewNumberOfChildrenOfItem(*this, parent), 0, kMaximumRows);
  for (std::int64_t i = 0; i < count; ++i) {
    // The clamp above limits one parent only; this test limits the total, which the recursion
    // below also adds to.
    if (static_cast<std::int64_t>(rows_.size()) >= kMaximumRows) return;
    Value child = source->outlineViewChildOfItem(*this, i, parent);
    // The row gets a copy. The recursion is given the local child, which stays valid when rows_
    // grows and moves its elements.
    rows_.push_back({child, level});
    // The depth limit ends the recursion even if an item turns up among its own descendants. The
    // source is asked last, and only about expanded items; one that is no longer expandable is
    // shown without children but stays in expanded_.
    if (level + 1 < kMaximumDepth && isItemExpanded(child) && isExpandable(child)) {
      collectRows(child, level + 1);
    }
  }
}

void OutlineView::reloadData() {
  rows_.clear();
  // The rows must be complete before the table reloads, since it reads their count and items
  // through the adapter.
  collectRows(Value(), 0);
  TableView::reloadData();
}

// A row out of range gives an empty value, the same one that stands for the root, so check the
// range where the difference matters.
Value OutlineView::itemAtRow(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(rows_.size())) return Value();
  return rows_[static_cast<std::size_t>(row)].item;
}

// Searches from the top, so an item shown in several places gives its first row. An item inside a
// collapsed parent has no row and gives -1.
std::int64_t OutlineView::rowForItem(const Value& item) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].item == item) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Top-level items have level 0; -1 marks a row out of range.
std::int64_t OutlineView::levelForRow(std::int64_t row) const {
  if (row < 0 || row >= static_cast<std::int64_t>(rows_.size())) return -1;
  return rows_[static_cast<std::size_t>(row)].level;
}

// Not const because the source is given the outline as a mutable reference; const callers cast for
// this reason.
bool OutlineView::isExpandable(const Value& item) {
  auto source = dataSource();
  return source &&
         source->respondsToOutlineViewDataSourceOperation(
             OutlineViewDataSourceOperation::IsItemExpandable) &&
         source->outlineViewIsItemExpandable(*this, item);
}

bool OutlineView::isItemExpanded(const Value& item) const {
  return std::find(expanded_.begin(), expanded_.end(), item) != expanded_.end();
}

void OutlineView::expandItem(const Value& item) {
  if (isItemExpanded(item) || !isExpandable(item)) return;
  // Must come before the reload, as collectRows consults expanded_ to decide whether to descend.
  expanded_.push_back(item);
  reloadData();
  // Posted after the reload, so observers find the new rows. shared_from_this needs the outline to
  // be held by a shared pointer.
  NotificationCenter::defaultCenter().post(kOutlineViewItemDidExpandNotification,
                                           shared_from_this(),
                                           Value::dictionary({{Value("NSObject"), item}}));
}

void OutlineView::collapseItem(const Value& item) {
  // Nothing erased means the item was not expanded, so there is neither a reload nor a
  // notification. Expanded descendants keep their entries and show again when this item is
  // reopened.
  if (std::erase(expanded_, item) == 0) return;
  reloadData();
  NotificationCenter::defaultCenter().post(kOutlineViewItemDidCollapseNotification,
                                           shared_from_this(),
                                           Value::dictionary({{Value("NSObject"), item}}));
}

// The triangle is allowed unless a delegate that answers this operation says no. Whether the item
// can be expanded at all is not tested here.
bool OutlineView::showsOutlineCellForRow(std::int64_t row) const {
  auto delegate = this->delegate();
  return !delegate ||
         !delegate->respondsToOutlineViewDelegateOperation(
             OutlineViewDelegateOperation::ShouldShowOutlineCellForItem) ||
         delegate->outlineViewShouldShowOutlineCellForItem(const_cast<OutlineView&>(*this),
                                                           itemAtRow(row));
}

Rect OutlineView::frameOfOutlineCellAtRow(std::int64_t row) const {
  const std::int64_t column = outlineColumnIndex();
  // An empty frame means no triangle; drawRow and mouseDown both rely on that.
  if (column < 0 || row < 0 || row >= static_cast<std::int64_t>(rows_.size())) return {};
  if (!const_cast<OutlineView*>(this)->isExpandable(itemAtRow(row)) ||
      !showsOutlineCellForRow(row)) {
    return {};
  }
  // Takes the table's frame and not the outline's own, which has already been moved past the
  // triangle. With an indentation of 16 and a cell starting at 0, the triangle of a level 2 row
  // covers 32 to 48.
  const Rect cell = TableView::frameOfCellAtColumnRow(column, row);
  return {{minX(cell) + indentationPerLevel_ * levelForRow(row), minY(cell)},
          {indentationPerLevel_, cell.size.height}};
}

Rect OutlineView::frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const {
  Rect frame = TableView::frameOfCellAtColumnRow(column, row);
  if (isEmptyRect(frame)) return frame;
  double indent = 0;
  if (column == -1) {
    // Shifts by level alone, with no room kept for a triangle.
    indent = indentationPerLevel_ * levelForRow(row);
  } else if (column == outlineColumnIndex()) {
    // Room for the triangle only where one may be shown.
    indent = indentationPerLevel_ * (levelForRow(row) + (showsOutlineCellForRow(row) ? 1 : 0));
  }
  // Keeps the width from going negative: an indent of 48 in a cell 40 wide is cut to 40 and leaves
  // a width of 0. In a wide cell at level 2 with an indentation of 16, the content starts at 48,
  // where the triangle's frame ends. Items that cannot be expanded get the same indent, so
  // siblings line up.
  indent = std::min(indent, frame.size.width);
  frame.origin.x += indent;
  frame.size.width -= indent;
  return frame;
}

void OutlineView::drawRow(std::int64_t row, const Rect& clipRect) {
  const Rect triangle = frameOfOutlineCellAtRow(row);
  if (!isEmptyRect(triangle)) {
    // Pointing right while collapsed, down while expanded.
    const double cx = midX(triangle), cy = midY(triangle), s = 4;
    auto path = BezierPath::make();
    // Around the centre, the expanded shape runs from 4 left to 4 right with its tip 3 further
    // along y; the collapsed one runs from 4 above to 4 below with its tip 5 to the right.
    if (isItemExpanded(itemAtRow(row))) {
      path->moveTo({cx - s, cy - s / 2});
      path->lineTo({cx + s, cy - s / 2});
      path->lineTo({cx, cy + s / 2 + 1});
    } else {
      path->moveTo({cx - s / 2, cy - s});
      path->lineTo({cx + s / 2 + 1, cy});
      path->lineTo({cx - s / 2, cy + s});
    }
    path->closePath();
    Color::calibratedWhite(0.45)->setFill();
    path->fill();
  }
  TableView::drawRow(row, clipRect);
}

void OutlineView::mouseDown(const UIEvent& event) {
  // The event carries window coordinates, which a null source view stands for; the triangle's
  // frame is in the outline's own.
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  const std::int64_t row = rowAtPoint(point);
  // Can be called before row is checked, because a negative row gives an empty frame.
  const Rect triangle = frameOfOutlineCellAtRow(row);
  if (row >= 0 && !isEmptyRect(triangle) && pointInRect(point, triangle)) {
    // Held as a copy, since toggling rebuilds rows_ and the row's own value goes away with it.
    const Value item = itemAtRow(row);
    isItemExpanded(item) ? collapseItem(item) : expandItem(item);
    // The click ends here and does not reach the table's own handling of the mouse.
    return;
  }
  TableView::mouseDown(event);
}

}  // namespace platform
