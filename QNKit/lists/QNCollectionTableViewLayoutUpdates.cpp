// QNCollectionTableViewLayout: invalidation, batch updates (keeping the
// section records aligned with the data and reporting which supplementary and
// decoration elements appear and disappear) and the row-height cache.
#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/collection/CollectionView.h"

using platform::CollectionUpdateAction;
using platform::IndexPath;
using platform::IndexPathSet;
using platform::IndexSet;

namespace {

// The indexes of a that are not in b; a itself stays unchanged.
IndexSet minus(const IndexSet& a, const IndexSet& b) {
  IndexSet result = a;
  result.removeIndexes(b);
  return result;
}

// Takes pointers so that building the initializer list copies no sets.
IndexSet unionOf(std::initializer_list<const IndexSet*> sets) {
  IndexSet result;
  for (const IndexSet* set : sets) result.addIndexes(*set);
  return result;
}

// Index sets store unsigned indexes, while the section records and index paths use signed ones.
std::int64_t asSection(std::uint64_t index) { return static_cast<std::int64_t>(index); }

}  // namespace

// --- Invalidation ---

std::unique_ptr<platform::CollectionViewLayoutInvalidationContext>
QNCollectionTableViewLayout::invalidationContextForBoundsChange(const platform::Rect& newBounds) {
  // Just describes the change: lastBounds_ stays as it is until invalidateLayoutWithContext
  // receives this context and compares the new size with it.
  auto context = std::make_unique<QNCollectionTableViewLayoutInvalidationContext>();
  context->setInvalidateBounds(true);
  context->setOldBounds(lastBounds_);
  context->setNewBounds(newBounds);
  return context;
}

// Turns a context into layout state: it records visibility changes and supplementary requests,
// drops the cached attributes named by the context and decides whether the next pass must be a
// full one. The base class is told last, once that state is settled.
void QNCollectionTableViewLayout::invalidateLayoutWithContext(
    const platform::CollectionViewLayoutInvalidationContext& context) {
  // Remembered because the flag is raised by default on the next line and a bounds change of equal
  // size has to put the earlier value back.
  const bool resetPending = resetLayout_;
  resetLayout_ = true;
  if (auto* table = dynamic_cast<const QNCollectionTableViewLayoutInvalidationContext*>(&context)) {
    if (table->invalidateBounds()) {
      // A scroll only moves pinned elements; it keeps a pass that another
      // invalidation asked for before it.
      if (table->newBounds().size == lastBounds_.size) resetLayout_ = resetPending;
      lastBounds_ = table->newBounds();
    }
    // Hides are applied before shows, so a section named in both ends up visible. The change stays
    // pending against committedHiddenSections_ until a batch update is finalized.
    if (table->sectionsToHide()) hiddenSections_.addIndexes(*table->sectionsToHide());
    if (table->sectionsToShow()) hiddenSections_.removeIndexes(*table->sectionsToShow());
    for (const auto& [kind, paths] : table->supplementaryElementIndexesToInsert().value_or(
             QNCollectionTableViewLayoutInvalidationContext::IndexPathSetsByKind{})) {
      // Requests from several contexts add up; finalizeCollectionViewUpdates clears them.
      supplementaryToInsert_[kind].insert(paths.begin(), paths.end());
    }
    for (const auto& [kind, paths] : table->supplementaryElementIndexesToDelete().value_or(
             QNCollectionTableViewLayoutInvalidationContext::IndexPathSetsByKind{})) {
      supplementaryToDelete_[kind].insert(paths.begin(), paths.end());
    }
  }

  if (context.invalidateEverything()) {
    sectionCount_.reset();
    // Raised again because a bounds change of equal size in the same context may have lowered it
    // above. The branches below do so for the same reason.
    resetLayout_ = true;
    _resetLayoutState();
  } else {
    if (context.invalidateDataSourceCounts()) {
      // With an unchanged section count the records are kept and just ask for their item counts
      // again. With another count the records may no longer match their section numbers, so the
      // layout state is reset.
      if (sectionCount_ && collectionView() &&
          *sectionCount_ == collectionView()->numberOfSections()) {
        for (auto& [section, record] : sections_) record->invalidateDataSourceNumberOfItemsCount();
      } else {
        _resetLayoutState();
        sectionCount_.reset();
      }
      resetLayout_ = true;
    }
    if (auto items = context.invalidatedItemIndexPaths()) {
      resetLayout_ = true;
      for (const IndexPath& path : *items) {
        if (auto* record = layoutSectionForIndexPath(path)) {
          // Erasing leaves an empty place, so the neighbours keep their numbers, and the cached
          // height of the row survives.
          record->layoutAttributesByItemIndexPath().erase(path.item);
        }
      }
    }
    if (auto supplementary = context.invalidatedSupplementaryIndexPaths()) {
      resetLayout_ = true;
      for (const auto& [kind, paths] : *supplementary) {
        for (const IndexPath& path : paths) {
          auto* record = layoutSectionForIndexPath(path);
          auto* byPath =
              record ? record->layoutAttributesByIndexPathForSupplementaryViewOfKind(kind, false)
                     : nullptr;
          if (byPath) byPath->erase(path);
        }
      }
    }
    if (auto decoration = context.invalidatedDecorationIndexPaths()) {
      resetLayout_ = true;
      for (const auto& [kind, paths] : *decoration) {
        // Grid lines are the one decoration kind the records store; for another kind the full pass
        // is still requested, but there is nothing to drop.
        if (kind != kQNCollectionTableViewLayoutGridLineIdentifier) continue;
        for (const IndexPath& path : paths) {
          if (auto* record = layoutSectionForIndexPath(path)) {
            record->layoutAttributesByGridLineIndexPath().erase(path.item);
          }
        }
      }
    }
  }
  CollectionViewLayout::invalidateLayoutWithContext(context);
}

void QNCollectionTableViewLayout::showSectionAtIndex(std::int64_t section) {
  // Checked before the cast: -1 would turn into a huge unsigned index.
  if (section < 0) return;
  QNCollectionTableViewLayoutInvalidationContext context;
  // Going through a context keeps the change of hiddenSections_ and the request for a new pass in
  // one place.
  context.setSectionsToShow(IndexSet{static_cast<std::uint64_t>(section)});
  invalidateLayoutWithContext(context);
}

void QNCollectionTableViewLayout::hideSectionAtIndex(std::int64_t section) {
  if (section < 0) return;
  QNCollectionTableViewLayoutInvalidationContext context;
  // The counterpart of showSectionAtIndex: the section joins hiddenSections_ now and counts as
  // committed after the next finalized batch update.
  context.setSectionsToHide(IndexSet{static_cast<std::uint64_t>(section)});
  invalidateLayoutWithContext(context);
}

// --- Batch updates ---

void QNCollectionTableViewLayout::prepareForCollectionViewUpdates(
    const std::vector<platform::CollectionViewUpdateItem>& items) {
  // Taken before the records are renumbered below, and held until finalizeCollectionViewUpdates
  // resets it.
  transitionContentSize_ = collectionViewContentSize();
  insertedItems_.clear();
  deletedItems_.clear();
  insertedSections_.removeAllIndexes();
  deletedSections_.removeAllIndexes();

  // The item leaves its place before the update and opens one after it; a
  // move carries its cached height along.
  auto renumber = [this](const platform::CollectionViewUpdateItem& item, bool move) {
    // Filled for a move alone. A deleted row's height is dropped, so it cannot turn up under
    // another row.
    std::optional<double> height;
    if (const auto& before = item.indexPathBeforeUpdate) {
      if (auto* record = layoutSectionForIndexPath(*before)) {
        auto& heights = record->itemHeightByItemIndexPath();
        if (auto found = heights.find(*before); found != heights.end()) {
          // The height has to be read before the deletion below, which shifts the height map and
          // drops the entry of this item.
          if (move) height = found->second;
          heights.erase(found);
        }
        record->deleteLayoutAttributesForItemAtIndexPath(before);
      }
    }
    if (const auto& after = item.indexPathAfterUpdate) {
      if (auto* record = layoutSectionForIndexPath(*after)) {
        // The target place counts after the removal. Moving item 1 to 3 among A B C D first leaves
        // A C D at 0 to 2, and place 3 is then free for B.
        record->shiftLayoutAttributesForItemInserationAtIndexPath(after);
        // Stored after the shift; stored before it, the height would be pushed one place further
        // with the rows behind it.
        if (height) record->itemHeightByItemIndexPath()[*after] = *height;
      }
    }
  };
  // The collection view names insertions last, in ascending order; each
  // section opens its gaps in one pass (any other change flushes them first).
  std::map<std::int64_t, std::vector<std::int64_t>> insertionsBySection;
  auto openInsertionGaps = [&] {
    for (const auto& [section, insertions] : insertionsBySection) {
      // Item 0 merely names the section. A section without a record has nothing to shift and is
      // skipped.
      if (auto* record = layoutSectionForIndexPath(IndexPath::forItem(0, section))) {
        record->shiftLayoutAttributesForItemInsertionsAtItems(insertions);
      }
    }
    // Clearing lets the helper run again without opening the same gaps twice.
    insertionsBySection.clear();
  };
  for (const auto& item : items) {
    const auto& before = item.indexPathBeforeUpdate;
    // Deletions and moves count on rows as the earlier updates left them, so collected insertions
    // must be applied first to keep the given order.
    if (item.updateAction != CollectionUpdateAction::Insert) openInsertionGaps();
    const auto& after = item.indexPathAfterUpdate;
    switch (item.updateAction) {
      case CollectionUpdateAction::Insert:
        if (!after) break;
        // An update whose item is kIndexPathNotFound concerns a whole section. It is noted for the
        // appearing elements, but no rows are shifted.
        if (after->item == platform::kIndexPathNotFound) {
          insertedSections_.addIndex(static_cast<std::uint64_t>(after->section));
        } else {
          insertedItems_.insert(*after);
          insertionsBySection[after->section].push_back(after->item);
        }
        break;
      case CollectionUpdateAction::Delete:
        if (!before) break;
        if (before->item == platform::kIndexPathNotFound) {
          deletedSections_.addIndex(static_cast<std::uint64_t>(before->section));
        } else {
          // Keeps the path from before the update, under which the row's grid line is later
          // reported as disappearing.
          deletedItems_.insert(*before);
          renumber(item, false);
        }
        break;
      case CollectionUpdateAction::Reload:
        if (before) {
          if (auto* record = layoutSectionForIndexPath(*before)) {
            // A reloaded row keeps its place and loses just its cached height, so
            // hasHeightForItemAtIndexPath answers false until a new one is set.
            record->itemHeightByItemIndexPath().erase(*before);
          }
        }
        break;
      case CollectionUpdateAction::Move:
        // Section moves renumber no record.
        if ((before && before->item == platform::kIndexPathNotFound) ||
            (after && after->item == platform::kIndexPathNotFound)) {
          break;
        }
        renumber(item, true);
        break;
      case CollectionUpdateAction::None:
        break;
    }
  }

  // Insertions at the end of the list have no later change to flush them.
  openInsertionGaps();

  // Compares the wanted state with the one last committed. With sections {1, 3} hidden now and {1,
  // 2} committed, section 3 is to hide and section 2 to show. Auto-hidden sections are tracked the
  // same way in sets of their own.
  sectionsToHide_ = minus(hiddenSections_, committedHiddenSections_);
  sectionsToShow_ = minus(committedHiddenSections_, hiddenSections_);
  sectionsToAutoHide_ = minus(autoHiddenSections_, committedAutoHiddenSections_);
  sectionsToAutoShow_ = minus(committedAutoHiddenSections_, autoHiddenSections_);
  CollectionViewLayout::prepareForCollectionViewUpdates(items);
}

// Reports the elements of this kind in sections that become visible or are new, plus those
// requested through invalidation contexts. They are read from the section records, so the records
// must already hold the new attributes when this is called.
IndexPathSet QNCollectionTableViewLayout::indexPathsToInsertForSupplementaryViewOfKind(
    const std::string& kind) {
  IndexPathSet result = CollectionViewLayout::indexPathsToInsertForSupplementaryViewOfKind(kind);
  if (kind.empty()) return result;
  const IndexSet appearing = unionOf({&sectionsToShow_, &sectionsToAutoShow_, &insertedSections_});
  for (std::uint64_t s : appearing.indexes()) {
    auto found = sections_.find(asSection(s));
    // A section with no record contributes nothing; none is created for a query.
    if (found == sections_.end()) continue;
    if (auto* byPath =
            found->second->layoutAttributesByIndexPathForSupplementaryViewOfKind(kind, false)) {
      for (const auto& [path, attributes] : *byPath) result.insert(path);
    }
  }
  if (auto found = supplementaryToInsert_.find(kind); found != supplementaryToInsert_.end()) {
    result.insert(found->second.begin(), found->second.end());
  }
  return result;
}

// Unlike the insertion side, this does not read the records of the leaving sections. It works out
// the paths from the header and footer heights or from the delegate's accessories, each at item 0
// of its section.
IndexPathSet QNCollectionTableViewLayout::indexPathsToDeleteForSupplementaryViewOfKind(
    const std::string& kind) {
  IndexPathSet result = CollectionViewLayout::indexPathsToDeleteForSupplementaryViewOfKind(kind);
  if (kind.empty()) return result;
  const IndexSet leaving = unionOf({&sectionsToHide_, &sectionsToAutoHide_, &deletedSections_});
  if (kind == platform::kCollectionElementKindSectionHeader ||
      kind == platform::kCollectionElementKindSectionFooter) {
    const double height = kind == platform::kCollectionElementKindSectionHeader
                              ? sectionHeaderHeight_
                              : sectionFooterHeight_;
    // A height of 0 means no such element is reported. With a header height of 24 and section 2
    // leaving, the result gains item 0 of section 2.
    if (height != 0) {
      for (std::uint64_t s : leaving.indexes()) result.insert(IndexPath::forItem(0, asSection(s)));
    }
  } else if (auto delegate =
                 delegateFor(QNCollectionTableViewLayoutDelegateOperation::AccessoriesForSection)) {
    for (std::uint64_t s : leaving.indexes()) {
      const auto accessories =
          delegate->accessoriesForSection(*collectionView(), *this, asSection(s));
      // No answer from the delegate counts as an empty list.
      for (const auto& accessory : accessories.value_or(QNCollectionTableViewAccessoryList{})) {
        if (accessory->elementKind() == kind) result.insert(IndexPath::forItem(0, asSection(s)));
      }
    }
  }
  // Explicit requests are added whatever the branch above found, even with no delegate for
  // accessories.
  if (auto found = supplementaryToDelete_.find(kind); found != supplementaryToDelete_.end()) {
    result.insert(found->second.begin(), found->second.end());
  }
  return result;
}

IndexPathSet QNCollectionTableViewLayout::indexPathsToInsertForDecorationViewOfKind(
    const std::string& kind) {
  IndexPathSet result = CollectionViewLayout::indexPathsToInsertForDecorationViewOfKind(kind);
  // Written as a negated comparison so that a NaN height also counts as no grid lines.
  if (kind != kQNCollectionTableViewLayoutGridLineIdentifier || !(gridLineHeight_ > 0)) {
    return result;
  }
  const IndexSet appearing = unionOf({&sectionsToShow_, &sectionsToAutoShow_, &insertedSections_});
  for (std::uint64_t s : appearing.indexes()) {
    auto found = sections_.find(asSection(s));
    if (found == sections_.end()) continue;
    // For an appearing section the lines its record holds are reported, under the paths the lines
    // carry.
    found->second->layoutAttributesByGridLineIndexPath().forEach(
        [&](std::int64_t, const QNCollectionTableViewLayoutAttributesPtr& line) {
          result.insert(line->indexPath());
        });
  }
  // A grid line shares the index path of its row, so each inserted row brings one line path. The
  // set removes overlaps with the sections above.
  result.insert(insertedItems_.begin(), insertedItems_.end());
  return result;
}

IndexPathSet QNCollectionTableViewLayout::indexPathsToDeleteForDecorationViewOfKind(
    const std::string& kind) {
  IndexPathSet result = CollectionViewLayout::indexPathsToDeleteForDecorationViewOfKind(kind);
  if (kind != kQNCollectionTableViewLayoutGridLineIdentifier || !(gridLineHeight_ > 0)) {
    return result;
  }
  // One line path for each row: section 1 with 3 rows gives items 0, 1 and 2.
  auto addItems = [&result](std::int64_t section, std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) result.insert(IndexPath::forItem(k, section));
  };
  // Hidden sections still exist in the data, so their record can supply the row count.
  for (std::uint64_t s : unionOf({&sectionsToHide_, &sectionsToAutoHide_}).indexes()) {
    auto found = sections_.find(asSection(s));
    if (found == sections_.end()) continue;
    addItems(asSection(s),
             found->second->dataSourceNumberOfItemsForCollectionView(collectionView()));
  }
  for (std::uint64_t s : deletedSections_.indexes()) {
    // A deleted section can no longer be asked for its row count, so the count saved by the last
    // finalizeCollectionViewUpdates is used. A section without a saved count adds nothing.
    auto found = lastItemCountBySection_.find(asSection(s));
    if (found != lastItemCountBySection_.end()) addItems(asSection(s), found->second);
  }
  result.insert(deletedItems_.begin(), deletedItems_.end());
  return result;
}

std::shared_ptr<platform::CollectionViewLayoutAttributes>
QNCollectionTableViewLayout::initialLayoutAttributesForAppearingSupplementaryElementOfKind(
    const std::string& kind, const IndexPath& path) {
  // Reads the element's current attributes from its section record, or gives null when there is no
  // record or no such element.
  auto cached = [&]() -> QNCollectionTableViewLayoutAttributesPtr {
    auto* record = layoutSectionForIndexPath(path);
    return record ? record->supplementaryAttributes(kind, path) : nullptr;
  };
  // In an inserted section the element fades in where it ends.
  if (insertedSections_.containsIndex(static_cast<std::uint64_t>(path.section))) {
    auto current = cached();
    if (!current) return nullptr;
    // Works on a copy, because the cached object describes the final state and must keep its
    // alpha.
    auto initial = current->copy();
    initial->setAlpha(0);
    return initial;
  }
  // The item accessory row grows open.
  if (itemAccessory_ && kind == itemAccessory_->elementKind() &&
      path == itemAccessory_->targetIndexPath()) {
    auto current = cached();
    if (!current) return nullptr;
    auto initial = current->copy();
    platform::Rect frame = initial->frame();
    // Origin and width stay, so the row opens from its top edge to its full height while it fades
    // in.
    frame.size.height = 0;
    initial->setFrame(frame);
    initial->setAlpha(0);
    return initial;
  }
  // Other elements get no special starting state.
  return nullptr;
}

void QNCollectionTableViewLayout::finalizeCollectionViewUpdates() {
  transitionContentSize_ = {};
  // Applies the differences instead of copying hiddenSections_, so a section hidden or shown after
  // prepareForCollectionViewUpdates stays pending for the next update. With {1, 2} committed,
  // hiding 3 and showing 2 gives {1, 3}.
  committedHiddenSections_.addIndexes(sectionsToHide_);
  committedHiddenSections_.removeIndexes(sectionsToShow_);
  committedAutoHiddenSections_.addIndexes(sectionsToAutoHide_);
  committedAutoHiddenSections_.removeIndexes(sectionsToAutoShow_);
  // Rebuilt from scratch so that sections that are gone leave no count behind. The next update
  // needs these numbers for the grid lines of deleted sections.
  lastItemCountBySection_.clear();
  for (const auto& [section, record] : sections_) {
    lastItemCountBySection_[section] = record->dataSourceNumberOfItems();
  }
  // The requests served this update; kept longer, they would be reported again in the next one.
  supplementaryToInsert_.clear();
  supplementaryToDelete_.clear();
  CollectionViewLayout::finalizeCollectionViewUpdates();
}

// --- Row-height cache ---

bool QNCollectionTableViewLayout::hasHeightForItemAtIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return false;
  // Looks the record up without asking for a new one, so a mere question leaves the section
  // records alone.
  auto* record = layoutSectionForIndexPath(*path);
  return record && record->itemHeightByItemIndexPath().contains(*path);
}

double QNCollectionTableViewLayout::heightForItemAtIndexPath(const std::optional<IndexPath>& path) {
  // -1.0 stands for no cached height, which keeps it apart from a row whose height is 0. The check
  // also guarantees that the record and entry read below exist.
  if (!hasHeightForItemAtIndexPath(path)) return -1.0;
  return layoutSectionForIndexPath(*path)->itemHeightByItemIndexPath().at(*path);
}

void QNCollectionTableViewLayout::setHeight(double height,
                                            const std::optional<IndexPath>& forItemAtIndexPath) {
  if (!forItemAtIndexPath) return;
  const IndexPath path = *forItemAtIndexPath;
  // The second argument asks for a record to be made if the section has none, as the result is
  // dereferenced at once.
  auto& heights = layoutSectionForIndexPath(path, true)->itemHeightByItemIndexPath();
  // An unchanged height must not invalidate: rows that report the same value after each pass would
  // otherwise keep asking for another one.
  if (auto found = heights.find(path); found != heights.end() && found->second == height) return;
  heights[path] = height;
  auto context = makeInvalidationContext();
  // Drops the attributes of the row and its grid line; the new height is kept, since erasing
  // attributes does not touch the height map.
  context->invalidateItemsAtIndexPaths({path});
  context->invalidateDecorationElementsOfKind(kQNCollectionTableViewLayoutGridLineIdentifier,
                                              {path});
  invalidateLayoutWithContext(*context);
  // The whole layout as well. That drops every section record, and with them
  // the heights rows reported (a row reports once per use): carry them over.
  auto cache = takeRowHeightCache();
  invalidateLayout();
  // From here on the heights reference taken above may point into a record that is gone and must
  // not be used.
  restoreRowHeightCache(std::move(cache));
}

std::map<std::int64_t, std::map<IndexPath, double>>
QNCollectionTableViewLayout::takeRowHeightCache() {
  std::map<std::int64_t, std::map<IndexPath, double>> cache;
  for (auto& [section, record] : sections_) {
    // Sections without heights are left out, so restoring makes no records for them.
    if (!record->itemHeightByItemIndexPath().empty()) {
      // Moves the heights out, so the records have none to offer until restoreRowHeightCache puts
      // them back.
      cache[section] = std::move(record->itemHeightByItemIndexPath());
    }
  }
  return cache;
}

void QNCollectionTableViewLayout::restoreRowHeightCache(
    std::map<std::int64_t, std::map<IndexPath, double>> cache) {
  for (auto& [section, heights] : cache) {
    // Replaces the whole height map of the section, making the record if needed. The heights go
    // back under the section numbers they were taken from, so sections must not be renumbered in
    // between.
    layoutSectionForIndexPath(IndexPath::forItem(0, section), true)->itemHeightByItemIndexPath() =
        std::move(heights);
  }
}

// Forgets the height without invalidating the layout, unlike setHeight; a caller that wants a new
// pass has to ask for it.
void QNCollectionTableViewLayout::removeHeightForItemAtIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return;
  if (auto* record = layoutSectionForIndexPath(*path)) {
    record->itemHeightByItemIndexPath().erase(*path);
  }
}
