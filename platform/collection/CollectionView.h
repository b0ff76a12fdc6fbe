// The collection view: counts from its data source (bounded), its delegate,
// the selection, the visible part of it in its enclosing clip view,
// scrolling, the elements in the visible rect, batch updates, and the views
// it shows: items and supplementary views made through registered factories
// and reused by identifier, decoration views from the layout's factories,
// each placed by its attributes (prepareContentInRect). It hit-tests items by
// their attributes, selects by mouse-down, drags items from a press through
// its dragging delegate (CollectionViewDragging.h), and turns Return into
// insertNewline and a right mouse-down into its menuForEvent. A collection
// view is flipped and sits as the document view of a clip view; its frame
// follows the layout's content size.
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
#include <tuple>
#include <vector>

#include "platform/collection/CollectionViewDataSource.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/collection/CollectionViewLayout.h"
#include "platform/collection/CollectionViewUpdateItem.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/IndexSet.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform {

class Menu;
class UIEvent;

// Where scrolling puts the target (bits; the values are our own).
enum : unsigned {
  kCollectionViewScrollPositionNone = 0,
  kCollectionViewScrollPositionTop = 1u << 0,
  kCollectionViewScrollPositionCenteredVertically = 1u << 1,
  kCollectionViewScrollPositionBottom = 1u << 2,
  kCollectionViewScrollPositionNearestHorizontalEdge = 1u << 3,
};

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

  // Shown items follow the selection.
  const IndexPathSet& selectionIndexPaths() const { return selection_; }
  void setSelectionIndexPaths(IndexPathSet paths);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool allowsEmptySelection() const { return allowsEmptySelection_; }
  void setAllowsEmptySelection(bool allows) { allowsEmptySelection_ = allows; }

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

  // --- Registration and reuse ---
  using ItemFactory = std::function<std::shared_ptr<CollectionViewItem>()>;
  using SupplementaryViewFactory = std::function<std::shared_ptr<View>()>;
  // The factory makes the items of the identifier (none forgets it).
  virtual void registerItemClass(ItemFactory factory, const std::string& identifier);
  // The factory makes the supplementary views of the kind and identifier;
  // the kind also becomes one the view shows.
  virtual void registerSupplementaryViewClass(SupplementaryViewFactory factory,
                                              const std::string& kind,
                                              const std::string& identifier);
  // A queued item of the identifier (prepared for reuse) or a new one from
  // its factory; none for an identifier without one.
  virtual std::shared_ptr<CollectionViewItem> makeItemWithIdentifier(const std::string& identifier,
                                                                     const IndexPath& path);
  virtual std::shared_ptr<View> makeSupplementaryViewOfKind(const std::string& kind,
                                                            const std::string& identifier,
                                                            const IndexPath& path);

  // --- The views shown ---
  // Makes the views of the elements in the rect and places them by their
  // attributes; the views of elements outside it go (items and
  // supplementary views to their reuse queues).
  virtual void prepareContentInRect(const Rect& rect);
  // A layout pass of the view shows the elements of the visible rect.
  void layout() override;
  // The shown item at the index path, or none.
  std::shared_ptr<CollectionViewItem> itemAtIndexPath(const IndexPath& path) const;
  std::vector<std::shared_ptr<CollectionViewItem>> visibleItems() const;
  IndexPathSet indexPathsForVisibleItems() const;
  std::optional<IndexPath> indexPathForItem(const CollectionViewItem& item) const;
  // The shown supplementary view of the kind at the index path, or none.
  std::shared_ptr<View> supplementaryViewForElementKind(const std::string& kind,
                                                        const IndexPath& path) const;
  // The item whose attributes' frame holds the point (in this view's
  // coordinates), the frontmost first; none over empty space.
  std::optional<IndexPath> indexPathForItemAtPoint(Point point);

  // --- Events ---
  bool acceptsFirstResponder() const override { return true; }
  // Selects the item under the mouse (a click on empty space clears the
  // selection when an empty one is allowed); the event goes no further. A
  // press on an item that turns into a drag runs a drag session.
  void mouseDown(const UIEvent& event) override;
  // Drops onto the view must carry one of these pasteboard types.
  void registerForDraggedTypes(const std::vector<std::string>& types) {
    draggedTypes_.insert(types.begin(), types.end());
  }
  bool isRegisteredForDraggedType(const std::string& type) const {
    return draggedTypes_.contains(type);
  }
  // Return becomes insertNewline; other keys pass on.
  void keyDown(const UIEvent& event) override;
  // The Return command; passed on as the key by default.
  virtual void insertNewline();
  // Asks menuForEvent; a menu pops up between willOpenMenu and didCloseMenu.
  void rightMouseDown(const UIEvent& event) override;
  virtual std::shared_ptr<Menu> menuForEvent(const UIEvent& event) { return nullptr; }
  virtual void willOpenMenu(const std::shared_ptr<Menu>& menu, const UIEvent& event) {}
  virtual void didCloseMenu(const std::shared_ptr<Menu>& menu, const UIEvent& event) {}

  // Forgets everything the layout computed, and the views shown.
  virtual void reloadData();

  // Runs `updates` (which changes the data source and names the changes with
  // the calls below) as one update of the layout.
  CollectionViewUpdateReport performBatchUpdates(const std::function<void()>& updates);
  virtual void insertItemsAtIndexPaths(const IndexPathSet& paths);
  virtual void deleteItemsAtIndexPaths(const IndexPathSet& paths);
  void reloadItemsAtIndexPaths(const IndexPathSet& paths);
  virtual void moveItemAtIndexPath(const IndexPath& from, const IndexPath& to);
  void insertSections(const IndexSet& sections);
  void deleteSections(const IndexSet& sections);

 protected:
  // The event's location in this view's coordinates.
  Point locationOfEvent(const UIEvent& event) const;

 private:
  // A shown element: its view, and the item for items.
  struct ShownElement {
    std::shared_ptr<View> view;
    std::shared_ptr<CollectionViewItem> item;
    int zIndex = 0;
    // Left, top, width and height: they hold a view without autoresizing-mask
    // constraints at the frame its attributes gave it.
    LayoutConstraints placement;
    std::optional<Rect> heldFrame;
  };
  using ElementKey = std::tuple<CollectionElementCategory, std::string, IndexPath>;

  void addUpdate(CollectionUpdateAction action, std::optional<IndexPath> before,
                 std::optional<IndexPath> after);
  CollectionViewUpdateReport collectUpdateReport();

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  IndexPathSet selection_;
  std::optional<Rect> lastVisibleBounds_;
  std::set<std::string> supplementaryKinds_;
  std::set<std::string> draggedTypes_;
  bool selectable_ = false;
  bool allowsEmptySelection_ = true;

  std::shared_ptr<View> makeElementView(const CollectionViewLayoutAttributes& attributes,
                                        ShownElement& shown);
  using ShownElements = std::map<ElementKey, ShownElement>;
  void retire(const std::vector<ShownElements::iterator>& leaving);
  void holdAtFrame(ShownElement& shown);
  void orderElementViews();
  void removeAllElementViews();

  std::map<std::string, ItemFactory> itemFactories_;
  std::map<std::pair<std::string, std::string>, SupplementaryViewFactory> supplementaryFactories_;
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewItem>>> reusableItems_;
  std::map<std::string, std::vector<std::shared_ptr<View>>> reusableViews_;
  ShownElements shown_;
  const UIEvent* currentKeyEvent_ = nullptr;  // while insertNewline runs for it
  bool preparingContent_ = false;
  // The changes named by the batch update that runs; none outside one.
  std::optional<std::vector<CollectionViewUpdateItem>> pendingUpdates_;
};

}  // namespace platform
