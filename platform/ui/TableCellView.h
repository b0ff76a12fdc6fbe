// The view of one cell of a view-based table: a plain view with an optional
// text field and image view, the object value the row shows, and the
// background style the table gives it (dark while its row is selected).
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace platform {

class TextField;

// The platform's numbers.
enum class BackgroundStyle : int { Light = 0, Dark = 1, Raised = 2, Lowered = 3 };

class TableCellView : public View {
 public:
  explicit TableCellView(Rect frame = {}) : View(frame) {}

  const std::shared_ptr<TextField>& textField() const { return textField_; }
  void setTextField(std::shared_ptr<TextField> field) { textField_ = std::move(field); }
  const Value& objectValue() const { return objectValue_; }
  void setObjectValue(Value value) { objectValue_ = std::move(value); }
  BackgroundStyle backgroundStyle() const { return backgroundStyle_; }
  void setBackgroundStyle(BackgroundStyle style) { backgroundStyle_ = style; }

 private:
  std::shared_ptr<TextField> textField_;
  Value objectValue_;
  BackgroundStyle backgroundStyle_ = BackgroundStyle::Light;
};

}  // namespace platform
