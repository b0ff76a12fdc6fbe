// An outline view: a table whose rows are the items of a tree, each child
// below its parent while the parent is expanded. The outline column (the
// first column unless another is set) indents each row's cell by its level
// and leaves room before it for the disclosure triangle of expandable
// items; a press on the triangle expands or collapses the item. Items are
// values (objects compare by identity); the root is the empty value.
//
// The outline's own data source and delegate speak in items; the table
// underneath hears them through an adapter the view owns. The tree is read
// again on reloadData and on every expansion change; at most kMaximumRows
// rows and kMaximumDepth levels are shown.
//
// View-based, as the table underneath: the delegate gives a view per cell
// and per row. Expanding and collapsing an item post
// kOutlineViewItemDidExpandNotification / ...DidCollapse... (object: the
// outline view, user info {"NSObject": item}).
//
// Main thread only. The data source and the delegate are not retained.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"

namespace platform {

class OutlineView;

inline constexpr const char* kOutlineViewItemDidExpandNotification =
    "NSOutlineViewItemDidExpandNotification";
inline constexpr const char* kOutlineViewItemDidCollapseNotification =
    "NSOutlineViewItemDidCollapseNotification";

enum class OutlineViewDataSourceOperation {
  NumberOfChildren,
  Child,
  IsItemExpandable,
  ObjectValue
};

class OutlineViewDataSource {
 public:
  virtual ~OutlineViewDataSource() = default;
  virtual bool respondsToOutlineViewDataSourceOperation(
      OutlineViewDataSourceOperation operation) const {
    (void)operation;
    return false;
  }
  virtual std::int64_t outlineViewNumberOfChildrenOfItem(OutlineView& outlineView,
                                                         const Value& item) {
    (void)outlineView, (void)item;
    return 0;
  }
  virtual Value outlineViewChildOfItem(OutlineView& outlineView, std::int64_t index,
                                       const Value& item) {
    (void)outlineView, (void)index, (void)item;
    return {};
  }
  virtual bool outlineViewIsItemExpandable(OutlineView& outlineView, const Value& item) {
    (void)outlineView, (void)item;
    return false;
  }
  // `column` is null for the full-width cell of a group item.
  virtual Value outlineViewObjectValueForTableColumnByItem(OutlineView& outlineView,
                                                           TableColumn* column, const Value& item) {
    (void)outlineView, (void)column, (void)item;
    return {};
  }
};

enum class OutlineViewDelegateOperation {
  IsGroupItem,
  HeightOfRowByItem,
  DataCellForTableColumnItem,
  WillDisplayCell,
  SelectionDidChange,
  ViewForTableColumnItem,
  RowViewForItem,
  ShouldSelectItem,
  ShouldShowOutlineCellForItem,
};

class OutlineViewDelegate {
 public:
  virtual ~OutlineViewDelegate() = default;
  virtual bool respondsToOutlineViewDelegateOperation(
      OutlineViewDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  virtual bool outlineViewIsGroupItem(OutlineView& outlineView, const Value& item) {
    (void)outlineView, (void)item;
    return false;
  }
  virtual double outlineViewHeightOfRowByItem(OutlineView& outlineView, const Value& item) {
    (void)outlineView, (void)item;
    return 0;
  }
  // `column` null: the full-width cell of a group item.
  virtual std::shared_ptr<Cell> outlineViewDataCellForTableColumnItem(OutlineView& outlineView,
                                                                      TableColumn* column,
                                                                      const Value& item) {
    (void)outlineView, (void)column, (void)item;
    return nullptr;
  }
  virtual void outlineViewWillDisplayCell(OutlineView& outlineView, Cell& cell, TableColumn* column,
                                          const Value& item) {
    (void)outlineView, (void)cell, (void)column, (void)item;
  }
  virtual void outlineViewSelectionDidChange(OutlineView& outlineView) { (void)outlineView; }
  virtual std::shared_ptr<View> outlineViewViewForTableColumnItem(OutlineView& outlineView,
                                                                  TableColumn* column,
                                                                  const Value& item) {
    (void)outlineView, (void)column, (void)item;
    return nullptr;
  }
  virtual std::shared_ptr<TableRowView> outlineViewRowViewForItem(OutlineView& outlineView,
                                                                  const Value& item) {
    (void)outlineView, (void)item;
    return nullptr;
  }
  virtual bool outlineViewShouldSelectItem(OutlineView& outlineView, const Value& item) {
    (void)outlineView, (void)item;
    return true;
  }
  // No: the item gets no disclosure triangle (and no room for one).
  virtual bool outlineViewShouldShowOutlineCellForItem(OutlineView& outlineView,
                                                       const Value& item) {
    (void)outlineView, (void)item;
    return true;
  }
};

class OutlineView : public TableView {
 public:
  static constexpr int kMaximumDepth = 64;

  explicit OutlineView(Rect frame = {});
  ~OutlineView() override;

  std::shared_ptr<OutlineViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<OutlineViewDataSource>& dataSource);
  std::shared_ptr<OutlineViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<OutlineViewDelegate>& delegate);

  double indentationPerLevel() const { return indentationPerLevel_; }
  void setIndentationPerLevel(double indentation);
  // The first column unless set; null when the table has no columns.
  std::shared_ptr<TableColumn> outlineTableColumn() const;
  void setOutlineTableColumn(std::shared_ptr<TableColumn> column);

  void reloadData() override;
  // The empty value outside the rows; -1 for an item not shown.
  Value itemAtRow(std::int64_t row) const;
  std::int64_t rowForItem(const Value& item) const;
  // -1 outside the rows.
  std::int64_t levelForRow(std::int64_t row) const;
  bool isExpandable(const Value& item);
  bool isItemExpanded(const Value& item) const;
  void expandItem(const Value& item);
  void collapseItem(const Value& item);

  // Where the disclosure triangle of the row's item sits; empty when the
  // item is not expandable.
  virtual Rect frameOfOutlineCellAtRow(std::int64_t row) const;
  // In the outline column (and the full-width column -1) the cell starts
  // after the row's indentation.
  Rect frameOfCellAtColumnRow(std::int64_t column, std::int64_t row) const override;

  void drawRow(std::int64_t row, const Rect& clipRect) override;
  void mouseDown(const UIEvent& event) override;

 private:
  class Adapter;
  struct Row {
    Value item;
    int level = 0;
  };
  friend class Adapter;

  void collectRows(const Value& parent, int level);
  std::int64_t outlineColumnIndex() const;
  bool showsOutlineCellForRow(std::int64_t row) const;

  std::shared_ptr<Adapter> adapter_;
  std::weak_ptr<OutlineViewDataSource> dataSource_;
  std::weak_ptr<OutlineViewDelegate> delegate_;
  std::weak_ptr<TableColumn> outlineColumn_;
  double indentationPerLevel_ = 16;
  std::vector<Row> rows_;
  std::vector<Value> expanded_;
};

}  // namespace platform
