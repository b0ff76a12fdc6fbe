// The sidebar's change queue and the three phases of applying a change.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <utility>

#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/sidebar/QNSideBarViewPhases.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Log.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using platform::Size;
using Items = QNSideBarItems;

constexpr double kChangeAnimationDuration = 0.2;
// Half the side of the region that stands for "all of it".
constexpr double kUnbounded = 1e12;

// Items match by identity: two distinct items with equal contents count as different, and a null
// pointer matches only a null entry.
bool contains(const Items& list, const QNSideBarItem* item) {
  return std::any_of(list.begin(), list.end(), [item](const auto& i) { return i.get() == item; });
}

bool contains(const QNSideBarBadges& list, const QNSideBarBadge* badge) {
  return std::any_of(list.begin(), list.end(), [badge](const auto& b) { return b.get() == badge; });
}

// The index an "insert" or "move" puts its items at; none (after logging)
// when the offset lies beyond the list.
std::optional<std::size_t> absoluteIndex(const QNSideBarItemOperation& record, std::size_t count) {
  // An offset equal to the count is valid and means the end: in a list of 3, offsets 0 to 3 pass,
  // while 4 and -1 are logged and refused. A missing offset is refused without a log line.
  if (!record.offset) return std::nullopt;
  if (*record.offset < 0 || static_cast<std::size_t>(*record.offset) > count) {
    platform::log("Item insertion failure");
    return std::nullopt;
  }
  return static_cast<std::size_t>(*record.offset);
}

// The index an "insertRelative" or "moveRelative" puts its items at.
std::size_t relativeIndex(const QNSideBarItemOperation& record, const Items& list) {
  // With no reference item, a negative offset counts from the end, so -1 appends. In a list of 4,
  // -1 gives 4 + (-1) + 1 = 4, -5 gives 0 and -9 is raised to 0. A positive offset past the end is
  // cut to the count, so 9 also gives 4. This never refuses an offset the way absoluteIndex does.
  const std::int64_t offset = record.offset.value_or(0);
  const auto count = static_cast<std::int64_t>(list.size());
  if (record.relativeToItem) {
    auto it = std::find(list.begin(), list.end(), record.relativeToItem);
    // The offset is dropped when the reference item is missing: the new place is the front of the
    // list. A move relative to the item itself normally ends here too, because the item has been
    // taken out before the index is worked out.
    if (it == list.end()) {
      platform::log("Relative item not found");
      return 0;
    }
    // The offset counts from the reference item's own index: 0 puts the items right before it and
    // 1 right after it. With the item at index 2 of 5, offset 1 gives 3, offset 9 is clamped to 5
    // and offset -4 to 0.
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>((it - list.begin()) + offset, 0, count));
  }
  if (offset < 0) return static_cast<std::size_t>(std::max<std::int64_t>(0, count + offset + 1));
  return static_cast<std::size_t>(std::min(offset, count));
}

// A record edits a list only if it carries its payload: the items for inserts and removals, the
// single item for moves. The applier dereferences these fields on the strength of this test, so a
// new operation needs its payload checked here as well.
bool editsList(const QNSideBarItemOperation& record) {
  const bool moves = record.operation == "move" || record.operation == "moveRelative";
  return record.items || (moves && record.item);
}

// Applies the records to `list` in place.
void applyItemOperationsTo(const std::vector<QNSideBarItemOperation>& records, Items& list,
                           Items* added, Items* removed, bool deferRemovals) {
  // Records run in order against the list as the earlier ones left it. Inserting two items at 0
  // and then moving something to 3 therefore counts the two new ones.
  for (const auto& record : records) {
    if (!editsList(record)) continue;
    const bool moves = record.operation == "move" || record.operation == "moveRelative";
    if (record.operation == "insert" || record.operation == "insertRelative") {
      const auto index = record.operation == "insert" ? absoluteIndex(record, list.size())
                                                      : std::optional(relativeIndex(record, list));
      if (index)
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(*index), record.items->begin(),
                    record.items->end());
      if (added) added->insert(added->end(), record.items->begin(), record.items->end());
    } else if (record.operation == "remove") {
      if (removed) removed->insert(removed->end(), record.items->begin(), record.items->end());
      // With deferred removals the items are reported in `removed` but stay in the list, so a
      // caller can still walk and place them while they go away.
      if (!deferRemovals) {
        std::erase_if(list, [&](const auto& item) { return contains(*record.items, item.get()); });
      }
    } else if (moves) {
      // A move takes the item out and puts it back at its new index; an
      // item not in the list stays out of it.
      auto it = std::find(list.begin(), list.end(), record.item);
      if (it == list.end()) continue;
      // The index is worked out on the list without the item. Moving A to 2 in [A, B, C] first
      // leaves [B, C], where 2 is the end, and gives [B, C, A]; 3 would already be beyond the
      // list.
      list.erase(it);
      const auto index = record.operation == "move" ? absoluteIndex(record, list.size())
                                                    : std::optional(relativeIndex(record, list));
      // The item has already been erased, so a refused index must still put it somewhere: it goes
      // to the end instead of being lost.
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(index.value_or(list.size())),
                  record.item);
    }
  }
}

// The list with the records applied; none when no record touched it.
// The list is copied once, and only when a record edits it.
std::optional<Items> applyItemOperations(const std::vector<QNSideBarItemOperation>& records,
                                         const Items* children, Items* added, Items* removed,
                                         bool deferRemovals) {
  // Answering none, and not an equal copy, lets the caller tell that the records leave this list
  // alone.
  if (std::none_of(records.begin(), records.end(), editsList)) return std::nullopt;
  Items working = children ? *children : Items{};
  applyItemOperationsTo(records, working, added, removed, deferRemovals);
  return working;
}

}  // namespace

// ----- Recording -----

void QNSideBarView::_addModification(
    const char* kind, const ItemPtr& object,
    const std::function<std::optional<QNSideBarItemOperation>()>& itemRecord,
    const std::function<std::optional<QNSideBarBadgeOperation>()>& badgeRecord) {
  // Inside beginUpdates/endUpdates the record joins the open batch. Outside of one it gets a
  // change set of its own, queued at the end of this method, so a lone call acts like a batch of
  // one.
  QNSideBarChangesPtr target = recordedUpdates_ ? recordedUpdates_ : QNSideBarChanges::make();
  // A null object gives the default key, which stands for the top-level list.
  const QNSideBarItemKey key = object ? QNSideBarItemKey(object) : QNSideBarItemKey();
  bool recorded = false;
  if (std::string_view(kind) == kQNSideBarViewModifyItems) {
    if (!target->modifyItems) target->modifyItems.emplace();
    auto& list = (*target->modifyItems)[key];
    // The entry names its object as well as being filed under it, because later phases lock
    // `list.object` to get back to the item.
    list.object = key;
    // The recorder is called right here and not kept, which is what lets the callers' lambdas
    // capture their arguments by reference.
    if (auto record = itemRecord ? itemRecord() : std::nullopt) {
      list.records.push_back(std::move(*record));
      recorded = true;
    }
  } else {
    if (!target->modifyBadges) target->modifyBadges.emplace();
    auto& list = (*target->modifyBadges)[key];
    list.object = key;
    if (auto record = badgeRecord ? badgeRecord() : std::nullopt) {
      list.records.push_back(std::move(*record));
      recorded = true;
    }
  }
  // A batch is queued by endUpdates, not here. A fresh change set that got no record is dropped,
  // so it never occupies the queue.
  if (recorded && target != recordedUpdates_) queueChanges(target);
}

void QNSideBarView::insertItems(const Items& items, std::uint64_t index, const ItemPtr& parent,
                                std::uint64_t) {
  if (items.empty()) return;
  _addModification(
      kQNSideBarViewModifyItems, parent,
      [&] {
        // The unsigned index is stored as signed. A value above the signed 64-bit maximum turns
        // negative, and absoluteIndex then refuses it when the record is applied.
        return QNSideBarItemOperation{"insert", static_cast<std::int64_t>(index), items, nullptr,
                                      nullptr};
      },
      nullptr);
}

void QNSideBarView::insertItems(const Items& items, std::int64_t offset, const ItemPtr& toItem,
                                const ItemPtr& parent, std::uint64_t) {
  if (items.empty()) return;
  _addModification(
      kQNSideBarViewModifyItems, parent,
      [&] {
        return QNSideBarItemOperation{"insertRelative", offset, items, nullptr, toItem};
      },
      nullptr);
}

// The record is filed under the parent the item has at the time of the call, so a move reorders an
// item among its siblings and can't carry it to another parent. An item without a parent moves in
// the top-level list.
void QNSideBarView::moveItem(const ItemPtr& item, std::uint64_t index, std::uint64_t) {
  if (!item) return;
  _addModification(
      kQNSideBarViewModifyItems, item->parentItem(),
      [&] {
        return QNSideBarItemOperation{"move", static_cast<std::int64_t>(index), std::nullopt, item,
                                      nullptr};
      },
      nullptr);
}

void QNSideBarView::moveItem(const ItemPtr& item, std::int64_t offset, const ItemPtr& toItem,
                             std::uint64_t) {
  if (!item) return;
  _addModification(
      kQNSideBarViewModifyItems, item->parentItem(),
      [&] {
        return QNSideBarItemOperation{"moveRelative", offset, std::nullopt, item, toItem};
      },
      nullptr);
}

void QNSideBarView::removeItems(const Items& items, const ItemPtr& parent, std::uint64_t) {
  if (items.empty()) return;
  _addModification(
      kQNSideBarViewModifyItems, parent,
      [&] {
        return QNSideBarItemOperation{"remove", std::nullopt, items, nullptr, nullptr};
      },
      nullptr);
}

namespace {

// The recorder of one badge operation.
std::function<std::optional<QNSideBarBadgeOperation>()> badgeRecord(const char* operation,
                                                                    const QNSideBarBadges& badges) {
  // The badges are held by reference and copied only when the recorder runs. The returned function
  // must therefore be called while the caller's list is alive, which holds for the calls below
  // because _addModification runs it before returning.
  return [operation, &badges] {
    return std::optional(QNSideBarBadgeOperation{operation, badges, std::nullopt});
  };
}

}  // namespace

void QNSideBarView::addBadges(const QNSideBarBadges& badges, const ItemPtr& item) {
  // Unlike items, badges have no top-level list, so a null item is refused here instead of being
  // filed under the default key.
  if (badges.empty() || !item) return;
  _addModification(kQNSideBarViewModifyBadges, item, nullptr, badgeRecord("addBadges", badges));
}

void QNSideBarView::updateBadges(const QNSideBarBadges& badges, const ItemPtr& item) {
  if (badges.empty() || !item) return;
  _addModification(kQNSideBarViewModifyBadges, item, nullptr, badgeRecord("updateBadges", badges));
}

void QNSideBarView::removeBadges(const QNSideBarBadges& badges, const ItemPtr& item) {
  if (badges.empty() || !item) return;
  _addModification(kQNSideBarViewModifyBadges, item, nullptr, badgeRecord("removeBadges", badges));
}

void QNSideBarView::removeAllBadgesWithTypeIdentifier(const std::optional<std::string>& identifier,
                                                      const ItemPtr& item) {
  // A missing identifier stops the call, so a record made here removes only badges of one type.
  // The applier also accepts a record without an identifier and then takes all of the item's
  // badges.
  if (!identifier || !item) return;
  _addModification(kQNSideBarViewModifyBadges, item, nullptr, [&] {
    return std::optional(QNSideBarBadgeOperation{"removeAllBadges", std::nullopt, identifier});
  });
}

// Batches nest by counting. With begin, begin, end, end the first call opens the batch, the second
// raises the level to 1, the first end lowers it to 0 and the last one queues everything as a
// single change.
void QNSideBarView::beginUpdates() {
  if (!recordedUpdates_) {
    recordedUpdates_ = QNSideBarChanges::make();
  } else {
    ++recordingNestLevel_;
  }
}

void QNSideBarView::endUpdates() {
  // An end without a matching begin does nothing.
  if (!recordedUpdates_) return;
  if (recordingNestLevel_ > 0) {
    --recordingNestLevel_;
    return;
  }
  auto recorded = std::move(recordedUpdates_);
  // The batch is closed before it is queued, because queueChanges may start applying it at once. A
  // record made during that work then forms a new change and doesn't alter the one being applied.
  recordedUpdates_ = nullptr;
  queueChanges(recorded);
}

// ----- Appliers -----

std::optional<QNSideBarItems> QNSideBarView::_applyItemChangesDict(const QNSideBarChanges* changes,
                                                                   const Items* children,
                                                                   const QNSideBarItem* parent,
                                                                   Items* added, Items* removed,
                                                                   bool deferRemovals) const {
  const auto* records = changes ? changes->itemOperationsFor(parent) : nullptr;
  if (!records) return std::nullopt;
  return applyItemOperations(*records, children, added, removed, deferRemovals);
}

// Works out an item's own badges after the change, leaving the item untouched. The placement and
// animation phases defer removals, so that leaving badges stay in the answer and can fade; the
// completion phase doesn't, and stores the answer.
std::optional<QNSideBarBadges> QNSideBarView::_applyBadgeChangesDict(
    const QNSideBarChanges* changes, const QNSideBarItem& item, QNSideBarBadges* added,
    QNSideBarBadges* removed, bool deferRemovals) const {
  const auto* records = changes ? changes->badgeOperationsFor(&item) : nullptr;
  if (!records) return item.badges();
  std::optional<QNSideBarBadges> working;
  // An item without badges counts as one with an empty list.
  auto ensureWorking = [&]() -> QNSideBarBadges& {
    // The item's list is copied on first use only, so records that touch nothing leave `working`
    // unset and the item's own list, or its lack of one, is returned.
    if (!working) working = item.badges().value_or(QNSideBarBadges{});
    return *working;
  };
  auto takeOut = [&](const QNSideBarBadges& badges) {
    if (removed) removed->insert(removed->end(), badges.begin(), badges.end());
    if (!deferRemovals) {
      std::erase_if(ensureWorking(), [&](const auto& b) { return contains(badges, b.get()); });
    }
  };
  for (const auto& record : *records) {
    if (record.badges) {
      // The copy is made for any record with badges, so an "updateBadges" record returns a list
      // with the same badges in it.
      QNSideBarBadges& list = ensureWorking();
      if (record.operation == "addBadges") {
        if (added) added->insert(added->end(), record.badges->begin(), record.badges->end());
        list.insert(list.end(), record.badges->begin(), record.badges->end());
      } else if (record.operation == "removeBadges") {
        takeOut(*record.badges);
      }
    } else if (record.operation == "removeAllBadges") {
      ensureWorking();
      QNSideBarBadges candidates;
      for (const auto& badge : item.badges().value_or(QNSideBarBadges{})) {
        if (!record.identifier || badge->typeIdentifier() == *record.identifier) {
          candidates.push_back(badge);
        }
      }
      takeOut(candidates);
    }
  }
  return working ? working : item.badges();
}

std::vector<QNSideBarView::ItemPtr>
QNSideBarView::_determineParentsOfBadgeChangingItemsForChangesDict(
    const QNSideBarChanges* changes) const {
  std::vector<ItemPtr> parents;
  if (!changes || !changes->modifyBadges) return parents;
  // Climbs from each changed item to its top-level ancestor, since a badge change deep down can
  // alter the automatic badges of the whole chain. For A > B > C with a change on C the result is
  // B, then A. Items that no longer exist are skipped, and shared ancestors are listed once.
  for (const auto& [key, list] : *changes->modifyBadges) {
    auto item = list.object.lock();
    for (auto parent = item ? item->parentItem() : nullptr; parent; parent = parent->parentItem()) {
      if (std::find(parents.begin(), parents.end(), parent) == parents.end()) {
        parents.push_back(parent);
      }
    }
  }
  return parents;
}

// ----- Queue -----

void QNSideBarView::queueChanges(QueueEntry entry) {
  // The monitor must be re-entrant: performNextChange takes it again while it is held here.
  std::lock_guard lock(monitor());
  changesQueue_.push_back(std::move(entry));
  performNextChange();
}

void QNSideBarView::performNextChange() {
  std::lock_guard lock(monitor());
  // One queued change runs at a time. The busy flag stays set through all the phases, across turns
  // of the main queue, and only finishQueuedChange clears it; a path that ends a queued change
  // without that call would stall the queue for good.
  if (changesQueueBusy_ || changesQueue_.empty()) return;
  changesQueueBusy_ = true;
  // The entry leaves the queue before it is applied. Applying it may add entries, or finish at
  // once and come back in here for the next one, and both need the queue to be in order already.
  QueueEntry entry = std::move(changesQueue_.front());
  changesQueue_.erase(changesQueue_.begin());
  if (auto* changes = std::get_if<QNSideBarChangesPtr>(&entry)) {
    applyChanges(*changes, true);
  } else {
    const auto& block = std::get<ChangeBlock>(entry);
    // A block is run only when its turn comes, so it sees the state that the changes before it
    // left. An empty block or a null answer is an entry with nothing to apply, which applyChanges
    // finishes at once.
    applyChanges(block ? block() : nullptr, true);
  }
}

void QNSideBarView::finishQueuedChange() {
  std::lock_guard lock(monitor());
  changesQueueBusy_ = false;
  performNextChange();
}

// Applies a change at once, bypassing the queue. It may therefore overlap a queued change that is
// still animating; applyChanges marks both for that case.
void QNSideBarView::applyChangesDict(const QNSideBarChangesPtr& changes) {
  applyChanges(changes, false);
}

void QNSideBarView::reloadData() {
  queueChanges(ChangeBlock([this]() -> QNSideBarChangesPtr {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    // Row layers are taken out first, while the cached lists still lead to them. With the cache
    // cleared afterwards, the next walk has to get the children anew, and rows without a layer in
    // the tree are placed as newcomers.
    enumerateItemsWithChanges(
        nullptr, [](const QNSideBarItemEnumInfo&, platform::Layer&, const ItemPtr& item, bool&) {
          item->backgroundLayer()->removeFromSuperlayer();
        });
    childrenCache_.clear();
    // The remembered layout describes rows that have just been taken away, so it must not let a
    // later layout pass skip the walk.
    laidOut_.valid = false;
    platform::Transaction::commit();
    // Applied by the queue, so that it holds the queue until it completes.
    return QNSideBarChanges::make();
  }));
}

void QNSideBarView::keyWindowChanged(const platform::Notification& notification) {
  auto w = window();
  if (!w || notification.object.get() != w.get()) return;
  std::weak_ptr<platform::Object> weak = weak_from_this();
  // The state is read when the block runs, not when the notification arrives. If the window loses
  // and regains key status before then, both blocks find it key and nothing is applied. The weak
  // reference lets the view go away in the meantime.
  platform::DispatchQueue::main()->async([weak] {
    auto self = std::static_pointer_cast<QNSideBarView>(weak.lock());
    auto w = self ? self->window() : nullptr;
    if (!w) return;
    const auto state = w->isKeyWindow() ? KeyWindowState::Yes : KeyWindowState::No;
    if (state == self->isInKeyWindow_) return;
    self->isInKeyWindow_ = state;
    // An empty change moves nothing by itself, but its phases prepare the contents and colours
    // again for the new state, with a duration of 0.
    self->applyChangesDict(QNSideBarChanges::make());
  });
}

void QNSideBarView::sideBarAnimateWithDuration(double duration,
                                               const std::function<void()>& changes,
                                               const std::function<void(bool)>& completion) {
  if (!changes) return;
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(duration);
        context.setAllowsImplicitAnimation(true);
        changes();
        // Layout is forced inside the animation group, so that constraint changes made by
        // `changes` are animated with it. The superview is laid out when there is one, because
        // this view's own frame is settled there.
        if (auto* parent = superview()) {
          parent->layoutSubtreeIfNeeded();
        } else {
          layoutSubtreeIfNeeded();
        }
      },
      completion ? std::function<void()>([completion] { completion(true); }) : nullptr);
}

// ----- Applying a change -----

QNSideBarView::ItemPtr QNSideBarView::markedItem() const {
  if (!selectedItem_) return nullptr;
  if (highlightStyle_ == 3) return selectedItem_;
  if (highlightStyle_ == 1 || highlightStyle_ == 2) return selectedItem_->rootItem();
  return nullptr;
}

// Starts a change, which runs in three steps: placement sets the start frames without animation,
// the animation phase moves the rows to their new places, and the completion phase edits the
// stored lists and settles the rows. Until that last step the lists keep their old contents, and
// the walks work out the new places from the change itself.
void QNSideBarView::applyChanges(QNSideBarChangesPtr changes, bool startedByQueue) {
  if (!changes) {
    // A direct apply of nothing never touches the queue.
    if (startedByQueue) finishQueuedChange();
    return;
  }
  // The short way for a layout pass that altered only the length along the bar. It needs the exact
  // pending change object, nothing else in flight and places that still hold; otherwise all phases
  // run. Returning here must also release the queue.
  if (startedByQueue && changes == pendingLayoutChange_ && changesInFlight_.empty() &&
      placesHoldForBounds()) {
    applyLengthOnlyLayout();
    finishQueuedChange();
    return;
  }
  auto change = std::make_shared<AppliedChange>();
  change->changes = std::move(changes);
  change->scale = sideBarBackingScaleFactor();
  // An empty change has nothing to show moving, so its end state appears at once.
  change->duration = change->changes->isEmpty() ? 0 : kChangeAnimationDuration;
  highlightRect_ = {};
  change->markedItem = markedItem();
  change->startedByQueue = startedByQueue;
  // This list is what keeps the change alive between phases. The callbacks hold only weak
  // references, so a change missing from it would be dropped silently after the placement.
  changesInFlight_.push_back(change);
  if (changesInFlight_.size() > 1) {
    // All the changes in flight are marked, the earlier ones too. With A still animating when B
    // starts, whichever completes last then places all the rows anew, because neither can trust
    // the frames the other left.
    for (const auto& other : changesInFlight_) other->overlapped = true;
  }
  // Rows move from here on, until a completion settles them again.
  laidOut_.valid = false;
  platform::Transaction::begin();
  // The start frames must take effect at once. If they were animated, rows would be seen sliding
  // to the places they are meant to start from.
  platform::Transaction::setAnimationDuration(0);
  platform::Transaction::setDisableActions(true);
  platform::Transaction::setCompletionBlock(
      [next = phaseCallback(weak_from_this(), change, &QNSideBarView::runAnimationPhase)] {
        // The animation phase is put off to a later turn of the main queue, after this transaction
        // has completed, so that its animations start from frames already in effect.
        platform::DispatchQueue::main()->async(next);
      });
  runPlacementPhase(*change);
  platform::Transaction::commit();
}

namespace {

// The frame of the content layer in its background layer's coordinates.
Rect relativeTo(const Rect& rect, const Rect& background) {
  return platform::makeRect(rect.origin.x - background.origin.x,
                            rect.origin.y - background.origin.y, rect.size.width, rect.size.height);
}

// Half of the value, rounded to a whole number with halves going up: 7 gives 4 and -3 gives -1.
// Whole numbers keep centred frames from gaining a fraction of their own.
double roundedHalf(double value) { return std::floor(value * 0.5 + 0.5); }

struct LayerFrames {
  Rect background;
  Rect content;  // in the background's coordinates
};

// An item centred on its parent's rect: the band of `row`'s x and size, the
// content of `rect`'s size.
LayerFrames centredOnParent(const Rect& parent, const Rect& row, const Rect& rect) {
  // For a parent at y 10 with height 40 and a row 20 high, the band starts at 10 + 10 = 20. The
  // content is centred on the same parent separately and then shifted into the band's coordinates.
  LayerFrames frames;
  frames.background = platform::makeRect(
      row.origin.x, parent.origin.y + roundedHalf(parent.size.height - row.size.height),
      row.size.width, row.size.height);
  frames.content = relativeTo(
      platform::makeRect(parent.origin.x + roundedHalf(parent.size.width - rect.size.width),
                         parent.origin.y + roundedHalf(parent.size.height - rect.size.height),
                         rect.size.width, rect.size.height),
      frames.background);
  return frames;
}

void setFrameIfChanged(platform::Layer& layer, const Rect& frame) {
  if (layer.frame() != frame) layer.setFrame(frame);
}

void setOpacityIfChanged(platform::Layer& layer, double opacity) {
  if (layer.opacity() != opacity) layer.setOpacity(opacity);
}

// True for rows that are there after the change. The other kinds are leaving and end up at opacity
// 0.
bool shows(const QNSideBarItemEnumInfo& info) {
  return info.change == QNSideBarItemChangeNone || info.change == QNSideBarItemChangeInserted;
}

}  // namespace

void QNSideBarView::runPlacementPhase(AppliedChange& change) {
  const QNSideBarChanges* changes = change.changes.get();
  // The automatic badges of the ancestors are brought up to date before the walk, since the walk
  // places them. The change is passed along because the items don't have their new badges yet.
  // Badges that drop out are kept to be faded in the next phase and detached in the last.
  if (automaticBadgeComputation_) {
    for (const auto& parent : _determineParentsOfBadgeChangingItemsForChangesDict(changes)) {
      auto gone = parent->updateAutoBadgesFromChildrenForView(this, changes);
      change.leavingAutoBadges.insert(change.leavingAutoBadges.end(), gone.begin(), gone.end());
    }
  }
  highlightedBackgroundLayer_->setHidden(!change.markedItem || highlightStyle_ == 0);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  enumerateItemsWithChanges(changes, [&](const QNSideBarItemEnumInfo& info, platform::Layer& root,
                                         const ItemPtr& item, bool&) {
    auto& background = *item->backgroundLayer();
    // A row is new to this view when its layer isn't directly under the root layer, whatever the
    // change says. That covers rows of a group just opened and rows whose layers reloadData took
    // out.
    const bool newcomer = background.superlayer() != &root;
    // Leaving rows need no start frame: they set off from where they stand.
    if (shows(info)) {
      Rect backgroundFrame, contentFrame;
      if (info.change == QNSideBarItemChangeNone) {
        backgroundFrame = info.rowRectBefore;
        contentFrame = relativeTo(info.rectBefore, backgroundFrame);
        if (newcomer) {
          // A newcomer starts centred on its parent.
          const auto frames =
              centredOnParent(info.parentRectBefore, info.rowRectAfter, info.rectAfter);
          backgroundFrame = frames.background;
          contentFrame = frames.content;
        }
      } else {
        // For an inserted row whose layer is already in the tree, these frames serve only to place
        // its badges; the layer itself is left where it is.
        const Rect& previous = info.previousRectBefore;
        backgroundFrame = previous;
        contentFrame = relativeTo(previous, previous);
        if (newcomer) {
          // An insert grows out of a one-point line after the previous item.
          if (vertical) {
            // With the previous item at y 40 and 20 high, the new row starts as a line at y 60
            // with its full width and a height of 1.
            backgroundFrame = platform::makeRect(info.rowRectAfter.origin.x,
                                                 previous.origin.y + previous.size.height,
                                                 info.rowRectAfter.size.width, 1);
            contentFrame = platform::makeRect(roundedHalf(backgroundFrame.size.width), 0, 1, 1);
          } else {
            backgroundFrame =
                platform::makeRect(previous.origin.x + previous.size.width + itemSpacing_,
                                   previous.origin.y, 1, info.rowRectAfter.size.height);
            contentFrame = platform::makeRect(
                0, roundedHalf(backgroundFrame.size.height) - previous.origin.y, 1, 1);
          }
        }
      }
      if (newcomer) {
        item->layer()->setFrame(contentFrame);
        background.setFrame(backgroundFrame);
        // Starts invisible; the animation phase raises the opacity to 1 while the row moves to its
        // place. The layer is fully set up before it joins the tree.
        background.setOpacity(0);
        background.setZPosition(info.zPosition);
        root.addSublayer(item->backgroundLayer());
      }
      if (automaticBadgeComputation_ && !item->autoBadges()) {
        item->updateAutoBadgesFromChildrenForView(this, changes);
      }
      placeBadges(info, item, change, backgroundFrame, contentFrame, false, 0);
    }
    if (item == change.markedItem) {
      const Rect h = highlightRectForRecord(info, *item);
      highlightRect_ = h;
      // Only a highlight that isn't in the tree yet gets a start frame. One that is already shown
      // stays put, so that the next phase moves it from its old place to the new one.
      if (h != Rect{} && !highlightedBackgroundLayer_->superlayer()) {
        // Style 2 grows sideways from a width of 1, and only for an item with children; without
        // any there is nothing to open around.
        if (highlightStyle_ != 2 || item->hasChildren()) {
          Rect start = h;
          if (highlightStyle_ == 2) start.size.width = 1;
          highlightedBackgroundLayer_->setFrame(start);
          root.addSublayer(highlightedBackgroundLayer_);
        }
      }
    }
  });
}

// Serves two phases. With `animating` false it only adds the layers of badges not yet on the row,
// invisible and at their start places; with it true it moves and fades all of the item's badges,
// including the ones being removed.
void QNSideBarView::placeBadges(const QNSideBarItemEnumInfo& info, const ItemPtr& item,
                                const AppliedChange& change, const Rect& background,
                                const Rect& content, bool animating, QNThemeUIState state) {
  // Most items have no badges and none coming: nothing to place.
  auto isEmpty = [](const std::optional<QNSideBarBadges>& list) { return !list || list->empty(); };
  if (isEmpty(item->badges()) && isEmpty(item->autoBadges()) &&
      !(change.changes && change.changes->badgeOperationsFor(item.get()))) {
    return;
  }
  // Removals are deferred, so badges on their way out are still in the list and `removed` tells
  // which they are. They need to be there for the second pass to fade them.
  QNSideBarBadges added, removed;
  const auto badges = item->allBadgesWithReplacementBadges(
      _applyBadgeChangesDict(change.changes.get(), *item, &added, &removed, true));
  if (!badges) return;
  for (const auto& badge : *badges) {
    // A summary badge stands for the children's badges, so it is hidden while the children
    // themselves are on show.
    const bool hiddenSummary = badge->summaryBadge() && info.expandedAfter;
    const bool goes = contains(removed, badge.get());
    auto& layer = *badge->layer();
    if (!animating) {
      // A badge already on this row keeps its frame, from which the animation then starts. Leaving
      // and hidden ones aren't added merely to be faded out.
      if (hiddenSummary || goes || layer.superlayer() == item->backgroundLayer().get()) continue;
      const Rect rect = badgePlacement(*badge, *item, background, content, change.scale);
      layer.setOpacity(0);
      layer.setFrame(rect);
      layer.setZPosition(1.0);
      item->backgroundLayer()->addSublayer(badge->layer());
      continue;
    }
    const Rect rect = badgePlacement(*badge, *item, background, content, change.scale);
    // A badge is drawn only if its row stays, it isn't a hidden summary and it isn't being
    // removed. The others still get a frame, so that they move along with the row while fading.
    const bool visible = shows(info) && !hiddenSummary && !goes;
    setOpacityIfChanged(layer, visible ? 1 : 0);
    if (visible) badge->prepareLayerContentsForState(state, this, item.get(), change.scale);
    setFrameIfChanged(layer, rect);
  }
}

Rect QNSideBarView::badgePlacement(QNSideBarBadge& badge, QNSideBarItem& item,
                                   const Rect& background, const Rect& content, double scale) {
  // The size comes first because the trailing and centred places depend on it. Locations 0 and 1
  // are the leading and trailing ends of the row with a gap of 5: in a vertical bar 100 wide, a
  // badge 20 wide at location 1 gets x = 100 - 20 - 5 = 75.
  const Size size = badge.sizeForView(this, &item, scale);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  platform::Point origin;
  switch (badge.location()) {
    case 0:
      origin = vertical ? platform::Point{5, roundedHalf(background.size.height - size.height)}
                        : platform::Point{roundedHalf(background.size.width - size.width), 5};
      break;
    case 1:
      origin = vertical ? platform::Point{background.size.width - size.width - 5,
                                          roundedHalf(background.size.height - size.height)}
                        : platform::Point{roundedHalf(background.size.width - size.width),
                                          background.size.height - size.height - 5};
      break;
    case 2:
      // Over the top-right corner of the icon by a third of its width and a
      // quarter of its height.
      origin = {content.origin.x + content.size.width - std::floor(size.width / 1.5),
                content.origin.y - std::floor(size.height * 0.25)};
      break;
    default:
      break;
  }
  return Rect{origin, size};
}

Rect QNSideBarView::highlightRectForRecord(const QNSideBarItemEnumInfo& info, QNSideBarItem& item) {
  if (highlightStyle_ == 1 || highlightStyle_ == 2) {
    const Size size = item.itemSizeIncludingChildren(true, this);
    // The negative inset makes the rect larger, by half the spacing on each side. With a spacing
    // of 8, a group of 40 by 120 gets a highlight of 48 by 128, reaching halfway into the gaps
    // around it.
    return platform::insetRect(Rect{info.rectAfter.origin, size}, -0.5 * itemSpacing_,
                               -0.5 * itemSpacing_);
  }
  if (highlightStyle_ == 3) {
    // A flat bar along the far edge of the row: the right one in a vertical sidebar, the bottom
    // one in a horizontal one. A row at x 0, 60 wide, with a flat size of 3 gives a bar from 57 to
    // 60.
    Rect bar = info.rowRectAfter;
    if (orientation_ == QNSideBarOrientationVertical) {
      bar.origin.x += bar.size.width - highlightFlatSize_;
      bar.size.width = highlightFlatSize_;
    } else {
      bar.origin.y += bar.size.height - highlightFlatSize_;
      bar.size.height = highlightFlatSize_;
    }
    return bar;
  }
  // An empty rect means that there is no highlight to place; the callers test for it before
  // touching the layer.
  return {};
}

void QNSideBarView::placeHighlight(const QNSideBarItemEnumInfo& info, QNSideBarItem& item,
                                   QNThemeUIState state) {
  highlightRect_ = highlightRectForRecord(info, item);
  if (highlightStyle_ == 2) {
    if (item.hasChildren()) {
      highlightedBackgroundLayer_->setBackgroundColor(themeColorForElement(10, state, true));
    } else {
      // The highlight shrinks away from a group that has no children.
      Rect current = highlightedBackgroundLayer_->frame();
      // An empty frame means that the highlight was never placed. It stays empty, and the check at
      // the end then leaves the layer alone.
      if (current != Rect{}) current.size.width = 1;
      highlightRect_ = current;
      highlightedBackgroundLayer_->setBackgroundColor(platform::Color::clearColor());
    }
  }
  if (highlightStyle_ != 0 && highlightRect_ != Rect{}) {
    setFrameIfChanged(*highlightedBackgroundLayer_, highlightRect_);
  }
}

std::function<void()> QNSideBarView::phaseCallback(
    const std::weak_ptr<platform::Object>& view, const std::weak_ptr<AppliedChange>& change,
    void (QNSideBarView::*phase)(const std::shared_ptr<AppliedChange>&)) {
  // Both references are locked into locals for the whole call. The completion phase drops the
  // change from the list that owns it, and this local is what keeps it valid until the phase
  // returns. If the view or the change is gone, the phase is skipped.
  return [view, change, phase] {
    auto self = std::static_pointer_cast<QNSideBarView>(view.lock());
    auto applied = change.lock();
    if (self && applied) (self.get()->*phase)(applied);
  };
}

void QNSideBarView::runAnimationPhase(const std::shared_ptr<AppliedChange>& change) {
  platform::Transaction::begin();
  platform::Transaction::setAnimationDuration(change->duration);
  platform::Transaction::setCompletionBlock(
      phaseCallback(weak_from_this(), change, &QNSideBarView::runCompletionPhase));
  // State and scale are read again, because the window may have lost key status or changed screens
  // since the placement.
  const QNThemeUIState state = sideBarViewUIState();
  change->scale = sideBarBackingScaleFactor();
  for (const auto& badge : change->leavingAutoBadges) badge->layer()->setOpacity(0);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  const Rect seen = visibleRegion();
  // The buffer of the last walk, taken so that a walk started inside this
  // one gets a fresh one.
  std::vector<PendingPlacement> outOfSight = std::exchange(outOfSightBuffer_, {});
  // Styles 1 and 3 get their colour here. Style 2 is coloured in placeHighlight, where it depends
  // on whether the item has children.
  if (highlightStyle_ == 1 || highlightStyle_ == 3) {
    highlightedBackgroundLayer_->setBackgroundColor(
        themeColorForElement(highlightStyle_ == 1 ? 10 : 11, state, true));
  }
  const double length = enumerateItemsWithChanges(
      change->changes.get(),
      [&](const QNSideBarItemEnumInfo& info, platform::Layer&, const ItemPtr& item, bool&) {
        // Contents are prepared for leaving rows as well, since they stay visible while they fade.
        item->prepareLayerContentsForState(info.selected ? state | QNThemeUIStatePressed : state,
                                           this, change->scale);
        Rect background, content;
        // Only the rows that stay set this to 1, so both kinds of leavers fade out.
        double opacity = 0;
        switch (info.change) {
          case QNSideBarItemChangeNone:
          case QNSideBarItemChangeInserted:
            background = info.rowRectAfter;
            content = relativeTo(info.rectAfter, background);
            opacity = 1;
            break;
          case QNSideBarItemChangeLeavingWithAncestor: {
            // Slides into the centre of its parent's new place and fades.
            const auto frames =
                centredOnParent(info.parentRectAfter, info.rowRectBefore, info.rectBefore);
            background = frames.background;
            content = frames.content;
            break;
          }
          default: {
            // Removed: shrinks to a point and fades.
            const Rect& after = info.rectAfter;
            background.size = info.rowRectBefore.size;
            background.origin.y =
                after.origin.y +
                roundedHalf(after.size.height - info.rowRectBefore.size.height + itemSpacing_);
            if (vertical) {
              background.origin.x = info.rowRectBefore.origin.x;
              content = platform::makeRect(
                  after.origin.x + roundedHalf(after.size.width) - info.rowRectBefore.origin.x, 0,
                  1, 1);
            } else {
              background.origin.x = info.previousRectAfter.origin.x +
                                    info.previousRectAfter.size.width + itemSpacing_;
              content = platform::makeRect(
                  0, after.origin.y + roundedHalf(after.size.height) - background.origin.y, 1, 1);
            }
            break;
          }
        }
        // Leavers are remembered because the walk after completion no longer meets them, and their
        // layers must still be detached then.
        if (!shows(info)) change->leavers.push_back(item);
        const Rect before = item->backgroundLayer()->frame();
        // A row seen either before or after the move is placed here, with its animation. Testing
        // only the new place would make rows that slide out of view vanish at once.
        if (platform::rectsIntersect(before, seen) || platform::rectsIntersect(background, seen)) {
          placeItemLayers(*item, before, background, content, opacity);
        } else {
          // Whether it comes into sight depends on the new length: decided below.
          outOfSight.push_back({item, before, background, content, opacity});
        }
        // Badges are handled whether or not the row is in sight, and after its layers, using the
        // row's new frames.
        placeBadges(info, item, *change, background, content, true, state);
        if (item == change->markedItem) placeHighlight(info, *item, state);
      });
  // This has to wait for the walk, which yields the length, and has to come before
  // updateSideLength, because the shift is measured against the frame's old length.
  placeOutOfSight(outOfSight, seen, length);
  outOfSight.clear();
  // The emptied buffer goes back with its capacity, so the next walk needn't allocate again.
  outOfSightBuffer_ = std::move(outOfSight);
  updateSideLength(length, change->duration);
  platform::Transaction::commit();
}

QNSideBarView::LaidOut QNSideBarView::currentLayoutInputs(double length) const {
  // The values are given by position and must follow the field order of LaidOut. Anything that
  // newly influences where rows stand or how they look has to be added here, or applyChanges will
  // take the short way when the rows are out of date.
  return {true,
          bounds().size,
          length,
          orientation_,
          itemSpacing_,
          leadingMargin_,
          trailingMargin_,
          showLabels_,
          selectedItem_.get(),
          highlightStyle_,
          highlightFlatSize_,
          colorTheme_.get(),
          sideBarViewUIState(),
          sideBarBackingScaleFactor(),
          QNSideBarItem::editCount()};
}

bool QNSideBarView::placesHoldForBounds() const {
  if (!laidOut_.valid) return false;
  // The remembered length is passed in so that this field can't differ. The comparison is about
  // the inputs of the last walk, not its result.
  LaidOut now = currentLayoutInputs(laidOut_.length);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  double& along = vertical ? now.bounds.height : now.bounds.width;
  const double walkedAlong = vertical ? laidOut_.bounds.height : laidOut_.bounds.width;
  // Items size themselves from a default side while the bounds are empty;
  // otherwise the length along the bar moves nothing.
  if ((along == 0) != (walkedAlong == 0)) return false;
  // The walked length along the bar replaces the current one before comparing. In a vertical bar
  // walked at 60 by 400, a size of 60 by 500 still matches, while 70 by 400 doesn't.
  along = walkedAlong;
  return now == laidOut_;
}

void QNSideBarView::applyLengthOnlyLayout() {
  // As a full pass would: the length the places give, at once.
  platform::Transaction::begin();
  platform::Transaction::setAnimationDuration(0);
  updateSideLength(laidOut_.length, 0);
  platform::Transaction::commit();
  // Read after the length update, which may have changed the bounds. Accessibility frames are
  // turned against the view's height, so they go stale when it changes even though no row has
  // moved.
  const double height = bounds().size.height;
  if (height == accessibilityHeight_) return;
  platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
  turnAccessibilityFrames(height);
  platform::KeyValueObserving::didChangeValueForKey(*this, "accessibilityChildren");
}

// `current` has to be the background layer's present frame. It decides whether the frame is
// written at all, so an outdated value could leave the row in the wrong place.
void QNSideBarView::placeItemLayers(QNSideBarItem& item, const Rect& current,
                                    const Rect& background, const Rect& content, double opacity) {
  setFrameIfChanged(*item.layer(), content);
  setOpacityIfChanged(*item.backgroundLayer(), opacity);
  if (current != background) item.backgroundLayer()->setFrame(background);
}

Rect QNSideBarView::visibleRegion() const {
  // Without a window nothing is on screen to tell from: all of it counts.
  if (!window())
    return platform::makeRect(-kUnbounded, -kUnbounded, 2 * kUnbounded, 2 * kUnbounded);
  return visibleRect();
}

Rect QNSideBarView::mayComeIntoSight(Rect seen, double length) const {
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  // The visible part may shift by as much as the length changes, so it is widened by that much at
  // both ends. Seeing 0 to 400 while the length goes from 440 to 500 gives a shift of 60 and a
  // region from -60 to 460.
  const double shift = std::abs(length - (vertical ? frame().size.height : frame().size.width));
  return vertical ? platform::insetRect(seen, 0, -shift) : platform::insetRect(seen, -shift, 0);
}

void QNSideBarView::placeOutOfSight(const std::vector<PendingPlacement>& pending, Rect seen,
                                    double length) {
  if (pending.empty()) return;
  seen = mayComeIntoSight(seen, length);
  // The flag in force is saved and put back after each unseen row, so that rows which do come into
  // sight, and whatever follows in the transaction, still animate.
  const bool actionsDisabled = platform::Transaction::disableActions();
  for (const auto& p : pending) {
    // Out of sight before and after: the same frames without an animation.
    const bool unseen =
        !platform::rectsIntersect(p.before, seen) && !platform::rectsIntersect(p.background, seen);
    if (unseen) platform::Transaction::setDisableActions(true);
    placeItemLayers(*p.item, p.before, p.background, p.content, p.opacity);
    if (unseen) platform::Transaction::setDisableActions(actionsDisabled);
  }
}

void QNSideBarView::updateSideLength(double length, double duration) {
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  Rect newFrame = frame();
  // A reference into `newFrame`: assigning `side` below changes the frame that is set later.
  double& side = vertical ? newFrame.size.height : newFrame.size.width;
  if (side == length) return;
  side = length;
  // In this mode the frame itself decides the view's size and is set directly. Otherwise
  // constraints decide it and the length goes into the constraint's constant.
  if (translatesAutoresizingMaskIntoConstraints()) {
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(duration);
          animator().setFrame(newFrame);
        },
        nullptr);
    return;
  }
  // Kept even when there is no constraint yet to receive it.
  viewVariableSideLength_ = length;
  if (!variableSideLengthConstraint_) return;
  if (duration != 0) {
    auto constraint = variableSideLengthConstraint_;
    sideBarAnimateWithDuration(
        duration, [constraint, length] { constraint->animator().setConstant(length); },
        [](bool) {});
  } else {
    variableSideLengthConstraint_->setConstant(length);
  }
}

void QNSideBarView::runCompletionPhase(const std::shared_ptr<AppliedChange>& change) {
  const QNSideBarChanges* changes = change->changes.get();
  // Closing comes before opening, so an item in both lists ends up open. Both come before the rows
  // are settled, because that walk no longer gets the change and depends on the stored state
  // alone.
  if (changes->closeItems) {
    for (const auto& item : *changes->closeItems) item->setExpanded(false);
  }
  if (changes->openItems) {
    for (const auto& item : *changes->openItems) item->setExpanded(true);
  }
  if (changes->modifyItems) {
    for (const auto& [key, list] : *changes->modifyItems) {
      // A parent whose children were never fetched stays so: they come from
      // the data when it first shows.
      auto cached = childrenCache_.find(key);
      if (cached == childrenCache_.end()) continue;
      if (std::none_of(list.records.begin(), list.records.end(), editsList)) continue;
      // Edited in place unless someone holds the list (sharedChildrenOfItem).
      auto& cachedList = cached->second;
      // A list held elsewhere is copied before editing, so its holder keeps what it was given and
      // isn't changed in the middle of a walk. With a use count of 1 the cache is the sole owner
      // and edits in place.
      if (!cachedList || cachedList.use_count() > 1)
        cachedList = cachedList ? std::make_shared<Items>(*cachedList) : std::make_shared<Items>();
      applyItemOperationsTo(list.records, *cachedList, nullptr, nullptr, false);
    }
  }
  for (const auto& badge : change->leavingAutoBadges) badge->layer()->removeFromSuperlayer();
  if (changes->modifyBadges) {
    for (const auto& [key, list] : *changes->modifyBadges) {
      auto item = list.object.lock();
      if (!item) continue;
      QNSideBarBadges removed;
      // This time removals are carried out: the answer is the final list, and `removed` names the
      // badges whose layers have to be detached.
      auto answer = _applyBadgeChangesDict(changes, *item, nullptr, &removed, false);
      if (!answer) continue;
      for (const auto& badge : removed) badge->layer()->removeFromSuperlayer();
      item->setBadges(std::move(answer));
    }
  }
  // The change must leave the list before settleRows is called, since an empty list is what makes
  // this the final settling.
  std::erase(changesInFlight_, change);
  settleRows(change->leavers, changesInFlight_.empty(), change->overlapped);
  // The queue is released last. This may start the next change's placement right away, and that
  // needs the edited lists and settled rows to start from.
  if (change->startedByQueue) finishQueuedChange();
}

// Brings the view in line with the stored lists after a change. Tool tips and accessibility
// entries are rebuilt each time; the layers of staying rows are corrected only when `final` says
// that nothing else is in flight, and all of them placed anew only when `replace` says that
// changes overlapped.
void QNSideBarView::settleRows(const std::vector<ItemPtr>& leavers, bool final, bool replace) {
  platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
  removeAllToolTips();
  accessibilityChildren_.clear();
  accessibilityHeight_ = bounds().size.height;
  const QNThemeUIState state = sideBarViewUIState();
  const double scale = sideBarBackingScaleFactor();
  const ItemPtr marked = markedItem();
  std::unordered_set<const platform::Layer*> shown;
  platform::Transaction::begin();
  platform::Transaction::setDisableActions(true);
  if (final) {
    highlightedBackgroundLayer_->setHidden(!marked || highlightStyle_ == 0);
    if (highlightStyle_ == 1 || highlightStyle_ == 3) {
      highlightedBackgroundLayer_->setBackgroundColor(
          themeColorForElement(highlightStyle_ == 1 ? 10 : 11, state, true));
    }
  }
  const double length = enumerateItemsWithChanges(
      nullptr,
      [&](const QNSideBarItemEnumInfo& info, platform::Layer& root, const ItemPtr& item, bool&) {
        // Noted before the early return, because the leavers are checked against this set even
        // when the settling isn't final.
        shown.insert(item->backgroundLayer().get());
        rebuildToolTipAndAccessibility(info, item);
        // Another change is still moving the rows. Placing them now would cut its animation short,
        // so that change's own completion does it.
        if (!final) return;
        // The highlight may span the item's children, whose list the
        // completion has just edited: placed anew in every case.
        if (item == marked) placeHighlight(info, *item, state);
        auto& background = *item->backgroundLayer();
        // Where the phases left it, unless another change overlapped them
        // or the layer left this view's tree since (another view showing
        // the same item took it).
        if (!replace && background.superlayer() == &root) return;
        if (background.zPosition() != info.zPosition) background.setZPosition(info.zPosition);
        if (background.superlayer() != &root) root.addSublayer(item->backgroundLayer());
        item->prepareLayerContentsForState(info.selected ? state | QNThemeUIStatePressed : state,
                                           this, scale);
        placeItemLayers(*item, background.frame(), info.rowRectAfter,
                        relativeTo(info.rectAfter, info.rowRectAfter), 1);
      });
  for (const auto& leaver : leavers) {
    auto& background = *leaver->backgroundLayer();
    // A leaver may be back in the lists through another change, or its layer may have been taken
    // by another view. It is detached only if it shows no row and still hangs under this view's
    // root.
    if (!shown.count(&background) && background.superlayer() == rootLayer_.get())
      background.removeFromSuperlayer();
  }
  if (final) {
    // Layers that show no row go too (an overlap's, or rows of lists
    // dropped since they were shown).
    const auto sublayers = rootLayer_->sublayers();
    for (const auto& layer : sublayers) {
      if (layer != highlightedBackgroundLayer_ && !shown.count(layer.get()))
        layer->removeFromSuperlayer();
    }
    // The order matters: the length may change the bounds, the accessibility frames are turned
    // against the new height, and the inputs are remembered last so that they describe the
    // finished layout.
    updateSideLength(length, 0);
    turnAccessibilityFrames(bounds().size.height);
    laidOut_ = currentLayoutInputs(length);
  }
  platform::Transaction::commit();
  platform::KeyValueObserving::didChangeValueForKey(*this, "accessibilityChildren");
#ifndef NDEBUG
  if (final) checkRowsStandWhereListsSay();
#endif
}

// Walks the lists once more and compares each row with what is on screen, relying on tool tips and
// accessibility entries being in walk order. It is called in debug builds after a final settling,
// and ends the program if anything differs.
void QNSideBarView::checkRowsStandWhereListsSay() {
  std::vector<std::string> faults;
  std::unordered_set<const platform::Layer*> shown;
  const auto tips = toolTipRects();
  std::size_t tip = 0, entry = 0;
  const double height = bounds().size.height;
  const ItemPtr marked = markedItem();
  enumerateItemsWithChanges(nullptr, [&](const QNSideBarItemEnumInfo& info, platform::Layer& root,
                                         const ItemPtr& item, bool&) {
    auto fault = [&](const char* what) { faults.push_back(item->title() + ": " + what); };
    const auto& background = *item->backgroundLayer();
    shown.insert(&background);
    if (background.superlayer() != &root) fault("not in the layer tree");
    if (background.frame() != info.rowRectAfter) fault("row frame");
    if (item->layer()->frame() != relativeTo(info.rectAfter, info.rowRectAfter))
      fault("content frame");
    if (background.opacity() != 1) fault("opacity");
    // A row without a title has no tool tip, so `tip` advances only for titled rows while `entry`
    // advances for each row. The totals compared after the walk catch leftovers beyond the last
    // row.
    if (!item->title().empty()) {
      if (tip >= tips.size() || tips[tip].rect != info.rectAfter ||
          tips[tip].text != item->title()) {
        fault("tool tip");
      }
      ++tip;
    }
    const auto& element = item->accessibilityObject();
    if (entry >= accessibilityChildren_.size() || accessibilityChildren_[entry] != element ||
        element->accessibilityFrameInParentSpace() != uprightInView(info.rectAfter, height)) {
      fault("accessibility entry");
    }
    ++entry;
    // Style 2 isn't compared, because placeHighlight may have shrunk it to a width of 1 on
    // purpose.
    if (item == marked && (highlightStyle_ == 1 || highlightStyle_ == 3) &&
        highlightedBackgroundLayer_->frame() != highlightRectForRecord(info, *item)) {
      fault("highlight");
    }
  });
  if (tip != tips.size()) faults.push_back("tool tips of rows not shown");
  if (entry != accessibilityChildren_.size()) faults.push_back("entries of rows not shown");
  for (const auto& layer : rootLayer_->sublayers()) {
    if (layer != highlightedBackgroundLayer_ && !shown.count(layer.get()))
      faults.push_back("a layer that shows no row");
  }
  if (faults.empty()) return;
  // All the faults are logged before aborting, so one run shows the whole picture and not just the
  // first mismatch.
  for (const auto& fault : faults) platform::log("Sidebar row out of place: " + fault);
  std::abort();
}
