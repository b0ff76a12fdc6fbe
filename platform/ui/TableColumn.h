// A column of a cell-based table view: an identifier to find it by, a title,
// a width, whether its values can be edited, and the cell that draws each
// of its rows (a text cell unless another is set).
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
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const std::shared_ptr<Cell>& dataCell() const { return dataCell_; }
  void setDataCell(std::shared_ptr<Cell> cell);

 private:
  std::string identifier_;
  std::string title_;
  double width_ = 100;
  bool editable_ = true;
  std::shared_ptr<Cell> dataCell_;
};

}  // namespace platform
