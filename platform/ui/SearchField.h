// A search field: a text field with a magnifier at its left end and, while
// it holds text, a cancel button at its right end. The text sits between
// the two, and the field editor covers the same area. A continuous field
// sends its action at every change of the text. A click on the cancel
// button sends the button cell's action to its target; without an action
// the field empties itself and sends its own action. Main thread only.
#pragma once

#include <memory>

#include "platform/core/Class.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextFieldCell.h"

namespace platform {

class SearchFieldCell : public TextFieldCell {
 public:
  SearchFieldCell();

  // Holds the cancel button's target and action.
  const std::shared_ptr<ButtonCell>& cancelButtonCell() const { return cancelButtonCell_; }

  // The square ends of the bounds (as high as the bounds, at most 22 wide).
  Rect searchButtonRectForBounds(const Rect& bounds) const;
  Rect cancelButtonRectForBounds(const Rect& bounds) const;
  // Between the two buttons.
  Rect drawingRectForBounds(const Rect& bounds) const override;
  // A rounded white well, the magnifier, the text, and the cancel button
  // while there is text.
  void drawWithFrame(const Rect& cellFrame, View& controlView) override;

 private:
  std::shared_ptr<ButtonCell> cancelButtonCell_;
};

class SearchField : public TextField {
 public:
  explicit SearchField(Rect frame = {});

  static const std::shared_ptr<Class>& runtimeClass();

  SearchFieldCell* searchFieldCell() const;

  // The editor's text becomes the field's at once, and a continuous field
  // sends its action.
  void textDidChange(const Notification& notification) override;
  // A click on the shown cancel button presses it; elsewhere the field
  // edits as a text field does.
  void mouseDown(const UIEvent& event) override;
  // What a click on the cancel button does.
  void pressCancelButton();
};

}  // namespace platform
