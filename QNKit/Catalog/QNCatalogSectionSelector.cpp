/*
 * Keeps a list of catalog sections, the identifier of the selected one, and a frame width that
 * fits the labels. The selection is an identifier rather than a pointer, so it can outlast a
 * replaced list; setItems checks it against the new items.
 */
#include "QNKit/Catalog/QNCatalogSectionSelector.h"

#include <cmath>

#include "platform/core/Value.h"
#include "platform/graphics/StringDrawing.h"

namespace {

// Each item: its label's width and room around it.
constexpr double kSectionItemPadding = 24;

}  // namespace

void QNCatalogSectionSelector::setItems(std::vector<std::shared_ptr<QNCatalogSectionItem>> items) {
  items_ = std::move(items);
  if (selected_ && itemWithIdentifier(*selected_)) return;
  selected_.reset();
  if (!items_.empty()) selected_ = items_.front()->identifier();
}

void QNCatalogSectionSelector::sizeToFit() {
  double width = 0;
  for (const auto& item : items_) {
    width += platform::StringDrawing::sizeWithAttributes(item->label(), platform::Value()).width +
             kSectionItemPadding;
  }
  platform::Rect frame = this->frame();
  // Only the width changes: labels 40.2 and 50.1 wide give 40.2 + 24 + 50.1 + 24 = 138.3, stored
  // as 139.
  frame.size.width = std::ceil(width);
  setFrame(frame);
}

std::shared_ptr<QNCatalogSectionItem> QNCatalogSectionSelector::itemWithIdentifier(
    const std::string& identifier) const {
  for (const auto& item : items_) {
    if (item->identifier() == identifier) return item;
  }
  return nullptr;
}

bool QNCatalogSectionSelector::setSelectedItemWithIdentifier(const std::string& identifier,
                                                             bool sendAction) {
  if (!itemWithIdentifier(identifier)) return false;
  // No selection compares unequal to any text, so a first selection counts as a change.
  const bool changed = selected_ != identifier;
  selected_ = identifier;
  if (changed && sendAction && action_) action_(*this);
  return true;
}
