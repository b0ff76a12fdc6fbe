/*
 * Forwards menu and selection calls to the PopUpButtonCell, which holds both the menu and the
 * selection. Lookups turn a title, tag or represented object into an index, with -1 for no match,
 * and the select methods all end in selectItemAtIndex, which reads -1 as no selection. A press
 * tracks the menu, then sets the selection, then sends an action.
 */
#include "platform/ui/PopUpButton.h"

#include "platform/core/ClassBuilder.h"
#include "platform/ui/Window.h"

namespace platform {

PopUpButton::PopUpButton(Rect frame, bool pullsDown)
    : Button(frame, std::make_shared<PopUpButtonCell>(pullsDown)) {
  runtimeClass();
}

const std::shared_ptr<Class>& PopUpButton::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<PopUpButton>("PopUpButton", Button::runtimeClass()).commit();
  return cls;
}

std::shared_ptr<Menu> PopUpButton::menu() const {
  auto* c = popUpCell();
  return c ? c->menu() : nullptr;
}

void PopUpButton::setMenu(std::shared_ptr<Menu> menu) {
  if (auto* c = popUpCell()) c->setMenu(std::move(menu));
}

bool PopUpButton::pullsDown() const {
  auto* c = popUpCell();
  return c && c->pullsDown();
}

void PopUpButton::setPullsDown(bool pullsDown) {
  if (auto* c = popUpCell()) c->setPullsDown(pullsDown);
}

// A repeated title moves to the end as a new item: A, B, C plus A gives B, C, A.
void PopUpButton::addItemWithTitle(std::string title) {
  // One item per title: an item of the same title goes first.
  if (auto existing = itemWithTitle(title)) menu()->removeItem(existing);
  menu()->addItemWithTitle(std::move(title), "", "");
  setNeedsDisplay(true);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (const auto& title : titles) addItemWithTitle(title);
}

// The index counts after the old item is gone: inserting A at 1 into A, B, C gives B, A, C.
void PopUpButton::insertItemWithTitle(std::string title, std::size_t index) {
  if (auto existing = itemWithTitle(title)) menu()->removeItem(existing);
  menu()->insertItem(std::make_shared<MenuItem>(std::move(title)), index);
  setNeedsDisplay(true);
}

void PopUpButton::removeItemAtIndex(std::size_t index) {
  menu()->removeItemAtIndex(index);
  setNeedsDisplay(true);
}

void PopUpButton::removeAllItems() {
  menu()->removeAllItems();
  setNeedsDisplay(true);
}

std::vector<std::shared_ptr<MenuItem>> PopUpButton::itemArray() const { return menu()->items(); }
std::size_t PopUpButton::numberOfItems() const { return menu()->numberOfItems(); }

std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(std::size_t index) const {
  return menu()->itemAtIndex(index);
}

std::shared_ptr<MenuItem> PopUpButton::itemWithTitle(std::string_view title) const {
  return menu()->itemWithTitle(title);
}

std::shared_ptr<MenuItem> PopUpButton::lastItem() const {
  const std::size_t count = numberOfItems();
  // The count is unsigned, so an empty menu is caught before count - 1 can wrap.
  return count ? itemAtIndex(count - 1) : nullptr;
}

std::int64_t PopUpButton::indexOfItem(const std::shared_ptr<MenuItem>& item) const {
  return menu()->indexOfItem(item);
}

std::int64_t PopUpButton::indexOfItemWithTitle(std::string_view title) const {
  auto item = itemWithTitle(title);
  return item ? indexOfItem(item) : -1;
}

std::int64_t PopUpButton::indexOfItemWithTag(std::int64_t tag) const {
  auto item = menu()->itemWithTag(tag);
  return item ? indexOfItem(item) : -1;
}

std::int64_t PopUpButton::indexOfItemWithRepresentedObject(const Value& object) const {
  const auto items = itemArray();
  // Among equal objects the lowest index wins.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i]->representedObject() == object) return static_cast<std::int64_t>(i);
  }
  return -1;
}

void PopUpButton::selectItem(const std::shared_ptr<MenuItem>& item) {
  selectItemAtIndex(item ? indexOfItem(item) : -1);
}

void PopUpButton::selectItemAtIndex(std::int64_t index) {
  if (auto* c = popUpCell()) c->selectItemAtIndex(index);
}

// An unknown title yields -1 and so clears the selection.
void PopUpButton::selectItemWithTitle(std::string_view title) {
  selectItemAtIndex(indexOfItemWithTitle(title));
}

bool PopUpButton::selectItemWithTag(std::int64_t tag) {
  const std::int64_t index = indexOfItemWithTag(tag);
  // Unlike an unknown title, an unknown tag leaves the selection as it was.
  if (index < 0) return false;
  selectItemAtIndex(index);
  return true;
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const {
  auto* c = popUpCell();
  return c ? c->selectedItem() : nullptr;
}

std::int64_t PopUpButton::indexOfSelectedItem() const {
  auto* c = popUpCell();
  return c ? c->indexOfSelectedItem() : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
  auto item = selectedItem();
  return item ? item->title() : std::string();
}

// Makes the cell's answer explicit: with C selected in A, B, C and then removed, a pop-up reports
// index 0, and selecting 0 marks A on.
void PopUpButton::synchronizeTitleAndSelectedItem() { selectItemAtIndex(indexOfSelectedItem()); }

void PopUpButton::mouseDown(const UIEvent&) {
  if (!isEnabled()) return;
  // Code run while the menu is up may drop the last outside reference to the button, which is
  // still used after tracking.
  auto keepAlive = shared_from_this();
  highlight(true);
  std::optional<Rect> anchor;
  if (auto shown = window())
    anchor = shown->convertRectToScreen(convertRectToView(bounds(), nullptr));
  auto chosen = menu()->popUpAndTrack(anchor);
  highlight(false);
  // Dismissing the menu changes no selection and sends nothing.
  if (!chosen) return;
  // Selected before any action goes out, so a handler that asks for the selected item gets the new
  // one.
  if (!pullsDown()) selectItem(chosen);
  if (!chosen->action().empty()) {
    menu()->chooseItem(chosen);
  } else {
    sendAction(action(), target());
  }
}

}  // namespace platform
