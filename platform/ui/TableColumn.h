// A column of a table view: an identifier to find it by, a title, a width,
// whether it is hidden (it then takes no room), whether its values can be
// edited, and the cell that draws each of its rows in a cell-based table (a
// text cell unless another is set).
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/Cell.h"

namespace platform {

class TableColumn : public Object {
 public:
  explicit TableColumn(std::string identifier);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  double width() const { return width_; }
  void setWidth(double width) { width_ = width < 0 ? 0 : width; }
  // The table lays its rows out again on its next reloadData.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // The room the column takes: none while hidden.
  double effectiveWidth() const { return hidden_ ? 0 : width_; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const std::shared_ptr<Cell>& dataCell() const { return dataCell_; }
  void setDataCell(std::shared_ptr<Cell> cell);

 private:
  std::string identifier_;
  std::string title_;
  double width_ = 100;
  bool hidden_ = false;
  bool editable_ = true;
  std::shared_ptr<Cell> dataCell_;
};

}  // namespace platform
