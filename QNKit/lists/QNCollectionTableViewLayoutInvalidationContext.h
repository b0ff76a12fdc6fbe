// The collection table layout's invalidation context: besides the
// platform's, it carries a bounds change (old and new bounds), sections to
// hide and show, and supplementary elements to report as inserted or deleted
// in the next batch update. Before AppKit 1504 the platform context does not
// keep per-element invalidations of a subclass, so this one records them
// itself (each index path listed once, at the place it was last named).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/collection/CollectionViewLayoutInvalidationContext.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/IndexSet.h"
#include "platform/core/Value.h"

// Below this AppKit version the context keeps its own invalidations.
inline constexpr double kQNCollectionTableViewAppKitVersionKeepingInvalidations = 1504;

class QN_KIT_EXPORT QNCollectionTableViewLayoutInvalidationContext
    : public platform::CollectionViewLayoutInvalidationContext {
 public:
  using IndexPathSetsByKind = std::map<std::string, platform::IndexPathSet>;

  bool invalidateBounds() const { return invalidateBounds_; }
  void setInvalidateBounds(bool flag) { invalidateBounds_ = flag; }
  const platform::Rect& oldBounds() const { return oldBounds_; }
  void setOldBounds(const platform::Rect& bounds) { oldBounds_ = bounds; }
  const platform::Rect& newBounds() const { return newBounds_; }
  void setNewBounds(const platform::Rect& bounds) { newBounds_ = bounds; }
  const std::optional<platform::IndexSet>& sectionsToHide() const { return sectionsToHide_; }
  void setSectionsToHide(std::optional<platform::IndexSet> sections) {
    sectionsToHide_ = std::move(sections);
  }
  const std::optional<platform::IndexSet>& sectionsToShow() const { return sectionsToShow_; }
  void setSectionsToShow(std::optional<platform::IndexSet> sections) {
    sectionsToShow_ = std::move(sections);
  }
  const std::optional<IndexPathSetsByKind>& supplementaryElementIndexesToInsert() const {
    return toInsert_;
  }
  void setSupplementaryElementIndexesToInsert(std::optional<IndexPathSetsByKind> indexes) {
    toInsert_ = std::move(indexes);
  }
  const std::optional<IndexPathSetsByKind>& supplementaryElementIndexesToDelete() const {
    return toDelete_;
  }
  void setSupplementaryElementIndexesToDelete(std::optional<IndexPathSetsByKind> indexes) {
    toDelete_ = std::move(indexes);
  }

  // The platform's below AppKit 1504, else recorded here (read at each call).
  void invalidateItemsAtIndexPaths(const platform::IndexPathSet& paths) override;
  void invalidateSupplementaryElementsOfKind(const std::string& kind,
                                             const platform::IndexPathSet& paths) override;
  void invalidateDecorationElementsOfKind(const std::string& kind,
                                          const platform::IndexPathSet& paths) override;
  std::optional<std::vector<platform::IndexPath>> invalidatedItemIndexPaths() const override;
  std::optional<platform::IndexPathsByElementKind> invalidatedSupplementaryIndexPaths()
      const override;
  std::optional<platform::IndexPathsByElementKind> invalidatedDecorationIndexPaths() const override;

  // What this context recorded itself (below 1504 only).
  const std::optional<platform::IndexPathSet>& altInvalidatedItemIndexPaths() const {
    return altItems_;
  }
  const std::optional<platform::IndexPathsByElementKind>& altInvalidatedSupplementaryIndexPaths()
      const {
    return altSupplementary_;
  }
  const std::optional<platform::IndexPathsByElementKind>& altInvalidatedDecorationIndexPaths()
      const {
    return altDecoration_;
  }

 private:
  static bool keepsOwnInvalidations();
  static void listOnceAtEnd(std::optional<platform::IndexPathsByElementKind>& into,
                            const std::string& kind, const platform::IndexPathSet& paths);

  bool invalidateBounds_ = false;
  platform::Rect oldBounds_;
  platform::Rect newBounds_;
  std::optional<platform::IndexSet> sectionsToHide_;
  std::optional<platform::IndexSet> sectionsToShow_;
  std::optional<IndexPathSetsByKind> toInsert_;
  std::optional<IndexPathSetsByKind> toDelete_;
  std::optional<platform::IndexPathSet> altItems_;
  std::optional<platform::IndexPathsByElementKind> altSupplementary_;
  std::optional<platform::IndexPathsByElementKind> altDecoration_;
};
