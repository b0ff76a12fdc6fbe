// The base of collection view layouts. A layout places the elements of the
// collection view that owns it: it prepares (a layout pass) when invalidated,
// answers the content size and the attributes of elements, and takes part in
// batch updates. The collection view drives it:
//
//   - before any query it runs prepareLayout when the layout was invalidated
//     since its last pass (prepareLayoutIfNeeded);
//   - when its visible bounds change it asks shouldInvalidateLayoutForBoundsChange
//     and invalidates with invalidationContextForBoundsChange;
//   - a batch update invalidates the data-source counts, then calls
//     prepareForCollectionViewUpdates, prepares, asks the index paths to insert
//     and delete of every supplementary and decoration kind, and ends with
//     finalizeCollectionViewUpdates.
//
// The base answers nothing (no elements, empty sets), so subclasses start
// from its answers. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/collection/CollectionViewLayoutInvalidationContext.h"
#include "platform/collection/CollectionViewUpdateItem.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/Value.h"

namespace platform {

class CollectionView;
class View;

using LayoutAttributesList = std::vector<std::shared_ptr<CollectionViewLayoutAttributes>>;

class CollectionViewLayout {
 public:
  using DecorationViewFactory = std::function<std::shared_ptr<View>()>;

  CollectionViewLayout() = default;
  virtual ~CollectionViewLayout() = default;
  CollectionViewLayout(const CollectionViewLayout&) = delete;
  CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;

  // The collection view that shows this layout; null before it is set.
  CollectionView* collectionView() const { return collectionView_; }

  // The layout's attributes class and invalidation context class.
  virtual std::shared_ptr<CollectionViewLayoutAttributes> makeLayoutAttributes() const;
  virtual std::unique_ptr<CollectionViewLayoutInvalidationContext> makeInvalidationContext() const;

  // Attributes of each category, made with makeLayoutAttributes.
  std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForItem(
      const IndexPath& path) const;
  std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryView(
      const std::string& kind, const IndexPath& path) const;
  std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForDecorationView(
      const std::string& kind, const IndexPath& path) const;
  std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForInterItemGap(
      const IndexPath& path) const;

  // The decoration views of a kind (the collection view makes them where the
  // layout places decoration attributes of that kind).
  void registerDecorationView(const std::string& kind, DecorationViewFactory factory);
  const std::map<std::string, DecorationViewFactory>& decorationViewFactories() const {
    return decorationViewFactories_;
  }

  // --- The layout pass and queries ---
  virtual void prepareLayout() {}
  virtual Size collectionViewContentSize() const { return {}; }
  virtual LayoutAttributesList layoutAttributesForElementsInRect(const Rect& rect) { return {}; }
  virtual std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const IndexPath& path) {
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForSupplementaryViewOfKind(const std::string& kind, const IndexPath& path) {
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, const IndexPath& path) {
    return nullptr;
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  layoutAttributesForInterItemGapBeforeIndexPath(const IndexPath& path) {
    return nullptr;
  }

  // --- Invalidation ---
  virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) { return false; }
  virtual std::unique_ptr<CollectionViewLayoutInvalidationContext>
  invalidationContextForBoundsChange(const Rect& newBounds);
  // Everything: a context with invalidateEverything set.
  void invalidateLayout();
  // Marks the layout for a pass before the next query.
  virtual void invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& context);
  bool needsPrepare() const { return needsPrepare_; }
  // prepareLayout when invalidated since the last pass.
  void prepareLayoutIfNeeded();

  // --- Batch updates ---
  virtual void prepareForCollectionViewUpdates(const std::vector<CollectionViewUpdateItem>& items) {
  }
  virtual IndexPathSet indexPathsToInsertForSupplementaryViewOfKind(const std::string& kind) {
    return {};
  }
  virtual IndexPathSet indexPathsToDeleteForSupplementaryViewOfKind(const std::string& kind) {
    return {};
  }
  virtual IndexPathSet indexPathsToInsertForDecorationViewOfKind(const std::string& kind) {
    return {};
  }
  virtual IndexPathSet indexPathsToDeleteForDecorationViewOfKind(const std::string& kind) {
    return {};
  }
  virtual std::shared_ptr<CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingSupplementaryElementOfKind(const std::string& kind,
                                                                const IndexPath& path) {
    return nullptr;
  }
  virtual void finalizeCollectionViewUpdates() {}

 private:
  friend class CollectionView;

  CollectionView* collectionView_ = nullptr;  // the collection view owns its layout
  bool needsPrepare_ = true;
  std::map<std::string, DecorationViewFactory> decorationViewFactories_;
};

}  // namespace platform
