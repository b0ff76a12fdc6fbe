/*
 * Makes attributes labelled with category, kind and index path, and keeps the flag that says
 * whether a layout pass is due. The labelled attributes start from the virtual
 * makeLayoutAttributes, so a subclass's own attributes class is used throughout. invalidateLayout
 * goes through invalidateLayoutWithContext, which only sets the flag; the pass waits for
 * prepareLayoutIfNeeded. An override of invalidateLayoutWithContext must call the base, or no new
 * pass follows.
 */
#include "platform/collection/CollectionViewLayout.h"

#include <utility>

namespace platform {

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayout::makeLayoutAttributes() const {
  return std::make_shared<CollectionViewLayoutAttributes>();
}

std::unique_ptr<CollectionViewLayoutInvalidationContext>
CollectionViewLayout::makeInvalidationContext() const {
  return std::make_unique<CollectionViewLayoutInvalidationContext>();
}

namespace {

std::shared_ptr<CollectionViewLayoutAttributes> named(
    std::shared_ptr<CollectionViewLayoutAttributes> attributes, CollectionElementCategory category,
    std::string kind, const IndexPath& path) {
  // A null from a makeLayoutAttributes override is passed on to the caller.
  if (!attributes) return nullptr;
  attributes->setRepresentedElement(category, std::move(kind));
  attributes->setIndexPath(path);
  return attributes;
}

}  // namespace

std::shared_ptr<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForItem(
    const IndexPath& path) const {
  return named(makeLayoutAttributes(), CollectionElementCategory::Item, {}, path);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                           const IndexPath& path) const {
  return named(makeLayoutAttributes(), CollectionElementCategory::SupplementaryView, kind, path);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForDecorationView(const std::string& kind,
                                                        const IndexPath& path) const {
  return named(makeLayoutAttributes(), CollectionElementCategory::DecorationView, kind, path);
}

std::shared_ptr<CollectionViewLayoutAttributes>
CollectionViewLayout::layoutAttributesForInterItemGap(const IndexPath& path) const {
  return named(makeLayoutAttributes(), CollectionElementCategory::InterItemGap,
               kCollectionElementKindInterItemGapIndicator, path);
}

void CollectionViewLayout::registerDecorationView(const std::string& kind,
                                                  DecorationViewFactory factory) {
  // Registering a kind again replaces its factory. An empty factory is stored too, and the
  // collection view then shows nothing for that kind.
  decorationViewFactories_[kind] = std::move(factory);
}

std::unique_ptr<CollectionViewLayoutInvalidationContext>
CollectionViewLayout::invalidationContextForBoundsChange(const Rect& newBounds) {
  // The base does not record the new bounds in the context.
  return makeInvalidationContext();
}

void CollectionViewLayout::invalidateLayout() {
  auto context = makeInvalidationContext();
  context->setInvalidateEverything(true);
  invalidateLayoutWithContext(*context);
}

void CollectionViewLayout::invalidateLayoutWithContext(
    const CollectionViewLayoutInvalidationContext& context) {
  needsPrepare_ = true;
}

void CollectionViewLayout::prepareLayoutIfNeeded() {
  if (!needsPrepare_) return;
  // Cleared before the pass, so an invalidation made inside prepareLayout survives and brings
  // another pass at the next call; cleared afterwards, it would be lost.
  needsPrepare_ = false;
  prepareLayout();
}

}  // namespace platform
