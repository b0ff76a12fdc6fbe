// What a collection view asks of its data source (the counts, and the items
// and supplementary views it shows) and the base of
// its delegates. Layouts find the delegate operations they use by casting the
// delegate to their own delegate interface; an interface the delegate does
// not adopt is an operation it does not implement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/collection/IndexPath.h"

namespace platform {

class CollectionView;
class CollectionViewItem;
class View;

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInCollectionView(CollectionView& collectionView) {
    return 1;
  }
  virtual std::int64_t numberOfItemsInSection(CollectionView& collectionView,
                                              std::int64_t section) = 0;
  // The item to show at the index path, usually from makeItemWithIdentifier;
  // none shows nothing there.
  virtual std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      CollectionView& collectionView, const IndexPath& path) {
    return nullptr;
  }
  // The supplementary view of the kind at the index path, usually from
  // makeSupplementaryViewOfKind; none shows nothing there.
  virtual std::shared_ptr<View> viewForSupplementaryElementOfKind(CollectionView& collectionView,
                                                                  const std::string& kind,
                                                                  const IndexPath& path) {
    return nullptr;
  }
};

class CollectionViewDelegate {
 public:
  virtual ~CollectionViewDelegate() = default;
};

}  // namespace platform
