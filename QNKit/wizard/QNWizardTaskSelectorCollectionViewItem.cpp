/*
 * Keeps the tile and the base class in step: both setters tell the tile, if there is one, and then
 * the base class, which hears of the change either way.
 */
#include "QNKit/wizard/QNWizardTaskSelectorCollectionViewItem.h"

std::shared_ptr<QNWizardTaskSelectorItemView> QNWizardTaskSelectorCollectionViewItem::tileView() {
  // Null before the view is loaded, and for a view of another class.
  return isViewLoaded() ? std::dynamic_pointer_cast<QNWizardTaskSelectorItemView>(view()) : nullptr;
}

void QNWizardTaskSelectorCollectionViewItem::setSelected(bool selected) {
  if (auto tile = tileView()) tile->setSelected(selected);
  PrototypeCollectionViewItem::setSelected(selected);
}

void QNWizardTaskSelectorCollectionViewItem::setItemRepresentedObject(
    std::shared_ptr<platform::Object> object) {
  if (auto tile = tileView()) tile->setRepresentedObject(object);
  PrototypeCollectionViewItem::setItemRepresentedObject(std::move(object));
}

std::shared_ptr<platform::PrototypeCollectionViewItem>
QNWizardTaskSelectorCollectionViewItem::newItemFromPrototype() {
  auto item = std::make_shared<QNWizardTaskSelectorCollectionViewItem>();
  // A prototype without a loaded view gives its copy a default frame.
  const platform::Rect frame = isViewLoaded() ? view()->frame() : platform::Rect{};
  item->setView(std::make_shared<QNWizardTaskSelectorItemView>(frame));
  return item;
}
