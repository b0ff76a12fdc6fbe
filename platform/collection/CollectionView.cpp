/*
 * Keeps a layout object in step with a data source, a scrolled clip view and batches of changes.
 * Scrolling and resizing reach the layout through noteVisibleBoundsChanged, which may invalidate
 * it; layoutIfNeeded then prepares it and sizes the frame, and only after that are attributes for
 * the visible rect current. Changes to items and sections pass through addUpdate into
 * pendingUpdates_, which has a value only while a batch collects them. performBatchUpdates sorts
 * them, takes the layout through one update and returns what appeared and disappeared.
 */
#include "platform/collection/CollectionView.h"

#include <algorithm>
#include <utility>

#include "platform/graphics/Geometry.h"
#include "platform/ui/ClipView.h"

namespace platform {

CollectionView::CollectionView(Rect frame) : View(frame) {}

// The layout and the items are shared and can outlive the view, so their pointers back to it are
// cleared here; otherwise they would dangle.
CollectionView::~CollectionView() {
  if (layout_) layout_->collectionView_ = nullptr;
  for (auto& [key, element] : shown_) {
    if (element.item) element.item->collectionView_ = nullptr;
  }
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  if (layout_) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  // Forgetting the last bounds makes the next noteVisibleBoundsChanged tell the new layout about
  // them, even if the clip view has not moved.
  lastVisibleBounds_.reset();
  if (!layout_) return;
  layout_->collectionView_ = this;
  layout_->invalidateLayout();
}

namespace {

std::int64_t bounded(std::int64_t count) {
  return std::clamp<std::int64_t>(count, 0, kCollectionViewMaximumCount);
}

}  // namespace

std::int64_t CollectionView::numberOfSections() {
  auto source = dataSource();
  return source ? bounded(source->numberOfSectionsInCollectionView(*this)) : 0;
}

// A section out of range answers 0 without reaching the data source's item count: with one
// section, section 1 is already out. The range check asks for the section count on each call.
std::int64_t CollectionView::numberOfItemsInSection(std::int64_t section) {
  auto source = dataSource();
  if (!source || section < 0 || section >= numberOfSections()) return 0;
  return bounded(source->numberOfItemsInSection(*this, section));
}

// Worked out in this view's own coordinates. Where the superview's bounds and this view do not
// overlap, the result is an empty rect at the origin.
Rect CollectionView::visibleRect() const {
  if (!superview()) return bounds();
  const Rect shown = convertRectFromView(superview()->bounds(), superview());
  return rectIntersection(shown, bounds()).value_or(Rect{});
}

void CollectionView::scrollPoint(Point point) {
  if (auto* clip = dynamic_cast<ClipView*>(superview())) clip->scrollToPoint(point);
  noteVisibleBoundsChanged();
}

// Compares bounds in the superview's coordinates, unlike visibleRect, so a scroll shows up as a
// changed origin and a resize as a changed size.
void CollectionView::noteVisibleBoundsChanged() {
  if (!layout_) return;
  const Rect visible = superview() ? superview()->bounds() : bounds();
  if (lastVisibleBounds_ == visible) return;
  // Recorded before the layout is asked, so a layout that declines is not asked again for the same
  // bounds.
  lastVisibleBounds_ = visible;
  if (!layout_->shouldInvalidateLayoutForBoundsChange(visible)) return;
  auto context = layout_->invalidationContextForBoundsChange(visible);
  if (context) layout_->invalidateLayoutWithContext(*context);
}

void CollectionView::layoutIfNeeded() {
  if (!layout_ || !layout_->needsPrepare()) return;
  layout_->prepareLayoutIfNeeded();
  // At least as large as the clip view, as wide as it.
  const Size content = layout_->collectionViewContentSize();
  // Without a superview the view's own frame stands in for the clip, so its width stays and its
  // height can only grow.
  const Size clip = superview() ? superview()->bounds().size : frame().size;
  // The content's width is not used. In a clip of 300 by 400, content 150 high gives a frame of
  // 300 by 400, and content 900 high gives 300 by 900.
  const Size size{clip.width, std::max(content.height, clip.height)};
  if (size != frame().size) setFrameSize(size);
}

// The order matters: the bounds change may invalidate the layout, preparing it may resize the
// frame, and visibleRect depends on that frame.
LayoutAttributesList CollectionView::layoutAttributesForVisibleElements() {
  if (!layout_) return {};
  noteVisibleBoundsChanged();
  layoutIfNeeded();
  return layout_->layoutAttributesForElementsInRect(visibleRect());
}

void CollectionView::reloadData() {
  removeAllElementViews();
  if (layout_) layout_->invalidateLayout();
}

// Either path is empty when the change has no such side: an insert has no before, a delete no
// after. orderedForLayout dereferences the matching side without a check, so new callers must fill
// it in.
void CollectionView::addUpdate(CollectionUpdateAction action, std::optional<IndexPath> before,
                               std::optional<IndexPath> after) {
  // Outside a batch update a change is an update of its own.
  if (!pendingUpdates_) {
    // The nested call finds pendingUpdates_ set and takes the push below, so this recurses once.
    // Inserting three paths outside a batch therefore runs three layout updates; inside one they
    // share a single update.
    performBatchUpdates([&] { addUpdate(action, before, after); });
    return;
  }
  pendingUpdates_->push_back({action, before, after});
}

void CollectionView::insertItemsAtIndexPaths(const IndexPathSet& paths) {
  for (const IndexPath& p : paths) addUpdate(CollectionUpdateAction::Insert, std::nullopt, p);
}

void CollectionView::deleteItemsAtIndexPaths(const IndexPathSet& paths) {
  for (const IndexPath& p : paths) addUpdate(CollectionUpdateAction::Delete, p, std::nullopt);
}

void CollectionView::reloadItemsAtIndexPaths(const IndexPathSet& paths) {
  for (const IndexPath& p : paths) addUpdate(CollectionUpdateAction::Reload, p, p);
}

void CollectionView::moveItemAtIndexPath(const IndexPath& from, const IndexPath& to) {
  addUpdate(CollectionUpdateAction::Move, from, to);
}

// Sections use the same actions as items; only the index path, made by forSection, tells them
// apart.
void CollectionView::insertSections(const IndexSet& sections) {
  for (std::uint64_t s : sections.indexes()) {
    addUpdate(CollectionUpdateAction::Insert, std::nullopt,
              IndexPath::forSection(static_cast<std::int64_t>(s)));
  }
}

void CollectionView::deleteSections(const IndexSet& sections) {
  for (std::uint64_t s : sections.indexes()) {
    addUpdate(CollectionUpdateAction::Delete, IndexPath::forSection(static_cast<std::int64_t>(s)),
              std::nullopt);
  }
}

namespace {

// The order the layout sees: reloads (named before the update), deletes from
// the last index path back, moves as given, inserts from the first on; so
// each delete and insert names a place that is still valid when it runs.
std::vector<CollectionViewUpdateItem> orderedForLayout(
    std::vector<CollectionViewUpdateItem> items) {
  auto rank = [](const CollectionViewUpdateItem& item) {
    switch (item.updateAction) {
      case CollectionUpdateAction::Reload:
        return 0;
      case CollectionUpdateAction::Delete:
        return 1;
      case CollectionUpdateAction::Move:
        return 2;
      case CollectionUpdateAction::Insert:
        return 3;
      case CollectionUpdateAction::None:
        return 4;
    }
    return 4;
  };
  // Stability keeps reloads and moves in the order they were named. For example, insert 0-3,
  // delete 0-2, reload 0-4, delete 0-5, insert 0-1 becomes reload 0-4, delete 0-5, delete 0-2,
  // insert 0-1, insert 0-3.
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a.updateAction == CollectionUpdateAction::Delete)
      return *b.indexPathBeforeUpdate < *a.indexPathBeforeUpdate;
    if (a.updateAction == CollectionUpdateAction::Insert)
      return *a.indexPathAfterUpdate < *b.indexPathAfterUpdate;
    return false;
  });
  return items;
}

}  // namespace

// The report is empty for a nested call, whose changes count in the outer one, and when there is
// no layout, where the named changes are dropped.
CollectionViewUpdateReport CollectionView::performBatchUpdates(
    const std::function<void()>& updates) {
  if (pendingUpdates_) {  // nested: joins the update that runs
    if (updates) updates();
    return {};
  }
  pendingUpdates_.emplace();
  if (updates) updates();
  auto items = orderedForLayout(std::move(*pendingUpdates_));
  // Moving the vector out leaves the optional set, so without this reset every later batch would
  // count as nested. It comes before the layout runs, so a change named from a layout callback
  // becomes an update of its own.
  pendingUpdates_.reset();
  if (!layout_) return {};

  auto context = layout_->makeInvalidationContext();
  // The updates have changed the data source, so counts the layout holds from before can no longer
  // be relied on.
  context->setInvalidateDataSourceCounts(true);
  layout_->invalidateLayoutWithContext(*context);
  // The layout learns of the changes before it is prepared for the new state, and the report is
  // collected before finalize tells it that the update is over.
  layout_->prepareForCollectionViewUpdates(items);
  layoutIfNeeded();
  CollectionViewUpdateReport report = collectUpdateReport();
  layout_->finalizeCollectionViewUpdates();
  return report;
}

// Needs a layout; performBatchUpdates has checked for one. Kinds come from registration, from the
// layout's decoration factories and from the elements now visible, and the sets ensure that each
// kind is asked about once.
CollectionViewUpdateReport CollectionView::collectUpdateReport() {
  std::set<std::string> supplementaryKinds = supplementaryKinds_;
  std::set<std::string> decorationKinds;
  for (const auto& [kind, factory] : layout_->decorationViewFactories()) {
    decorationKinds.insert(kind);
  }
  for (const auto& attributes : layout_->layoutAttributesForElementsInRect(visibleRect())) {
    if (attributes->representedElementCategory() == CollectionElementCategory::SupplementaryView)
      supplementaryKinds.insert(attributes->representedElementKind());
    if (attributes->representedElementCategory() == CollectionElementCategory::DecorationView)
      decorationKinds.insert(attributes->representedElementKind());
  }
  CollectionViewUpdateReport report;
  // A kind without paths gets no entry, so an empty map means that nothing of that sort changed.
  auto keep = [](std::map<std::string, IndexPathSet>& into, const std::string& kind,
                 IndexPathSet paths) {
    if (!paths.empty()) into[kind] = std::move(paths);
  };
  for (const std::string& kind : supplementaryKinds) {
    IndexPathSet inserted = layout_->indexPathsToInsertForSupplementaryViewOfKind(kind);
    for (const IndexPath& path : inserted) {
      auto initial =
          layout_->initialLayoutAttributesForAppearingSupplementaryElementOfKind(kind, path);
      // Paths without initial attributes are skipped, so this list can be shorter than the kind's
      // set of inserted paths.
      if (initial) report.appearingSupplementaryAttributes[kind].push_back(std::move(initial));
    }
    keep(report.supplementaryToInsert, kind, std::move(inserted));
    keep(report.supplementaryToDelete, kind,
         layout_->indexPathsToDeleteForSupplementaryViewOfKind(kind));
  }
  for (const std::string& kind : decorationKinds) {
    keep(report.decorationToInsert, kind, layout_->indexPathsToInsertForDecorationViewOfKind(kind));
    keep(report.decorationToDelete, kind, layout_->indexPathsToDeleteForDecorationViewOfKind(kind));
  }
  return report;
}

}  // namespace platform
