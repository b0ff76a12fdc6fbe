// A row of the item list: a separator row draws a thin divider; a selected
// row a rounded fill in the theme's active colour. In pick mode the
// selection follows the pointer, as in a menu: hovering a row selects it
// (rows the table's delegate refuses, such as separators, stay unselected).
// Main thread only.
#pragma once

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNTableHoverViews.h"
#include "QNKit/lists/QNItemListDataSource.h"

class QN_KIT_EXPORT QNItemListTableRowView : public QNTableRowHoverView {
 public:
  using QNTableRowHoverView::QNTableRowHoverView;

  unsigned itemType() const { return itemType_; }
  void setItemType(unsigned type) { itemType_ = type; }
  unsigned mode() const { return mode_; }
  void setMode(unsigned mode) { mode_ = mode; }

  void setIsHovered(bool hovered) override;
  bool allowsVibrancy() const override { return false; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void drawSelectionInRect(const platform::Rect& rect) override;

 private:
  unsigned itemType_ = QNItemListItemTypeItem;
  unsigned mode_ = QNItemListModePick;
};
