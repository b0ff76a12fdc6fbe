/*
 * Fills in a selector item and passes a change of its emphasis on to the view that holds it.
 */
#include "QNKit/controls/QNSelectorItem.h"

#include "QNKit/controls/QNSelectorView.h"

std::shared_ptr<QNSelectorItem> QNSelectorItem::itemWithIdentifier(
    std::optional<std::string> identifier, std::shared_ptr<platform::Image> image,
    std::string label, std::optional<std::string> subLabel) {
  auto item = std::make_shared<QNSelectorItem>();
  item->initWithIdentifier(std::move(identifier), std::move(image), std::move(label),
                           std::move(subLabel));
  return item;
}

void QNSelectorItem::initWithIdentifier(std::optional<std::string> identifier,
                                        std::shared_ptr<platform::Image> image, std::string label,
                                        std::optional<std::string> subLabel) {
  identifier_ = std::move(identifier);
  image_ = std::move(image);
  label_ = std::move(label);
  subLabel_ = std::move(subLabel);
  // The cached key goes back to "never drawn", since a picture made for the former contents no
  // longer fits the new ones.
  lastDrawnSelectState_ = kNeverDrawnSelectState;
}

void QNSelectorItem::setEmphasized(bool emphasized) {
  if (emphasized == emphasized_) return;
  emphasized_ = emphasized;
  // The view is held weakly, so an item outside a view, or one whose view is gone, just stores the
  // flag.
  if (auto view = selectorView()) view->redrawItem(*this);
}
