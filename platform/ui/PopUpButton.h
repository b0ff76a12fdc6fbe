// Pop-up buttons: a button whose menu lists choices, one of them selected and
// shown as the title (or, pulling down, a menu of commands under a fixed
// title). A click pops the menu up; the item chosen there becomes the
// selection and sends its own action when it has one, else the button's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Class.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButtonCell.h"

namespace platform {

class PopUpButton : public Button {
 public:
  explicit PopUpButton(Rect frame = {}, bool pullsDown = false);

  static const std::shared_ptr<Class>& runtimeClass();

  PopUpButtonCell* popUpCell() const { return dynamic_cast<PopUpButtonCell*>(cell().get()); }
  std::shared_ptr<Menu> menu() const;
  void setMenu(std::shared_ptr<Menu> menu);
  bool pullsDown() const;
  void setPullsDown(bool pullsDown);

  // Items; the first one added to a pop-up is selected.
  void addItemWithTitle(std::string title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  void insertItemWithTitle(std::string title, std::size_t index);
  void removeItemAtIndex(std::size_t index);
  void removeAllItems();
  std::vector<std::shared_ptr<MenuItem>> itemArray() const;
  std::size_t numberOfItems() const;
  std::shared_ptr<MenuItem> itemAtIndex(std::size_t index) const;
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;
  std::shared_ptr<MenuItem> lastItem() const;
  // -1 when none.
  std::int64_t indexOfItem(const std::shared_ptr<MenuItem>& item) const;
  std::int64_t indexOfItemWithTitle(std::string_view title) const;
  std::int64_t indexOfItemWithTag(std::int64_t tag) const;
  std::int64_t indexOfItemWithRepresentedObject(const Value& object) const;

  // Selecting an index out of range clears the selection.
  void selectItem(const std::shared_ptr<MenuItem>& item);
  void selectItemAtIndex(std::int64_t index);
  void selectItemWithTitle(std::string_view title);
  bool selectItemWithTag(std::int64_t tag);
  std::shared_ptr<MenuItem> selectedItem() const;
  std::int64_t indexOfSelectedItem() const;
  std::string titleOfSelectedItem() const;
  // The selection follows the removal or insertion of items.
  void synchronizeTitleAndSelectedItem();

  void mouseDown(const UIEvent& event) override;
};

}  // namespace platform
