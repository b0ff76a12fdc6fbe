// The collection view, kept to what its layouts call so far: counts from its
// data source (bounded), its delegate, the selection, the visible part of it
// in its enclosing clip view, scrolling, the elements in the visible rect, and
// batch updates. A collection view is flipped and sits as the document view of
// a clip view; its frame follows the layout's content size.
//
// Batch updates run in the platform's order (see CollectionViewLayout.h). No
// views are animated: performBatchUpdates answers which supplementary and
// decoration elements appear and disappear, which is what the views would
// animate. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/collection/CollectionViewDataSource.h"
#include "platform/collection/CollectionViewLayout.h"
#include "platform/collection/CollectionViewUpdateItem.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/IndexSet.h"
#include "platform/ui/View.h"

namespace platform {

// Counts a data source answers beyond this are cut to it (and negative ones to 0).
inline constexpr std::int64_t kCollectionViewMaximumCount = 10'000'000;

// The elements a batch update made appear or disappear, by kind.
struct CollectionViewUpdateReport {
  std::map<std::string, IndexPathSet> supplementaryToInsert;
  std::map<std::string, IndexPathSet> supplementaryToDelete;
  std::map<std::string, IndexPathSet> decorationToInsert;
  std::map<std::string, IndexPathSet> decorationToDelete;
  // Where appearing supplementary views start (those the layout answers for).
  std::map<std::string, LayoutAttributesList> appearingSupplementaryAttributes;
};

class CollectionView : public View {
 public:
  explicit CollectionView(Rect frame = {});
  ~CollectionView() override;

  bool isFlipped() const override { return true; }

  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

  // Not retained, as the platform's.
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<CollectionViewDataSource> source) { dataSource_ = source; }
  std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) { delegate_ = delegate; }

  // The data source's counts (0 without one), bounded by kCollectionViewMaximumCount.
  std::int64_t numberOfSections();
  std::int64_t numberOfItemsInSection(std::int64_t section);

  const IndexPathSet& selectionIndexPaths() const { return selection_; }
  void setSelectionIndexPaths(IndexPathSet paths) { selection_ = std::move(paths); }

  // The part of the bounds that shows in the superview (the bounds without one).
  Rect visibleRect() const;
  // Scrolls the enclosing clip view so that the point is at its top left, and
  // tells the layout of the new visible bounds.
  void scrollPoint(Point point);
  // Tells the layout when the visible bounds (the clip view's bounds) changed
  // since it was last told; called after scrolling and after the clip view
  // was resized.
  void noteVisibleBoundsChanged();

  // Prepares the layout when it needs it and sizes the frame to its content.
  void layoutIfNeeded();
  // The attributes of the elements in the visible rect: what the view shows.
  LayoutAttributesList layoutAttributesForVisibleElements();

  // Supplementary kinds the view shows views for; a batch update asks the
  // layout about these and about the layout's decoration kinds.
  void registerSupplementaryElementKind(const std::string& kind) {
    supplementaryKinds_.insert(kind);
  }

  // Forgets everything the layout computed.
  void reloadData();

  // Runs `updates` (which changes the data source and names the changes with
  // the calls below) as one update of the layout.
  CollectionViewUpdateReport performBatchUpdates(const std::function<void()>& updates);
  void insertItemsAtIndexPaths(const IndexPathSet& paths);
  void deleteItemsAtIndexPaths(const IndexPathSet& paths);
  void reloadItemsAtIndexPaths(const IndexPathSet& paths);
  void moveItemAtIndexPath(const IndexPath& from, const IndexPath& to);
  void insertSections(const IndexSet& sections);
  void deleteSections(const IndexSet& sections);

 private:
  void addUpdate(CollectionUpdateAction action, std::optional<IndexPath> before,
                 std::optional<IndexPath> after);
  CollectionViewUpdateReport collectUpdateReport();

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  IndexPathSet selection_;
  std::optional<Rect> lastVisibleBounds_;
  std::set<std::string> supplementaryKinds_;
  // The changes named by the batch update that runs; none outside one.
  std::optional<std::vector<CollectionViewUpdateItem>> pendingUpdates_;
};

}  // namespace platform
