// The pop-up button's cell: a rounded bezel with the selected item's title
// and the double arrow at its right end (a pull-down shows its first item as
// the title and one arrow).
#pragma once

#include <memory>

#include "platform/ui/ButtonCell.h"
#include "platform/ui/Menu.h"

namespace platform {

class PopUpButtonCell : public ButtonCell {
 public:
  explicit PopUpButtonCell(bool pullsDown = false);

  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu);
  bool pullsDown() const { return pullsDown_; }
  void setPullsDown(bool pullsDown);
  // The selected item: the one chosen last while it is in the menu, else
  // (until a selection is cleared) a pop-up's first item. -1 / none when
  // nothing is selected.
  std::int64_t indexOfSelectedItem() const;
  // An index out of range clears the selection.
  void selectItemAtIndex(std::int64_t index);
  std::shared_ptr<MenuItem> selectedItem() const;

  // The title shown: the selected item's (the first item's when pulling down).
  std::string title() const override;
  void setTitle(std::string title) override;
  ControlStateValue nextState() const override { return state(); }

  Size cellSize() const override;
  Rect drawingRectForBounds(const Rect& bounds) const override;
  void drawInteriorWithFrame(const Rect& cellFrame, View& controlView) override;

 private:
  std::shared_ptr<Menu> menu_;
  bool pullsDown_;
  std::weak_ptr<MenuItem> selected_;
  bool cleared_ = false;
};

}  // namespace platform
