// What a collection view asks of its data source (the counts) and the base of
// its delegates. Layouts find the delegate operations they use by casting the
// delegate to their own delegate interface; an interface the delegate does
// not adopt is an operation it does not implement.
#pragma once

#include <cstdint>

namespace platform {

class CollectionView;

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInCollectionView(CollectionView& collectionView) {
    return 1;
  }
  virtual std::int64_t numberOfItemsInSection(CollectionView& collectionView,
                                              std::int64_t section) = 0;
};

class CollectionViewDelegate {
 public:
  virtual ~CollectionViewDelegate() = default;
};

}  // namespace platform
