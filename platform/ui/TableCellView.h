// The view of one cell of a view-based table: a plain view with an optional
// text field and image view, and the object value the row shows.
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace platform {

class TextField;

class TableCellView : public View {
 public:
  explicit TableCellView(Rect frame = {}) : View(frame) {}

  const std::shared_ptr<TextField>& textField() const { return textField_; }
  void setTextField(std::shared_ptr<TextField> field) { textField_ = std::move(field); }
  const Value& objectValue() const { return objectValue_; }
  void setObjectValue(Value value) { objectValue_ = std::move(value); }

 private:
  std::shared_ptr<TextField> textField_;
  Value objectValue_;
};

}  // namespace platform
