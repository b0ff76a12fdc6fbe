// What one invalidation of a collection view layout names: everything, the
// data source's counts, or single items, supplementary and decoration
// elements. The collection view sets the first two; layouts and their clients
// add elements. Layouts may subclass it to carry more (their
// makeInvalidationContext names the class).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/collection/IndexPath.h"

namespace platform {

// Element kind → the invalidated index paths of that kind.
using IndexPathsByElementKind = std::map<std::string, std::vector<IndexPath>>;

class CollectionViewLayoutInvalidationContext {
 public:
  CollectionViewLayoutInvalidationContext() = default;
  virtual ~CollectionViewLayoutInvalidationContext() = default;

  bool invalidateEverything() const { return invalidateEverything_; }
  void setInvalidateEverything(bool flag) { invalidateEverything_ = flag; }
  bool invalidateDataSourceCounts() const { return invalidateDataSourceCounts_; }
  void setInvalidateDataSourceCounts(bool flag) { invalidateDataSourceCounts_ = flag; }

  virtual void invalidateItemsAtIndexPaths(const IndexPathSet& paths);
  virtual void invalidateSupplementaryElementsOfKind(const std::string& kind,
                                                     const IndexPathSet& paths);
  virtual void invalidateDecorationElementsOfKind(const std::string& kind,
                                                  const IndexPathSet& paths);

  // None until something of that category was invalidated (an empty set
  // given counts as something). Each index path is listed once, in order.
  virtual std::optional<std::vector<IndexPath>> invalidatedItemIndexPaths() const;
  virtual std::optional<IndexPathsByElementKind> invalidatedSupplementaryIndexPaths() const;
  virtual std::optional<IndexPathsByElementKind> invalidatedDecorationIndexPaths() const;

 private:
  static std::optional<IndexPathsByElementKind> listed(
      const std::optional<std::map<std::string, IndexPathSet>>& byKind);

  bool invalidateEverything_ = false;
  bool invalidateDataSourceCounts_ = false;
  std::optional<IndexPathSet> items_;
  std::optional<std::map<std::string, IndexPathSet>> supplementary_;
  std::optional<std::map<std::string, IndexPathSet>> decoration_;
};

}  // namespace platform
