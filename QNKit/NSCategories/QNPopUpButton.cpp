/*
 * Fills pop-up buttons with items that carry objects, and selects by those objects. Adding and
 * searching both pass the object through nullForMissing, so an item stored without an object can
 * be found again by a missing object; reading the selection turns null back into nothing. Items
 * are made by QNMenuItemTools and appended to the button's menu, so their order is the order of
 * the calls.
 */
#include "QNKit/NSCategories/QNPopUpButton.h"

#include "QNKit/NSCategories/QNMenuItemTools.h"
#include "platform/ui/Menu.h"

namespace QNPopUpButton {

namespace {

platform::Value nullForMissing(const platform::Value& object) {
  return object ? object : platform::Value::null();
}

}  // namespace

std::shared_ptr<platform::PopUpButton> popupButtonWithObjectsAndTitles(
    const std::vector<platform::Value>& objectsAndTitles, platform::ControlSize controlSize,
    bool forAutoLayout) {
  auto button = std::make_shared<platform::PopUpButton>(platform::Rect{}, false);
  initWithObjectsAndTitles(*button, objectsAndTitles, controlSize, forAutoLayout);
  return button;
}

void initWithObjectsAndTitles(platform::PopUpButton& button,
                              const std::vector<platform::Value>& objectsAndTitles,
                              platform::ControlSize controlSize, bool forAutoLayout) {
  // Set here too, because a caller may pass in a button that was made as a pull-down. Items
  // already in the menu are not removed; new ones follow them.
  button.setPullsDown(false);
  // Under auto layout the autoresizing mask must not become constraints, as these would compete
  // with the caller's own.
  button.setTranslatesAutoresizingMaskIntoConstraints(!forAutoLayout);
  // Steps by whole pairs, and the test on i + 1 keeps the title index in range: five elements give
  // the pairs (0, 1) and (2, 3), and element 4 is left over.
  for (std::size_t i = 0; i + 1 < objectsAndTitles.size(); i += 2) {
    const platform::Value& title = objectsAndTitles[i + 1];
    // The object of a pair with a null title is dropped, since a separator is added without one.
    if (title.isNull()) {
      addSeperatorItem(button);
    } else {
      // A title that is not a string is shown as its description.
      addItemWithTitle(button, title.stringIfString().value_or(title.description()), controlSize,
                       objectsAndTitles[i]);
    }
  }
}

std::shared_ptr<platform::MenuItem> addItemWithTitle(platform::PopUpButton& button,
                                                     std::string title, std::string action,
                                                     std::string keyEquivalent,
                                                     platform::ControlSize controlSize,
                                                     const platform::Value& representedObject) {
  auto item = QNMenuItemTools::menuItemWithTitle(std::move(title), std::move(action),
                                                 std::move(keyEquivalent), controlSize);
  item->setRepresentedObject(nullForMissing(representedObject));
  button.menu()->addItem(item);
  return item;
}

std::shared_ptr<platform::MenuItem> addItemWithTitle(platform::PopUpButton& button,
                                                     std::string title,
                                                     platform::ControlSize controlSize,
                                                     const platform::Value& representedObject) {
  return addItemWithTitle(button, std::move(title), {}, {}, controlSize, representedObject);
}

std::shared_ptr<platform::MenuItem> addSeperatorItem(platform::PopUpButton& button) {
  auto item = platform::MenuItem::separatorItem();
  button.menu()->addItem(item);
  return item;
}

bool selectItemWithRepresentedObject(platform::PopUpButton& button, const platform::Value& object) {
  const std::int64_t index = button.indexOfItemWithRepresentedObject(nullForMissing(object));
  // A negative index means no item matched; leaving here keeps the current selection.
  if (index < 0) return false;
  button.selectItemAtIndex(index);
  return true;
}

void setSelectedRepresentedObject(platform::PopUpButton& button, const platform::Value& object) {
  // The result is dropped, so a caller who must know whether an item matched needs
  // selectItemWithRepresentedObject instead.
  selectItemWithRepresentedObject(button, object);
}

platform::Value selectedRepresentedObject(const platform::PopUpButton& button) {
  auto item = button.selectedItem();
  if (!item) return platform::Value();
  platform::Value object = item->representedObject();
  // An item holding null and a button with no selection give the same empty answer, so callers
  // cannot tell them apart by it.
  return object.isNull() ? platform::Value() : object;
}

}  // namespace QNPopUpButton
