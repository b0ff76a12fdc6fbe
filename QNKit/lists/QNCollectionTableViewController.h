// QNCollectionTableViewController: the base of collection table screens. It
// builds a scroll view around a collection table view and its layout, acts
// as their data source and delegate, holds data updates back while a
// navigation controller veils its view, gives sections background views,
// reorders items dragged within its own collection view, follows the
// navigation's content insets and covers the row or segment whose context
// menu is open. Subclasses supply the model through the hooks below. Main
// thread only.
//
// Dropped index paths come from the drag's private pasteboard type as a
// keyed archive of [section, item] pairs, decoded with an allow-list of
// arrays and numbers and at most as many paths as the view shows; a drop
// whose pasteboard holds none, from another view, or naming a path outside
// the model is refused.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/collection/CollectionViewDataSource.h"
#include "platform/collection/CollectionViewDragging.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/Object.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

QN_KIT_EXPORT extern const char* const kQNCollectionTableViewHeaderViewIdentifier;
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewSectionBackgroundViewIdentifier;
// The private pasteboard type of dragged index paths.
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewIndexSetPasteboardType;

class QNContainerView;

// Where a drop lands relative to the proposed index path.
using QNCollectionViewDropOperation = platform::CollectionViewDropOperation;

class QN_KIT_EXPORT QNCollectionTableViewController
    : public platform::ViewController,
      public QNNavigationViewControllerItem,
      public platform::CollectionViewDataSource,
      public QNCollectionTableViewDelegate,
      public QNCollectionTableViewLayoutDelegate,
      public platform::CollectionViewDraggingDelegate {
 public:
  using DataUpdate = std::function<void(QNCollectionTableViewController& controller)>;
  using SectionBackgroundStyler =
      std::function<void(QNCollectionTableViewController& controller,
                         const platform::IndexPath& path, platform::View& background)>;

  QNCollectionTableViewController();
  ~QNCollectionTableViewController() override;

  std::shared_ptr<platform::ScrollView> scrollView();
  std::shared_ptr<QNCollectionTableView> collectionView();
  std::shared_ptr<QNCollectionTableViewLayout> collectionTableViewLayout();

  // Its presence turns section backgrounds on.
  const SectionBackgroundStyler& sectionBackgroundStyler() const { return styler_; }
  void setSectionBackgroundStyler(SectionBackgroundStyler styler) { styler_ = std::move(styler); }
  bool allowReordering() const { return allowReordering_; }
  void setAllowReordering(bool allow) { allowReordering_ = allow; }
  // Kept for subclasses; the base class does nothing with it.
  bool allowFileDrops() const { return allowFileDrops_; }
  void setAllowFileDrops(bool allow) { allowFileDrops_ = allow; }

  // Runs the update now while the view is unveiled (after any queued ones),
  // else queues it for the next unveil. True when it ran.
  bool enqueueDataUpdate(DataUpdate update);
  bool isUnveiled() const;

  void viewWillUnveil() override;
  void viewDidUnveil() override;
  void viewWillVeil() override;
  void viewDidVeil() override;

  // --- Navigation ---
  // The scroll view takes the insets, keeping the same content point at the
  // top through a burst of changes (an animated bar, 0.25 s), and stores them.
  bool navigationContentInsetsSupported() const override { return true; }
  void setNavigationContentInsets(const platform::EdgeInsets& insets) override;
  // The first time only, the first row shows just below a navigation bar.
  void viewDidAppear() override;
  // Set once the first appearance is over.
  bool firstAppearance() const { return firstAppearance_; }

  // --- Menu selection cover ---
  // A highlight over the item, or its section segment's background, whose
  // context menu opens; below the section's pinned header. A subclass that
  // answers menus calls one of these; the cover shows while the menu is open
  // and goes when it closes. Without a view to cover, only the old cover goes.
  void addMenuSelectionCoverViewForItemAtIndexPath(const platform::IndexPath& path);
  void addMenuSelectionCoverViewForSectionSegmentOfItemAtIndexPath(const platform::IndexPath& path);
  void clearMenuSelectionCoverViews();
  const std::shared_ptr<QNContainerView>& menuSelectionCoverView() const { return cover_; }
  bool respondsToCollectionTableViewDelegateOperation(
      QNCollectionTableViewDelegateOperation operation) const override;
  void collectionViewWillOpenMenu(QNCollectionTableView& view,
                                  const std::shared_ptr<platform::Menu>& menu,
                                  const platform::UIEvent& event) override;
  void collectionViewDidCloseMenu(QNCollectionTableView& view,
                                  const std::shared_ptr<platform::Menu>& menu,
                                  const platform::UIEvent& event) override;

  // --- The subclass's model ---
  virtual std::int64_t numberOfSections() { return 0; }
  virtual std::int64_t numberOfItemsInSection(std::int64_t section) { return 0; }
  virtual std::shared_ptr<platform::Object> itemAtIndexPath(const platform::IndexPath& path) {
    return nullptr;
  }
  virtual void removeItemAtIndexPath(const platform::IndexPath& path) {}
  virtual void insertItem(const std::shared_ptr<platform::Object>& object,
                          const platform::IndexPath& path) {}
  virtual bool useSectionBackgroundViewForSection(std::int64_t section) {
    return static_cast<bool>(styler_);
  }

  // --- Data source and layout delegate ---
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return numberOfSections();
  }
  std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    return numberOfItemsInSection(section);
  }
  std::shared_ptr<platform::View> viewForSupplementaryElementOfKind(
      platform::CollectionView& view, const std::string& kind,
      const platform::IndexPath& path) override;
  bool respondsToLayoutDelegateOperation(
      QNCollectionTableViewLayoutDelegateOperation operation) const override;
  std::optional<QNCollectionTableViewAccessoryList> accessoriesForSection(
      platform::CollectionView& view, QNCollectionTableViewLayout& layout,
      std::int64_t section) override;

  // --- Drag reordering ---
  bool canDragItemsAtIndexPaths(const platform::IndexPathSet& paths) const {
    return allowReordering_;
  }
  bool writeItemsAtIndexPaths(const platform::IndexPathSet& paths,
                              platform::Pasteboard& pasteboard);
  // Drops land before the proposed item, and only while reordering is on.
  platform::DragOperation validateDrop(const platform::DraggingInfo& info,
                                       platform::IndexPath& proposedIndexPath,
                                       QNCollectionViewDropOperation& dropOperation);
  bool acceptDrop(const platform::DraggingInfo& info, const platform::IndexPath& indexPath,
                  QNCollectionViewDropOperation dropOperation);
  // The same, as the collection view's drag sessions ask them.
  bool collectionViewCanDragItemsAtIndexPaths(platform::CollectionView&,
                                              const platform::IndexPathSet& paths,
                                              const platform::UIEvent&) override {
    return canDragItemsAtIndexPaths(paths);
  }
  bool collectionViewWriteItemsAtIndexPaths(platform::CollectionView&,
                                            const platform::IndexPathSet& paths,
                                            platform::Pasteboard& pasteboard) override {
    return writeItemsAtIndexPaths(paths, pasteboard);
  }
  platform::DragOperation collectionViewValidateDrop(
      platform::CollectionView&, const platform::DraggingInfo& info,
      platform::IndexPath& proposedIndexPath,
      QNCollectionViewDropOperation& dropOperation) override {
    return validateDrop(info, proposedIndexPath, dropOperation);
  }
  bool collectionViewAcceptDrop(platform::CollectionView&, const platform::DraggingInfo& info,
                                const platform::IndexPath& indexPath,
                                QNCollectionViewDropOperation dropOperation) override {
    return acceptDrop(info, indexPath, dropOperation);
  }

 protected:
  // Builds the scroll view, collection view and layout, then registers the
  // classes and configures the view (the platform's viewDidLoad steps).
  void loadView() override;
  // Subclasses call the base first.
  virtual void registerClasses();
  virtual void configureCollectionView() {}

 private:
  void drainQueuedDataUpdatesLocked();
  void addMenuSelectionCoverViewForView(const std::shared_ptr<platform::View>& target,
                                        const platform::IndexPath& path);
  std::optional<std::vector<platform::IndexPath>> decodeDraggedIndexPaths(
      const platform::Pasteboard& pasteboard);
  void moveItems(const std::vector<platform::IndexPath>& dragged, const platform::IndexPath& drop,
                 bool tellView);

  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<QNCollectionTableView> collectionView_;
  std::shared_ptr<QNCollectionTableViewLayout> layout_;
  SectionBackgroundStyler styler_;
  bool allowReordering_ = false;
  bool allowFileDrops_ = false;
  bool firstAppearance_ = false;
  platform::Point autoScrollViewTopPoint_;
  double useAutoScrollViewTopPointUntil_ = 0;  // seconds since the reference date
  std::shared_ptr<QNContainerView> cover_;

  // The controller's monitor: recursive, since a queued update may enqueue
  // another, which then runs within the same drain.
  mutable std::recursive_mutex monitor_;
  bool isUnveiled_ = false;
  std::deque<DataUpdate> queuedDataUpdates_;
};
