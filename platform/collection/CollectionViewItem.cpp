/*
 * Puts a layout's attributes on views: items and adopting elements share one helper for frame,
 * alpha and hidden state, and either can override how it is applied.
 */
#include "platform/collection/CollectionViewItem.h"

namespace platform {

void applyLayoutAttributesToView(View& view, const CollectionViewLayoutAttributes& attributes) {
  view.setFrame(attributes.frame());
  view.setAlphaValue(attributes.alpha());
  view.setHidden(attributes.isHidden());
}

void CollectionViewElement::applyLayoutAttributes(
    const CollectionViewLayoutAttributes& attributes) {
  applyLayoutAttributesToView(elementView(), attributes);
}

void CollectionViewItem::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
  // An item without a view ignores them.
  if (const auto& itemView = view()) applyLayoutAttributesToView(*itemView, attributes);
}

}  // namespace platform
