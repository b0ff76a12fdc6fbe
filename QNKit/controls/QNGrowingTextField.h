// A borderless single-line field for auto layout whose intrinsic width
// follows its text, so it widens and narrows as the user types (3 points
// more while being edited, room for the insertion point). Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/TextField.h"

class QN_KIT_EXPORT QNGrowingTextField : public platform::TextField {
 public:
  using TextField::TextField;

  // Not translating masks, borderless, editable, selectable, single line,
  // scrollable, continuous.
  static std::shared_ptr<QNGrowingTextField> horizontallyGrowingTextField();

  platform::Size intrinsicContentSize() const override;
  void textDidBeginEditing(const platform::Notification& notification) override;
  void textDidEndEditing(const platform::Notification& notification) override;
  // The text being typed becomes the cell's, so the next measurement uses it.
  void textDidChange(const platform::Notification& notification) override;

 private:
  bool isEditing_ = false;
};

// A field that never takes part in a visual-effect background's vibrancy.
class QN_KIT_EXPORT QNTextFieldWithoutVibrancy : public platform::TextField {
 public:
  using TextField::TextField;
  bool allowsVibrancy() const override { return false; }
};
