/*
 * Records which items, supplementary and decoration elements are invalidated, either in this
 * object or in the platform's context. Each method picks the side by the same version test, so
 * what was written is read back from the same place. On the platform's side the alt fields stay
 * unset.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutInvalidationContext.h"

#include "platform/host/HostConfiguration.h"

using platform::IndexPath;
using platform::IndexPathsByElementKind;
using platform::IndexPathSet;
using Base = platform::CollectionViewLayoutInvalidationContext;

bool QNCollectionTableViewLayoutInvalidationContext::keepsOwnInvalidations() {
  // Version 1504 itself already uses the platform's storage.
  return platform::HostConfiguration::appKitVersionNumber() <
         kQNCollectionTableViewAppKitVersionKeepingInvalidations;
}

void QNCollectionTableViewLayoutInvalidationContext::listOnceAtEnd(
    std::optional<IndexPathsByElementKind>& into, const std::string& kind,
    const IndexPathSet& paths) {
  if (!into) into.emplace();
  std::vector<IndexPath>& list = (*into)[kind];
  // Removing first keeps a path from being listed twice and moves it to the end: a, b, c with b
  // named again becomes a, c, b.
  std::erase_if(list, [&](const IndexPath& p) { return paths.contains(p); });
  list.insert(list.end(), paths.begin(), paths.end());
}

void QNCollectionTableViewLayoutInvalidationContext::invalidateItemsAtIndexPaths(
    const IndexPathSet& paths) {
  if (!keepsOwnInvalidations()) return Base::invalidateItemsAtIndexPaths(paths);
  if (!altItems_) altItems_.emplace();
  // A set, so naming an item twice has no effect, and unlike the lists by kind it keeps no order
  // of naming.
  altItems_->insert(paths.begin(), paths.end());
}

void QNCollectionTableViewLayoutInvalidationContext::invalidateSupplementaryElementsOfKind(
    const std::string& kind, const IndexPathSet& paths) {
  if (!keepsOwnInvalidations()) return Base::invalidateSupplementaryElementsOfKind(kind, paths);
  listOnceAtEnd(altSupplementary_, kind, paths);
}

void QNCollectionTableViewLayoutInvalidationContext::invalidateDecorationElementsOfKind(
    const std::string& kind, const IndexPathSet& paths) {
  if (!keepsOwnInvalidations()) return Base::invalidateDecorationElementsOfKind(kind, paths);
  listOnceAtEnd(altDecoration_, kind, paths);
}

std::optional<std::vector<IndexPath>>
QNCollectionTableViewLayoutInvalidationContext::invalidatedItemIndexPaths() const {
  if (!keepsOwnInvalidations()) return Base::invalidatedItemIndexPaths();
  // No value means that no item call was recorded; a call with an empty set gives an empty list
  // instead.
  if (!altItems_) return std::nullopt;
  return std::vector<IndexPath>(altItems_->begin(), altItems_->end());
}

std::optional<IndexPathsByElementKind>
QNCollectionTableViewLayoutInvalidationContext::invalidatedSupplementaryIndexPaths() const {
  if (!keepsOwnInvalidations()) return Base::invalidatedSupplementaryIndexPaths();
  return altSupplementary_;
}

std::optional<IndexPathsByElementKind>
QNCollectionTableViewLayoutInvalidationContext::invalidatedDecorationIndexPaths() const {
  if (!keepsOwnInvalidations()) return Base::invalidatedDecorationIndexPaths();
  return altDecoration_;
}
