/*
 * Gathers the index paths one invalidation names into ordered sets, one for items and one per
 * element kind for the other two categories, and hands them out as vectors. A category's storage
 * is made by the first call that names it, so a reader can tell an untouched category from one
 * named without paths. Repeated calls add to the sets.
 */
#include "platform/collection/CollectionViewLayoutInvalidationContext.h"

namespace platform {

void CollectionViewLayoutInvalidationContext::invalidateItemsAtIndexPaths(
    const IndexPathSet& paths) {
  if (!items_) items_.emplace();
  items_->insert(paths.begin(), paths.end());
}

void CollectionViewLayoutInvalidationContext::invalidateSupplementaryElementsOfKind(
    const std::string& kind, const IndexPathSet& paths) {
  // Looking the kind up makes its entry even when paths is empty, so that kind is then listed with
  // an empty vector.
  if (!supplementary_) supplementary_.emplace();
  (*supplementary_)[kind].insert(paths.begin(), paths.end());
}

void CollectionViewLayoutInvalidationContext::invalidateDecorationElementsOfKind(
    const std::string& kind, const IndexPathSet& paths) {
  if (!decoration_) decoration_.emplace();
  (*decoration_)[kind].insert(paths.begin(), paths.end());
}

std::optional<std::vector<IndexPath>>
CollectionViewLayoutInvalidationContext::invalidatedItemIndexPaths() const {
  if (!items_) return std::nullopt;
  return std::vector<IndexPath>(items_->begin(), items_->end());
}

std::optional<IndexPathsByElementKind>
CollectionViewLayoutInvalidationContext::invalidatedSupplementaryIndexPaths() const {
  return listed(supplementary_);
}

std::optional<IndexPathsByElementKind>
CollectionViewLayoutInvalidationContext::invalidatedDecorationIndexPaths() const {
  return listed(decoration_);
}

std::optional<IndexPathsByElementKind> CollectionViewLayoutInvalidationContext::listed(
    const std::optional<std::map<std::string, IndexPathSet>>& byKind) {
  if (!byKind) return std::nullopt;
  IndexPathsByElementKind result;
  // The sets are sorted and hold no duplicates, so plain copies keep the promised order.
  for (const auto& [kind, paths] : *byKind) result[kind].assign(paths.begin(), paths.end());
  return result;
}

}  // namespace platform
