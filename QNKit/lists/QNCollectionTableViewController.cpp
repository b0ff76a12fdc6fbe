/*
 * Hosts a sectioned collection view in a vertical scroll view and serves as its data source and
 * delegate. Data updates wait in a queue while the controller is veiled and run in order once it
 * unveils. It also keeps the content in place when the navigation insets change, puts a cover over
 * the item or segment a menu is opened for, and reorders items by dragging, changing the model
 * through its item hooks. The public view accessors load the view first; code that uses the
 * members directly relies on that having happened.
 */
#include "QNKit/lists/QNCollectionTableViewController.h"

#include <algorithm>
#include <map>
#include <utility>

#include "QNKit/controls/QNContainerView.h"
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDecorationViews.h"
#include "QNKit/navigation/QNScrollViewTools.h"
#include "platform/core/Log.h"
#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Window.h"

const char* const kQNCollectionTableViewHeaderViewIdentifier = "CTVHeaderView";
// Serves both as the element kind and as the reuse identifier of the section backgrounds.
const char* const kQNCollectionTableViewSectionBackgroundViewIdentifier =
    "CTVSectionBackgroundView";
// Registered at load, declared when a drag starts and read back at the drop; all three must use
// the same type.
const char* const kQNCollectionTableViewIndexSetPasteboardType = "CollectionViewIndexSetType";

using platform::IndexPath;

QNCollectionTableViewController::QNCollectionTableViewController() = default;
QNCollectionTableViewController::~QNCollectionTableViewController() = default;

// Calling view() first runs loadView if needed, so the member is set before it is returned. The
// next two accessors work the same way.
std::shared_ptr<platform::ScrollView> QNCollectionTableViewController::scrollView() {
  view();
  return scrollView_;
}

std::shared_ptr<QNCollectionTableView> QNCollectionTableViewController::collectionView() {
  view();
  return collectionView_;
}

std::shared_ptr<QNCollectionTableViewLayout>
QNCollectionTableViewController::collectionTableViewLayout() {
  view();
  return layout_;
}

void QNCollectionTableViewController::loadView() {
  scrollView_ = QNScrollViewTools::verticalScrollView();
  // The clip view is flipped like the collection view it shows, so scroll
  // points and the insets above them count from the top.
  scrollView_->contentView()->setFlipped(true);
  layout_ = std::make_shared<QNCollectionTableViewLayout>();
  collectionView_ = std::make_shared<QNCollectionTableView>();
  // Needs a controller that is already owned by a shared_ptr, so the view must not be loaded from
  // a constructor.
  auto self = std::dynamic_pointer_cast<QNCollectionTableViewController>(shared_from_this());
  collectionView_->setDataSource(self);
  collectionView_->setDelegate(self);
  collectionView_->setCollectionViewLayout(layout_);
  collectionView_->setAllowsEmptySelection(true);
  collectionView_->setSelectable(true);
  scrollView_->setDocumentView(collectionView_);
  scrollView_->setWantsLayer(true);
  setView(scrollView_);
  // Comes after the collection view exists, as the factories are registered on it.
  registerClasses();
  // Whether or not reordering is on, so turning it on later needs nothing more.
  collectionView_->registerForDraggedTypes({kQNCollectionTableViewIndexSetPasteboardType});
  // Runs last, when the views, the layout, the registrations and the drag type are in place.
  configureCollectionView();
}

// Tells the collection view how to create each supplementary view. The kinds and identifiers used
// here have to match the ones viewForSupplementaryElementOfKind asks for, or no view can be made.
void QNCollectionTableViewController::registerClasses() {
  collectionView_->registerSupplementaryViewClass(
      [] { return QNCollectionTableViewHeaderView::make(); },
      platform::kCollectionElementKindSectionHeader, kQNCollectionTableViewHeaderViewIdentifier);
  collectionView_->registerSupplementaryViewClass(
      [] { return std::make_shared<QNCollectionTableViewLayoutInterItemGapIndicator>(); },
      platform::kCollectionElementKindInterItemGapIndicator,
      kQNCollectionTableViewLayoutInterItemGapIndicatorIdentifier);
  collectionView_->registerSupplementaryViewClass(
      [] { return std::make_shared<QNContainerView>(); },
      kQNCollectionTableViewSectionBackgroundViewIdentifier,
      kQNCollectionTableViewSectionBackgroundViewIdentifier);
}

// --- Data updates ---

bool QNCollectionTableViewController::isUnveiled() const {
  std::lock_guard<std::recursive_mutex> lock(monitor_);
  return isUnveiled_;
}

// Returns whether the given update has run by the time the call ends. The lock is held while
// updates run; it is recursive so that an update can enqueue another or ask isUnveiled on the same
// thread, while other threads wait.
bool QNCollectionTableViewController::enqueueDataUpdate(DataUpdate update) {
  std::lock_guard<std::recursive_mutex> lock(monitor_);
  // Updates already waiting go first: with A and B queued, a new C runs after both. A null update
  // still drains the queue but returns false.
  if (isUnveiled_ && !queuedDataUpdates_.empty()) {
    const bool given = static_cast<bool>(update);
    if (update) queuedDataUpdates_.push_back(std::move(update));
    drainQueuedDataUpdatesLocked();
    return given;
  }
  if (!update) return false;
  if (isUnveiled_) {
    update(*this);
    return true;
  }
  queuedDataUpdates_.push_back(std::move(update));
  return false;
}

// A running update may enqueue more: they join this drain.
void QNCollectionTableViewController::drainQueuedDataUpdatesLocked() {
  while (!queuedDataUpdates_.empty()) {
    // The update leaves the queue before it runs. If it enqueues another and so enters the drain
    // again, it is not found there and run a second time.
    DataUpdate next = std::move(queuedDataUpdates_.front());
    queuedDataUpdates_.pop_front();
    next(*this);
  }
}

void QNCollectionTableViewController::viewWillUnveil() {
  {
    // The lock covers only the flag and the drain, and is released before the base class is
    // called.
    std::lock_guard<std::recursive_mutex> lock(monitor_);
    isUnveiled_ = true;
    drainQueuedDataUpdatesLocked();
  }
  QNNavigationViewControllerItem::viewWillUnveil();
}

void QNCollectionTableViewController::viewDidUnveil() {
  {
    std::lock_guard<std::recursive_mutex> lock(monitor_);
    isUnveiled_ = true;
    // Finds nothing to do if viewWillUnveil has already emptied the queue; it catches updates
    // still waiting when only this call arrives.
    drainQueuedDataUpdatesLocked();
  }
  if (isViewLoaded()) {
    if (auto window = view()->window()) {
      auto first = window->firstResponder();
      // A window is its own first responder when nothing in it has the focus. Only then does the
      // controller take it, so a field being edited keeps its focus.
      if (!first || first == std::static_pointer_cast<platform::Object>(window)) {
        window->makeFirstResponder(
            std::dynamic_pointer_cast<platform::Responder>(shared_from_this()));
      }
    }
  }
  QNNavigationViewControllerItem::viewDidUnveil();
}

void QNCollectionTableViewController::viewWillVeil() {
  {
    std::lock_guard<std::recursive_mutex> lock(monitor_);
    // Cleared before the view goes away, so updates arriving during the transition are already
    // queued. Updates running on another thread finish first, since they hold the lock.
    isUnveiled_ = false;
  }
  QNNavigationViewControllerItem::viewWillVeil();
}

void QNCollectionTableViewController::viewDidVeil() {
  {
    std::lock_guard<std::recursive_mutex> lock(monitor_);
    isUnveiled_ = false;
  }
  QNNavigationViewControllerItem::viewDidVeil();
}

// --- Navigation ---

void QNCollectionTableViewController::setNavigationContentInsets(
    const platform::EdgeInsets& insets) {
  if (view()) {
    const double now = platform::Clock::now();
    // Insets can change several times in quick succession. The top point is measured only when
    // more than 0.25 has passed since the last call; each call extends that period. Calls at 0,
    // 0.1 and 0.3 therefore all use the point measured at 0, and small shifts do not add up.
    if (now > useAutoScrollViewTopPointUntil_) {
      autoScrollViewTopPoint_ = scrollView_->contentView()->bounds().origin;
      // The content point just below the top inset is the clip origin plus the old inset: an
      // origin of -50 with an inset of 50 gives 0. With a new inset of 80 the view scrolls to 0 -
      // 80 = -80, and the same content stays at the inset's edge.
      autoScrollViewTopPoint_.y +=
          QNNavigationViewControllerItem::navigationContentInsets(*this).top;
    }
    useAutoScrollViewTopPointUntil_ = now + 0.25;
    scrollView_->setContentInsets(insets);
    collectionView_->scrollPoint(
        {autoScrollViewTopPoint_.x, autoScrollViewTopPoint_.y - insets.top});
    layout_->invalidateLayout();
  }
  // Called last because the code above still needs the former insets from the base class.
  QNNavigationViewControllerItem::setNavigationContentInsets(insets);
}

void QNCollectionTableViewController::viewDidAppear() {
  platform::ViewController::viewDidAppear();
  // The flag is set once the initial scroll is done, so later appearances keep the user's
  // position.
  if (firstAppearance_) return;
  const platform::EdgeInsets insets =
      QNNavigationViewControllerItem::navigationContentInsets(*this);
  // A negative offset leaves room for the insets: with a top inset of 50 the view scrolls to y =
  // -50, and the content starts right below it.
  collectionView()->scrollPoint({-insets.left, -insets.top});
  firstAppearance_ = true;
}

// --- Menu selection cover ---

void QNCollectionTableViewController::addMenuSelectionCoverViewForItemAtIndexPath(
    const IndexPath& path) {
  auto item = collectionView()->itemAtIndexPath(path);
  // The old cover goes even if the path has no visible item, so it cannot stay behind over another
  // row.
  clearMenuSelectionCoverViews();
  if (item && item->view()) addMenuSelectionCoverViewForView(item->view(), path);
}

void QNCollectionTableViewController::addMenuSelectionCoverViewForSectionSegmentOfItemAtIndexPath(
    const IndexPath& path) {
  // Backgrounds belong to section segments, not to items, so the item's path is first mapped to
  // its segment. The original path is still passed on, as only its section is used for finding the
  // header.
  const IndexPath segment = collectionView()->sectionSegmentIndexPathForItemAtIndexPath(path);
  auto background = collectionView_->supplementaryViewForElementKind(
      kQNCollectionTableViewSectionBackgroundViewIdentifier, segment);
  clearMenuSelectionCoverViews();
  if (background) addMenuSelectionCoverViewForView(background, path);
}

// Below the section's pinned header, so a row scrolled under it stays
// hidden there; on top of everything when the section shows none.
void QNCollectionTableViewController::addMenuSelectionCoverViewForView(
    const std::shared_ptr<platform::View>& target, const IndexPath& path) {
  auto header = collectionView_->supplementaryViewForElementKind(
      platform::kCollectionElementKindSectionHeader, IndexPath::forItem(0, path.section));
  clearMenuSelectionCoverViews();
  auto cover = std::make_shared<QNContainerView>();
  cover->setTranslatesAutoresizingMaskIntoConstraints(false);
  // A view can be ordered only relative to a sibling, so the header counts only when it is a
  // direct subview of the collection view.
  if (header && header->superview() == collectionView_.get()) {
    collectionView_->addSubview(cover, true, header.get());
  } else {
    collectionView_->addSubview(cover);
  }
  // Pinning all four edges to the target lets the cover follow it when it moves or changes size.
  platform::LayoutConstraint::activateConstraints({
      cover->leftAnchor().constraintEqualToAnchor(target->leftAnchor()),
      cover->rightAnchor().constraintEqualToAnchor(target->rightAnchor()),
      cover->topAnchor().constraintEqualToAnchor(target->topAnchor()),
      cover->bottomAnchor().constraintEqualToAnchor(target->bottomAnchor()),
  });
  // The cover is prepared ahead and stays invisible until collectionViewWillOpenMenu styles and
  // shows it.
  cover->setHidden(true);
  // Placed now: the menu that shows it tracks before the next layout pass.
  cover->layoutSubtreeIfNeeded();
  cover_ = std::move(cover);
}

void QNCollectionTableViewController::clearMenuSelectionCoverViews() {
  if (!cover_) return;
  cover_->removeFromSuperview();
  cover_.reset();
}

// Only the two menu callbacks are announced; for every other operation the answer is false.
bool QNCollectionTableViewController::respondsToCollectionTableViewDelegateOperation(
    QNCollectionTableViewDelegateOperation operation) const {
  return operation == QNCollectionTableViewDelegateOperation::WillOpenMenu ||
         operation == QNCollectionTableViewDelegateOperation::DidCloseMenu;
}

void QNCollectionTableViewController::collectionViewWillOpenMenu(
    QNCollectionTableView&, const std::shared_ptr<platform::Menu>&, const platform::UIEvent&) {
  // Without a cover prepared beforehand, a menu opens with no marking.
  if (!cover_) return;
  const double r = 0x40 / 255.0, g = 0x87 / 255.0, b = 1.0;
  cover_->setCornerRadius({5, 5, 5, 5});
  cover_->setBorderWidth({2, 2, 2, 2});
  cover_->setBorderColor(platform::Color::rgb(r, g, b, 1.0));
  // Same colour as the border at a tenth of its opacity, so the covered content remains readable.
  cover_->setBackgroundColor(platform::Color::rgb(r, g, b, 0.1));
  cover_->setHidden(false);
}

void QNCollectionTableViewController::collectionViewDidCloseMenu(
    QNCollectionTableView&, const std::shared_ptr<platform::Menu>&, const platform::UIEvent&) {
  // A cover serves a single menu and has to be added again for the next one.
  clearMenuSelectionCoverViews();
}

// --- Supplementary views and section backgrounds ---

std::shared_ptr<platform::View> QNCollectionTableViewController::viewForSupplementaryElementOfKind(
    platform::CollectionView& view, const std::string& kind, const IndexPath& path) {
  if (kind == kQNCollectionTableViewSectionBackgroundViewIdentifier) {
    auto background = view.makeSupplementaryViewOfKind(
        kind, kQNCollectionTableViewSectionBackgroundViewIdentifier, path);
    // The styler runs at each request, not just once per view, because the collection view may
    // hand back one used before for another section.
    if (background && styler_) styler_(*this, path, *background);
    return background;
  }
  if (kind == platform::kCollectionElementKindInterItemGapIndicator) {
    return view.makeSupplementaryViewOfKind(
        kind, kQNCollectionTableViewLayoutInterItemGapIndicatorIdentifier, path);
  }
  // All other kinds, section headers included, get no view from this implementation.
  return nullptr;
}

bool QNCollectionTableViewController::respondsToLayoutDelegateOperation(
    QNCollectionTableViewLayoutDelegateOperation operation) const {
  // The layout is offered section accessories only; for other delegate operations the answer is
  // false.
  return operation == QNCollectionTableViewLayoutDelegateOperation::AccessoriesForSection;
}

std::optional<QNCollectionTableViewAccessoryList>
QNCollectionTableViewController::accessoriesForSection(platform::CollectionView&,
                                                       QNCollectionTableViewLayout&,
                                                       std::int64_t section) {
  // No value means that the section adds no accessory. Otherwise a single unpinned segment
  // background is returned, whose identifier leads back to viewForSupplementaryElementOfKind.
  if (!useSectionBackgroundViewForSection(section)) return std::nullopt;
  return QNCollectionTableViewAccessoryList{QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeSegmentBackground,
      kQNCollectionTableViewSectionBackgroundViewIdentifier,
      kQNCollectionTableViewAccessoryPinningNone, nullptr, nullptr, {})};
}

// --- Drag reordering ---

bool QNCollectionTableViewController::writeItemsAtIndexPaths(const platform::IndexPathSet& paths,
                                                             platform::Pasteboard& pasteboard) {
  // Returning false keeps the drag from starting at all.
  if (!allowReordering_) return false;
  collectionTableViewLayout()->setItemAccessory(nullptr);
  platform::Array pairs;
  // Section first, then item: item 3 of section 1 is written as [1, 3]. decodeDraggedIndexPaths
  // reads the pair in that order.
  for (const IndexPath& path : paths)
    pairs.push_back(platform::Value::array({path.section, path.item}));
  auto data = platform::KeyedArchiver::archivedData(platform::Value(std::move(pairs)), nullptr);
  if (data) {
    pasteboard.declareTypes({kQNCollectionTableViewIndexSetPasteboardType}, shared_from_this());
    pasteboard.setData(std::move(*data), kQNCollectionTableViewIndexSetPasteboardType);
  }
  return true;
}

platform::DragOperation QNCollectionTableViewController::validateDrop(
    const platform::DraggingInfo&, IndexPath&, QNCollectionViewDropOperation& dropOperation) {
  // Forces drops between items, never onto one. acceptDrop and moveItems rely on this, reading the
  // index path as a gap in front of an item.
  dropOperation = QNCollectionViewDropOperation::Before;
  // Nothing may be dropped while reordering is off.
  return allowReordering_ ? platform::kDragOperationGeneric : platform::kDragOperationNone;
}

// The archive holds [section, item] pairs; anything else, more pairs than
// the view shows items, or a pair outside the model fails the whole drop.
std::optional<std::vector<IndexPath>> QNCollectionTableViewController::decodeDraggedIndexPaths(
    const platform::Pasteboard& pasteboard) {
  auto data = pasteboard.dataForType(kQNCollectionTableViewIndexSetPasteboardType);
  if (!data) return std::nullopt;
  // Only arrays and numbers may come out of the archive; any other class makes the decoding fail.
  auto root = platform::KeyedUnarchiver::unarchivedObject(*data, {"NSArray", "NSNumber"}, nullptr);
  if (!root || !root->isArray()) return std::nullopt;
  const std::int64_t sections = numberOfSections();
  std::int64_t total = 0;
  for (std::int64_t section = 0; section < sections; ++section) {
    total += numberOfItemsInSection(section);
  }
  if (static_cast<std::int64_t>(root->asArray().size()) > total) return std::nullopt;
  std::vector<IndexPath> paths;
  for (const platform::Value& pair : root->asArray()) {
    if (!pair.isArray() || pair.asArray().size() != 2 || !pair.asArray()[0].isInteger() ||
        !pair.asArray()[1].isInteger()) {
      return std::nullopt;
    }
    const std::int64_t section = pair.asArray()[0].integerValue();
    const std::int64_t item = pair.asArray()[1].integerValue();
    // The section is checked first, so the item count is never requested for a section that does
    // not exist.
    if (section < 0 || section >= sections || item < 0 || item >= numberOfItemsInSection(section)) {
      return std::nullopt;
    }
    paths.push_back(IndexPath::forItem(item, section));
  }
  // moveItems depends on both steps: it searches the list by bisection and keeps the items' former
  // order, and a path listed twice would be moved twice.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.empty()) return std::nullopt;
  return paths;
}

bool QNCollectionTableViewController::acceptDrop(const platform::DraggingInfo& info,
                                                 const IndexPath& indexPath,
                                                 QNCollectionViewDropOperation) {
  if (!allowReordering_ || !info.draggingPasteboard) return false;
  // Only drags that started in this very collection view reorder it.
  if (info.draggingSource.lock() != std::static_pointer_cast<platform::Object>(collectionView())) {
    return false;
  }
  // The item may equal the section's count, which means a drop after the last item: a section of 4
  // accepts 0 to 4.
  if (indexPath.section < 0 || indexPath.section >= numberOfSections() || indexPath.item < 0 ||
      indexPath.item > numberOfItemsInSection(indexPath.section)) {
    return false;
  }
  auto dragged = decodeDraggedIndexPaths(*info.draggingPasteboard);
  if (!dragged) return false;
  platform::log("Starting drop action..");
  // On systems that reach this AppKit version, each move is passed to the view inside one animated
  // batch. On older ones only the model is changed move by move, and a reload then shows the
  // result.
  if (platform::HostConfiguration::appKitVersionNumber() >= 1504) {
    collectionView_->animator().performBatchUpdates([&] { moveItems(*dragged, indexPath, true); });
  } else {
    moveItems(*dragged, indexPath, false);
    collectionView_->reloadData();
  }
  return true;
}

// Multiple items: each dragged item, in their former order, is taken out
// and put back just before the first item at or after the drop that is not
// dragged itself (the section's end when there is none). Positions are
// followed on a copy of the model's order, so every index path handed to
// the hooks and the view is valid at the moment of its move; an item
// already in its place does not move.
void QNCollectionTableViewController::moveItems(const std::vector<IndexPath>& dragged,
                                                const IndexPath& drop, bool tellView) {
  using Key = std::pair<std::int64_t, std::int64_t>;  // section, item before the drop
  std::map<std::int64_t, std::vector<Key>> order;
  // Copies a section's order when it is first needed, which is before anything in it moves, so the
  // keys name the original positions. A map keeps references to its values valid when entries are
  // added, so `from` below survives the lookup of `to`; within one section both are the same
  // vector.
  auto section = [&](std::int64_t s) -> std::vector<Key>& {
    auto found = order.find(s);
    if (found != order.end()) return found->second;
    std::vector<Key> keys;
    for (std::int64_t i = 0; i < numberOfItemsInSection(s); ++i) keys.emplace_back(s, i);
    return order.emplace(s, std::move(keys)).first->second;
  };
  // Bisection requires `dragged` to be sorted, as decodeDraggedIndexPaths leaves it.
  auto isDragged = [&](const Key& key) {
    return std::binary_search(dragged.begin(), dragged.end(),
                              IndexPath::forItem(key.second, key.first));
  };
  // The anchor is an item that stays put, so it marks the target while others move around it. With
  // A B C D, dragging A and C to index 3 makes D the anchor. A moves from 0 to 2, giving B C A D;
  // C then moves from 1 to 2, giving B A C D.
  std::optional<Key> anchor;
  for (const Key& key : section(drop.section)) {
    if (key.second >= drop.item && !isDragged(key)) {
      anchor = key;
      break;
    }
  }
  for (const IndexPath& path : dragged) {
    const Key key{path.section, path.item};
    auto& from = section(path.section);
    // The key is found because a dragged item leaves its section only in its own turn. Its
    // position may have shifted through earlier moves, so the current one is looked up instead of
    // using path.item.
    const auto at = std::find(from.begin(), from.end(), key) - from.begin();
    const IndexPath source = IndexPath::forItem(at, path.section);
    from.erase(from.begin() + at);
    auto& to = section(drop.section);
    // Searched after the erase, for two reasons: the erase may invalidate iterators into the same
    // vector, and the destination must count positions without the moved item. The model hook
    // inserts after its own removal and so needs the same count.
    const auto before = anchor ? std::find(to.begin(), to.end(), *anchor) : to.end();
    const IndexPath destination = IndexPath::forItem(before - to.begin(), drop.section);
    to.insert(before, key);
    // Dragging B in A B C to index 1 makes C the anchor; with B taken out, C is at 1, so source
    // and destination are both 1. The copy is already restored, and neither model nor view is
    // touched.
    if (source == destination) continue;
    // Fetched before the removal, while the source path still refers to it.
    auto object = itemAtIndexPath(source);
    removeItemAtIndexPath(source);
    insertItem(object, destination);
    platform::log(std::string(destination < source ? "move(r)" : "move(f)") + " from " +
                  source.description() + " to " + destination.description());
    // Follows the model change step by step, so the view's order matches the copy after each move.
    // Without tellView, the caller reloads the view once at the end.
    if (tellView) collectionView_->animator().moveItemAtIndexPath(source, destination);
  }
}
