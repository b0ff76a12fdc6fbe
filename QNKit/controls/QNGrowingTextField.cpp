/*
 * Measures the text anew after each change of text or editing state. The overrides for begin,
 * change and end let the base class act first, then invalidate the intrinsic size, which leads
 * layout back to intrinsicContentSize.
 */
#include "QNKit/controls/QNGrowingTextField.h"

#include <limits>

#include "platform/ui/FieldEditor.h"

std::shared_ptr<QNGrowingTextField> QNGrowingTextField::horizontallyGrowingTextField() {
  auto field = std::make_shared<QNGrowingTextField>(platform::Rect{});
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setBordered(false);
  field->setBezeled(false);
  field->setEditable(true);
  field->setSelectable(true);
  field->cell()->setUsesSingleLineMode(true);
  field->cell()->setScrollable(true);
  field->setContinuous(true);
  return field;
}

platform::Size QNGrowingTextField::intrinsicContentSize() const {
  const double height = TextField::intrinsicContentSize().height;
  // The unlimited width lets the text alone decide the width, while the base class supplies the
  // height.
  platform::Size size = sizeThatFits({std::numeric_limits<double>::max(), height});
  if (isEditing_) size.width += 3;
  return size;
}

void QNGrowingTextField::textDidBeginEditing(const platform::Notification& notification) {
  // Set before the size is invalidated, so that the next measurement already includes the 3
  // points.
  isEditing_ = true;
  TextField::textDidBeginEditing(notification);
  invalidateIntrinsicContentSize();
}

void QNGrowingTextField::textDidEndEditing(const platform::Notification& notification) {
  isEditing_ = false;
  TextField::textDidEndEditing(notification);
  invalidateIntrinsicContentSize();
}

void QNGrowingTextField::textDidChange(const platform::Notification& notification) {
  TextField::textDidChange(notification);
  if (auto editor = currentEditor()) cell()->setStringValue(editor->string());
  invalidateIntrinsicContentSize();
}
