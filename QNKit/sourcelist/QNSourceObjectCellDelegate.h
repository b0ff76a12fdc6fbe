// The source-list cell's state bits, handed to its elements for drawing and
// colours (not the theme's UI state), and the cell's listener, whose
// operations are all optional: the cell asks respondsToSourceObjectCellOperation
// before each call.
#pragma once

#include <cstdint>
#include <memory>

#include "QNKit/QNKitExport.h"

namespace platform {
class Menu;
class MenuItem;
class View;
}  // namespace platform

class QNSourceObjectCell;
class QNSourceObjectCellElement;

using QNSourceObjectCellState = std::uint32_t;
// The row is not drawn as selected.
inline constexpr QNSourceObjectCellState QNSourceObjectCellStateNormal = 1;
// Element states only: the mouse is over this element.
inline constexpr QNSourceObjectCellState QNSourceObjectCellStateElementHovered = 2;
// The row is drawn as selected (never together with Normal).
inline constexpr QNSourceObjectCellState QNSourceObjectCellStateSelected = 4;
// The view's window is not the key window.
inline constexpr QNSourceObjectCellState QNSourceObjectCellStateInactive = 8;
// Element states only: this element is being pressed.
inline constexpr QNSourceObjectCellState QNSourceObjectCellStatePressed = 16;
// The mouse is inside the cell frame.
inline constexpr QNSourceObjectCellState QNSourceObjectCellStateHovered = 32;

enum class QNSourceObjectCellDelegateOperation {
  ElementWasClicked,
  LeftImageWasClicked,
  MenuForElement,
  ItemWasSelectedInMenu,
};

class QN_KIT_EXPORT QNSourceObjectCellDelegate {
 public:
  virtual ~QNSourceObjectCellDelegate() = default;
  virtual bool respondsToSourceObjectCellOperation(
      QNSourceObjectCellDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  // A press on a clickable element ended inside it and its action did not
  // take the click.
  virtual void sourceObjectCellElementWasClickedInView(QNSourceObjectCell& cell,
                                                       QNSourceObjectCellElement& element,
                                                       platform::View& view) {
    (void)cell, (void)element, (void)view;
  }
  virtual void sourceObjectCellLeftImageWasClickedInView(QNSourceObjectCell& cell,
                                                         platform::View& view) {
    (void)cell, (void)view;
  }
  // The menu a pop-up or pull-down element shows; `indexOfSelectedItem`
  // comes in as -1 and may be set to the item to place under the mouse.
  virtual std::shared_ptr<platform::Menu> sourceObjectCellMenuForElement(
      QNSourceObjectCell& cell, QNSourceObjectCellElement& element,
      std::int64_t* indexOfSelectedItem) {
    (void)cell, (void)element, (void)indexOfSelectedItem;
    return nullptr;
  }
  // After an element's menu closed: its highlighted item and whether it was chosen.
  virtual void sourceObjectCellItemWasSelectedInMenu(
      QNSourceObjectCell& cell, const std::shared_ptr<platform::MenuItem>& item, bool chosen,
      const std::shared_ptr<platform::Menu>& menu) {
    (void)cell, (void)item, (void)chosen, (void)menu;
  }
};
