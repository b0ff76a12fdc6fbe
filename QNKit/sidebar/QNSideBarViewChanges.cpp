// The sidebar's change queue and the three phases of applying a change.
#include <algorithm>
#include <cmath>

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

bool contains(const Items& list, const QNSideBarItem* item) {
  return std::any_of(list.begin(), list.end(), [item](const auto& i) { return i.get() == item; });
}

// The key of the root list: the empty one (an item's key never is, even
// once the item has gone).
bool isRootKey(const QNSideBarItemKey& key) {
  const QNSideBarItemKey root;
  return !key.owner_before(root) && !root.owner_before(key);
}

bool contains(const QNSideBarBadges& list, const QNSideBarBadge* badge) {
  return std::any_of(list.begin(), list.end(), [badge](const auto& b) { return b.get() == badge; });
}

// The index an "insert" or "move" puts its items at; none (after logging)
// when the offset lies beyond the list.
std::optional<std::size_t> absoluteIndex(const QNSideBarItemOperation& record, std::size_t count) {
  if (!record.offset) return std::nullopt;
  if (*record.offset < 0 || static_cast<std::size_t>(*record.offset) > count) {
    platform::log("Item insertion failure");
    return std::nullopt;
  }
  return static_cast<std::size_t>(*record.offset);
}

// The index an "insertRelative" or "moveRelative" puts its items at.
std::size_t relativeIndex(const QNSideBarItemOperation& record, const Items& list) {
  const std::int64_t offset = record.offset.value_or(0);
  const auto count = static_cast<std::int64_t>(list.size());
  if (record.relativeToItem) {
    auto it = std::find(list.begin(), list.end(), record.relativeToItem);
    if (it == list.end()) {
      platform::log("Relative item not found");
      return 0;
    }
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>((it - list.begin()) + offset, 0, count));
  }
  if (offset < 0) return static_cast<std::size_t>(std::max<std::int64_t>(0, count + offset + 1));
  return static_cast<std::size_t>(std::min(offset, count));
}

bool editsList(const QNSideBarItemOperation& record) {
  const bool moves = record.operation == "move" || record.operation == "moveRelative";
  return record.items || (moves && record.item);
}

// Applies the records to `list` in place.
void applyItemOperationsTo(const std::vector<QNSideBarItemOperation>& records, Items& list,
                           Items* added, Items* removed, bool deferRemovals) {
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
      if (!deferRemovals) {
        std::erase_if(list, [&](const auto& item) { return contains(*record.items, item.get()); });
      }
    } else if (moves) {
      // A move takes the item out and puts it back at its new index; an
      // item not in the list stays out of it.
      auto it = std::find(list.begin(), list.end(), record.item);
      if (it == list.end()) continue;
      list.erase(it);
      const auto index = record.operation == "move" ? absoluteIndex(record, list.size())
                                                    : std::optional(relativeIndex(record, list));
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
  if (std::none_of(records.begin(), records.end(), editsList)) return std::nullopt;
  Items working = children ? *children : Items{};
  applyItemOperationsTo(records, working, added, removed, deferRemovals);
  return working;
}

// Moves the entry at `from` to `to` (counted without it): those between
// move one place towards `from`.
template <typename T>
void moveEntry(std::vector<T>& list, std::size_t from, std::size_t to) {
  const auto first = list.begin() + static_cast<std::ptrdiff_t>(from);
  const auto last = list.begin() + static_cast<std::ptrdiff_t>(to);
  if (from < to) {
    std::rotate(first, first + 1, last + 1);
  } else {
    std::rotate(last, first, first + 1);
  }
}

// Keeps an array of one entry per root in step with an edit of the root
// list to `size` entries: entries come or go where the walked region
// starts (`at`), or the moved root's entry moves (`from` != `to`).
template <typename T>
void editInStep(std::vector<T>& perRoot, std::size_t at, std::size_t size, std::size_t from,
                std::size_t to) {
  const auto first = perRoot.begin() + static_cast<std::ptrdiff_t>(at);
  if (size > perRoot.size()) {
    perRoot.insert(first, size - perRoot.size(), T{});
  } else if (size < perRoot.size()) {
    perRoot.erase(first, first + static_cast<std::ptrdiff_t>(perRoot.size() - size));
  } else if (from != to) {
    moveEntry(perRoot, from, to);
  }
}

// Where one record (removals deferred) parts the list it edits from `list`:
// the first index that differs, and how many items at the end stay. Found
// without a copy of the list; none for what takes one to tell (a relative
// move). `added` and `removed` as applyItemOperations answers them.
struct Parting {
  std::size_t first = 0;
  std::size_t common = 0;
  // A move's two places (the second counted without the item); equal for
  // any other record.
  std::size_t movedFrom = 0;
  std::size_t movedTo = 0;
};
std::optional<Parting> partingOfRecord(const QNSideBarItemOperation& record, const Items& list,
                                       Items& added, Items& removed) {
  const std::size_t count = list.size();
  const Parting none{count, count};
  if (!editsList(record)) return none;
  if (record.operation == "insert" || record.operation == "insertRelative") {
    const auto index = record.operation == "insert" ? absoluteIndex(record, count)
                                                    : std::optional(relativeIndex(record, list));
    added.insert(added.end(), record.items->begin(), record.items->end());
    if (!index) return none;
    return Parting{*index, count - *index};
  }
  if (record.operation == "remove") {
    removed.insert(removed.end(), record.items->begin(), record.items->end());
    return none;
  }
  if (record.operation != "move") return std::nullopt;
  const auto it = std::find(list.begin(), list.end(), record.item);
  if (it == list.end()) return none;
  // Out of its place and back in at the index, counted without it: what
  // lies between the two places moves.
  const auto from = static_cast<std::size_t>(it - list.begin());
  const std::size_t to = absoluteIndex(record, count - 1).value_or(count - 1);
  return Parting{std::min(from, to), count - 1 - std::max(from, to), from, to};
}

}  // namespace

// ----- Recording -----

void QNSideBarView::_addModification(
    const char* kind, const ItemPtr& object,
    const std::function<std::optional<QNSideBarItemOperation>()>& itemRecord,
    const std::function<std::optional<QNSideBarBadgeOperation>()>& badgeRecord) {
  QNSideBarChangesPtr target = recordedUpdates_ ? recordedUpdates_ : QNSideBarChanges::make();
  const QNSideBarItemKey key = object ? QNSideBarItemKey(object) : QNSideBarItemKey();
  bool recorded = false;
  if (std::string_view(kind) == kQNSideBarViewModifyItems) {
    if (!target->modifyItems) target->modifyItems.emplace();
    auto& list = (*target->modifyItems)[key];
    list.object = key;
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
  if (recorded && target != recordedUpdates_) queueChanges(target);
}

void QNSideBarView::insertItems(const Items& items, std::uint64_t index, const ItemPtr& parent,
                                std::uint64_t) {
  if (items.empty()) return;
  _addModification(
      kQNSideBarViewModifyItems, parent,
      [&] {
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
  return [operation, &badges] {
    return std::optional(QNSideBarBadgeOperation{operation, badges, std::nullopt});
  };
}

}  // namespace

void QNSideBarView::addBadges(const QNSideBarBadges& badges, const ItemPtr& item) {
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
  if (!identifier || !item) return;
  _addModification(kQNSideBarViewModifyBadges, item, nullptr, [&] {
    return std::optional(QNSideBarBadgeOperation{"removeAllBadges", std::nullopt, identifier});
  });
}

void QNSideBarView::beginUpdates() {
  if (!recordedUpdates_) {
    recordedUpdates_ = QNSideBarChanges::make();
  } else {
    ++recordingNestLevel_;
  }
}

void QNSideBarView::endUpdates() {
  if (!recordedUpdates_) return;
  if (recordingNestLevel_ > 0) {
    --recordingNestLevel_;
    return;
  }
  auto recorded = std::move(recordedUpdates_);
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

std::optional<QNSideBarBadges> QNSideBarView::_applyBadgeChangesDict(
    const QNSideBarChanges* changes, const QNSideBarItem& item, QNSideBarBadges* added,
    QNSideBarBadges* removed, bool deferRemovals) const {
  const auto* records = changes ? changes->badgeOperationsFor(&item) : nullptr;
  if (!records) return item.badges();
  std::optional<QNSideBarBadges> working;
  // An item without badges counts as one with an empty list.
  auto ensureWorking = [&]() -> QNSideBarBadges& {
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
  std::lock_guard lock(monitor());
  changesQueue_.push_back(std::move(entry));
  performNextChange();
}

void QNSideBarView::performNextChange() {
  std::lock_guard lock(monitor());
  if (changesQueueBusy_ || changesQueue_.empty()) return;
  changesQueueBusy_ = true;
  QueueEntry entry = std::move(changesQueue_.front());
  changesQueue_.erase(changesQueue_.begin());
  if (auto* changes = std::get_if<QNSideBarChangesPtr>(&entry)) {
    applyChanges(*changes, true);
  } else {
    const auto& block = std::get<ChangeBlock>(entry);
    applyChanges(block ? block() : nullptr, true);
  }
}

void QNSideBarView::finishQueuedChange() {
  std::lock_guard lock(monitor());
  changesQueueBusy_ = false;
  performNextChange();
}

void QNSideBarView::applyChangesDict(const QNSideBarChangesPtr& changes) {
  applyChanges(changes, false);
}

void QNSideBarView::reloadData() {
  queueChanges(ChangeBlock([this]() -> QNSideBarChangesPtr {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    settleAllRows();
    enumerateItemsWithChanges(
        nullptr, [](const QNSideBarItemEnumInfo&, platform::Layer&, const ItemPtr& item, bool&) {
          item->backgroundLayer()->setPositionSettler(nullptr);
          item->backgroundLayer()->removeFromSuperlayer();
        });
    childrenCache_.clear();
    pendingShifts_.clear();
    rowsStand_ = false;
    platform::Transaction::commit();
    // Applied by the queue, so that it holds the queue until it completes.
    return QNSideBarChanges::make();
  }));
}

void QNSideBarView::keyWindowChanged(const platform::Notification& notification) {
  auto w = window();
  if (!w || notification.object.get() != w.get()) return;
  std::weak_ptr<platform::Object> weak = weak_from_this();
  platform::DispatchQueue::main()->async([weak] {
    auto self = std::static_pointer_cast<QNSideBarView>(weak.lock());
    auto w = self ? self->window() : nullptr;
    if (!w) return;
    const auto state = w->isKeyWindow() ? KeyWindowState::Yes : KeyWindowState::No;
    if (state == self->isInKeyWindow_) return;
    self->isInKeyWindow_ = state;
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

void QNSideBarView::applyChanges(QNSideBarChangesPtr changes, bool startedByQueue) {
  if (!changes) {
    // A direct apply of nothing never touches the queue.
    if (startedByQueue) finishQueuedChange();
    return;
  }
  if (startedByQueue && changes == pendingLayoutChange_ && changesInFlight_.empty() &&
      placesHoldForBounds()) {
    applyLengthOnlyLayout();
    finishQueuedChange();
    return;
  }
  auto change = std::make_shared<AppliedChange>();
  change->changes = std::move(changes);
  change->scale = sideBarBackingScaleFactor();
  change->duration = change->changes->isEmpty() ? 0 : kChangeAnimationDuration;
  highlightRect_ = {};
  change->markedItem = markedItem();
  change->startedByQueue = startedByQueue;
  change->passable = passableRootsForChange(*change->changes, change->markedItem);
  changesInFlight_.push_back(change);
  platform::Transaction::begin();
  platform::Transaction::setAnimationDuration(0);
  platform::Transaction::setDisableActions(true);
  platform::Transaction::setCompletionBlock(
      [next = phaseCallback(weak_from_this(), change, &QNSideBarView::runAnimationPhase)] {
        platform::DispatchQueue::main()->async(next);
      });
  // The walk may trust that every row stands only when the last completion
  // left them so and no other change is under way; once it has placed the
  // newcomers, they no longer do.
  if (changesInFlight_.size() != 1) rowsStand_ = false;
  runPlacementPhase(*change);
  rowsStand_ = false;
  platform::Transaction::commit();
}

namespace {

// The frame of the content layer in its background layer's coordinates.
Rect relativeTo(const Rect& rect, const Rect& background) {
  return platform::makeRect(rect.origin.x - background.origin.x,
                            rect.origin.y - background.origin.y, rect.size.width, rect.size.height);
}

double roundedHalf(double value) { return std::floor(value * 0.5 + 0.5); }

struct LayerFrames {
  Rect background;
  Rect content;  // in the background's coordinates
};

// An item centred on its parent's rect: the band of `row`'s x and size, the
// content of `rect`'s size.
LayerFrames centredOnParent(const Rect& parent, const Rect& row, const Rect& rect) {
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

// Whether an item shows, drawn and whole, where its placement record says.
bool showsAsPlaced(QNSideBarItem& item) {
  const auto& placed = item.sideBarPlacement();
  return placed.valid && placed.opacity == 1 && item.hasPreparedLayerContents();
}

// Whether an item the change passes by still shows what the last walk
// left it: an item edited in place since (a new size or image) is placed
// and drawn as any other.
bool standsAsLeft(const QNSideBarItemEnumInfo& info, QNSideBarItem& item) {
  if (!info.unaffected) return false;
  const auto& placed = item.sideBarPlacement();
  return showsAsPlaced(item) && placed.background == info.rowRectAfter &&
         placed.content == relativeTo(info.rectAfter, info.rowRectAfter);
}

void setFrameIfChanged(platform::Layer& layer, const Rect& frame) {
  if (layer.frame() != frame) layer.setFrame(frame);
}

void setOpacityIfChanged(platform::Layer& layer, double opacity) {
  if (layer.opacity() != opacity) layer.setOpacity(opacity);
}

}  // namespace

void QNSideBarView::runPlacementPhase(AppliedChange& change) {
  const QNSideBarChanges* changes = change.changes.get();
  const PlacingLayers placing(*this);
  if (automaticBadgeComputation_) {
    for (const auto& parent : _determineParentsOfBadgeChangingItemsForChangesDict(changes)) {
      auto gone = parent->updateAutoBadgesFromChildrenForView(this, changes);
      change.leavingAutoBadges.insert(change.leavingAutoBadges.end(), gone.begin(), gone.end());
    }
  }
  highlightedBackgroundLayer_->setHidden(!change.markedItem || highlightStyle_ == 0);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  walkChange(
      change,
      [&](const QNSideBarItemEnumInfo& info, platform::Layer& root, const ItemPtr& item, bool&) {
        if (standsAsLeft(info, *item)) return;
        auto& background = *item->backgroundLayer();
        const bool newcomer = background.superlayer() != &root;
        if (info.change == QNSideBarItemChangeNone || info.change == QNSideBarItemChangeInserted) {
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
            const Rect& previous = info.previousRectBefore;
            backgroundFrame = previous;
            contentFrame = relativeTo(previous, previous);
            if (newcomer) {
              // An insert grows out of a one-point line after the previous item.
              if (vertical) {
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
            item->sideBarPlacement() = {};
            item->layer()->setFrame(contentFrame);
            background.setFrame(backgroundFrame);
            background.setOpacity(0);
            background.setZPosition(info.zPosition);
            background.setPositionSettler(positionSettlerForRows());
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
          if (h != Rect{} && !highlightedBackgroundLayer_->superlayer()) {
            if (highlightStyle_ != 2 || item->hasChildren()) {
              Rect start = h;
              if (highlightStyle_ == 2) start.size.width = 1;
              highlightedBackgroundLayer_->setFrame(start);
              root.addSublayer(highlightedBackgroundLayer_);
            }
          }
        }
      },
      false);
}

void QNSideBarView::placeBadges(const QNSideBarItemEnumInfo& info, const ItemPtr& item,
                                const AppliedChange& change, const Rect& background,
                                const Rect& content, bool animating, QNThemeUIState state) {
  // Most items have no badges and none coming: nothing to place.
  auto isEmpty = [](const std::optional<QNSideBarBadges>& list) { return !list || list->empty(); };
  if (isEmpty(item->badges()) && isEmpty(item->autoBadges()) &&
      !(change.changes && change.changes->badgeOperationsFor(item.get()))) {
    return;
  }
  QNSideBarBadges added, removed;
  const auto badges = item->allBadgesWithReplacementBadges(
      _applyBadgeChangesDict(change.changes.get(), *item, &added, &removed, true));
  if (!badges) return;
  const bool shown =
      info.change == QNSideBarItemChangeNone || info.change == QNSideBarItemChangeInserted;
  for (const auto& badge : *badges) {
    const bool hiddenSummary = badge->summaryBadge() && info.expandedAfter;
    const bool goes = contains(removed, badge.get());
    auto& layer = *badge->layer();
    if (!animating) {
      if (hiddenSummary || goes || layer.superlayer() == item->backgroundLayer().get()) continue;
      const Rect rect = badgePlacement(*badge, *item, background, content, change.scale);
      layer.setOpacity(0);
      layer.setFrame(rect);
      layer.setZPosition(1.0);
      item->backgroundLayer()->addSublayer(badge->layer());
      continue;
    }
    const Rect rect = badgePlacement(*badge, *item, background, content, change.scale);
    const bool visible = shown && !hiddenSummary && !goes;
    setOpacityIfChanged(layer, visible ? 1 : 0);
    if (visible) badge->prepareLayerContentsForState(state, this, item.get(), change.scale);
    setFrameIfChanged(layer, rect);
  }
}

Rect QNSideBarView::badgePlacement(QNSideBarBadge& badge, QNSideBarItem& item,
                                   const Rect& background, const Rect& content, double scale) {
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
    return platform::insetRect(Rect{info.rectAfter.origin, size}, -0.5 * itemSpacing_,
                               -0.5 * itemSpacing_);
  }
  if (highlightStyle_ == 3) {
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
  return {};
}

std::function<void()> QNSideBarView::phaseCallback(
    const std::weak_ptr<platform::Object>& view, const std::weak_ptr<AppliedChange>& change,
    void (QNSideBarView::*phase)(const std::shared_ptr<AppliedChange>&)) {
  return [view, change, phase] {
    auto self = std::static_pointer_cast<QNSideBarView>(view.lock());
    auto applied = change.lock();
    if (self && applied) (self.get()->*phase)(applied);
  };
}

void QNSideBarView::runAnimationPhase(const std::shared_ptr<AppliedChange>& change) {
  const PlacingLayers placing(*this);
  platform::Transaction::begin();
  platform::Transaction::setAnimationDuration(change->duration);
  platform::Transaction::setCompletionBlock(
      phaseCallback(weak_from_this(), change, &QNSideBarView::runCompletionPhase));
  const QNThemeUIState state = sideBarViewUIState();
  change->scale = sideBarBackingScaleFactor();
  for (const auto& badge : change->leavingAutoBadges) badge->layer()->setOpacity(0);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  const Rect seen = visibleRegion();
  std::vector<PendingPlacement> outOfSight;
  if (highlightStyle_ == 1 || highlightStyle_ == 3) {
    highlightedBackgroundLayer_->setBackgroundColor(
        themeColorForElement(highlightStyle_ == 1 ? 10 : 11, state, true));
  }
  const double length = walkChange(
      *change,
      [&](const QNSideBarItemEnumInfo& info, platform::Layer&, const ItemPtr& item, bool&) {
        if (standsAsLeft(info, *item)) return;
        item->prepareLayerContentsForState(info.selected ? state | QNThemeUIStatePressed : state,
                                           this, change->scale);
        Rect background, content;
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
        const auto& placed = item->sideBarPlacement();
        const Rect before = placed.valid ? placed.background : item->backgroundLayer()->frame();
        if (placed.valid && placed.background == background && placed.content == content &&
            placed.opacity == opacity) {
          // In place already.
        } else if (platform::rectsIntersect(before, seen) ||
                   platform::rectsIntersect(background, seen)) {
          placeItemLayers(*item, background, content, opacity);
        } else {
          // Whether it comes into sight depends on the new length: decided below.
          outOfSight.push_back({item, before, background, content, opacity});
        }
        placeBadges(info, item, *change, background, content, true, state);
        if (item != change->markedItem) return;
        if (highlightStyle_ == 2) {
          if (item->hasChildren()) {
            highlightedBackgroundLayer_->setBackgroundColor(themeColorForElement(10, state, true));
          } else {
            // The highlight shrinks away from a group that has no children.
            Rect current = highlightedBackgroundLayer_->frame();
            if (current != Rect{}) current.size.width = 1;
            highlightRect_ = current;
            highlightedBackgroundLayer_->setBackgroundColor(platform::Color::clearColor());
          }
        }
        if (highlightStyle_ != 0 && highlightRect_ != Rect{}) {
          highlightedBackgroundLayer_->setFrame(highlightRect_);
        }
      },
      false);
  // The rows the walk passed by behind the change.
  shiftPassedRows(*change, seen, length, outOfSight);
  placeOutOfSight(outOfSight, seen, length);
  laidOut_ = currentLayoutInputs(length);
  updateSideLength(length, change->duration);
  platform::Transaction::commit();
}

QNSideBarView::LaidOut QNSideBarView::currentLayoutInputs(double length) const {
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

bool QNSideBarView::layoutInputsHold(const LaidOut& walked) const {
  LaidOut now = currentLayoutInputs(walked.length);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  double& along = vertical ? now.bounds.height : now.bounds.width;
  const double walkedAlong = vertical ? walked.bounds.height : walked.bounds.width;
  // Items size themselves from a default side while the bounds are empty;
  // otherwise the length along the bar moves nothing.
  if ((along == 0) != (walkedAlong == 0)) return false;
  along = walkedAlong;
  return now == walked;
}

template <typename Visit>
void QNSideBarView::forEachShownRowOf(const ItemPtr& item, const Visit& visit) {
  // As the walk: children first, and only an item's own.
  if (item->hasChildren() && item->expanded()) {
    if (const auto children = sharedChildrenOfItem(item)) {
      for (const auto& child : *children) forEachShownRowOf(child, visit);
    }
  }
  visit(item);
}

template <typename Visit>
void QNSideBarView::forEachShownRow(const Items& roots, std::size_t begin, std::size_t end,
                                    const Visit& visit) {
  for (std::size_t i = begin; i < end; ++i) forEachShownRowOf(roots[i], visit);
}

double QNSideBarView::walkChange(AppliedChange& change, const EnumerationBlock& block,
                                 bool passedRows) {
  if (change.walkedWith.valid && changesInFlight_.size() == 1 &&
      layoutInputsHold(change.walkedWith)) {
    bool stop = false;
    const QNSideBarPassedRoots& passed = change.passed;
    const bool vertical = orientation_ == QNSideBarOrientationVertical;
    // A row passed by, as the walk would have handed it. The fields not
    // set here are the same for every such row: one record serves them all.
    QNSideBarItemEnumInfo record;
    auto replayPassed = [&](std::size_t begin, std::size_t end, double shift) {
      if (!passedRows || begin == end) return;
      for (std::size_t root = begin; root < end; ++root) {
        // Where the row is now: its record and what its root still owes it.
        const double owed = pendingShifts_[root];
        forEachShownRowOf((*change.shownRoots)[root], [&](const ItemPtr& item) {
          const auto& placed = item->sideBarPlacement();
          record.rowRectAfter = shiftedAlongBar(placed.background, owed, vertical);
          record.rectAfter = shiftedAlongBar(placed.contentInView(), owed, vertical);
          record.rowRectBefore = shiftedAlongBar(record.rowRectAfter, -shift, vertical);
          record.rectBefore = record.hitRect = shiftedAlongBar(record.rectAfter, -shift, vertical);
          record.expandedBefore = record.expandedAfter = item->expanded();
          record.selected = item == selectedItem_;
          record.unaffected = shift == 0;
          block(record, *rootLayer_, item, stop);
        });
      }
    };
    replayPassed(0, passed.leading, 0);
    // The rows between a move's two places come where the walk passed them.
    const std::size_t ahead = std::min(passed.rowsAheadOfMiddle, change.visits.size());
    for (std::size_t i = 0; i < change.visits.size(); ++i) {
      if (i == ahead) replayPassed(passed.middleBegin, passed.middleEnd, passed.middleShift);
      block(change.visits[i].second, *rootLayer_, change.visits[i].first, stop);
    }
    if (ahead == change.visits.size())
      replayPassed(passed.middleBegin, passed.middleEnd, passed.middleShift);
    if (change.shownRoots) {
      const std::size_t count = change.shownRoots->size();
      replayPassed(count - passed.trailing, count, passed.shift);
    }
    return change.walkedLength;
  }
  // Only the first walk, right after the change was checked against the
  // places, may pass rows by; a later one walks them all again.
  QNSideBarPassedRoots passed = change.walkedWith.valid ? QNSideBarPassedRoots{} : change.passable;
  // The rows the walk reads or places pay what they are owed first: those
  // it walks, and the last one ahead it takes up from. (The walk settles
  // the runs it finds it cannot pass by after all.)
  if (!passed.passesBy() || passed.leading + passed.trailing > pendingShifts_.size() ||
      passed.middleEnd > pendingShifts_.size() - passed.trailing) {
    settleAllRows();
  } else {
    // The roots between a move's places, found by their records, are
    // settled by the walk only if it walks them after all.
    const std::size_t begin = passed.leading == 0 ? 0 : passed.leading - 1;
    const std::size_t end = pendingShifts_.size() - passed.trailing;
    const bool middle = passed.middleBegin < passed.middleEnd;
    settleRoots(begin, middle ? passed.middleBegin : end);
    if (middle) settleRoots(passed.middleEnd, end);
  }
  change.visits.clear();
  // A walk of every item visits about as many as the last completion described.
  if (!passed.passesBy()) change.visits.reserve(accessibilityChildren_.size() + 1);
  const double length = enumerateItemsWithChanges(
      change.changes.get(),
      [&](const QNSideBarItemEnumInfo& info, platform::Layer& root, const ItemPtr& item,
          bool& stop) {
        change.visits.emplace_back(item, info);
        block(info, root, item, stop);
      },
      &passed);
  change.passed = passed;
  change.shownRoots = passed.passesBy() ? sharedChildrenOfItem(nullptr) : nullptr;
  change.walkedWith = currentLayoutInputs(length);
  change.walkedLength = length;
  return length;
}

bool QNSideBarView::rowsStandAsPlaced(const Items& roots, std::size_t begin, std::size_t end) {
  if (rowsStand_) return true;
  bool stand = true;
  forEachShownRow(roots, begin, end, [&](const ItemPtr& item) {
    stand =
        stand && showsAsPlaced(*item) && item->backgroundLayer()->superlayer() == rootLayer_.get();
  });
  return stand;
}

void QNSideBarView::shiftPassedRows(const AppliedChange& change, const Rect& seen, double length,
                                    std::vector<PendingPlacement>& outOfSight) {
  const QNSideBarPassedRoots& passed = change.passed;
  if (!change.shownRoots) return;
  const Items& roots = *change.shownRoots;
  shiftPassedRun(roots, passed.middleBegin, passed.middleEnd, passed.middleShift, seen, length,
                 outOfSight);
  shiftPassedRun(roots, roots.size() - passed.trailing, roots.size(), passed.shift, seen, length,
                 outOfSight);
}

void QNSideBarView::shiftPassedRun(const Items& roots, std::size_t from, std::size_t count,
                                   double shift, const Rect& seen, double length,
                                   std::vector<PendingPlacement>& outOfSight) {
  if (from == count || shift == 0) return;
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  // The part of the bar that may be in sight, in places before the shift:
  // either side of it.
  const Rect maySee = mayComeIntoSight(seen, length);
  const double seenStart = vertical ? maySee.origin.y : maySee.origin.x;
  const double seenEnd = seenStart + (vertical ? maySee.size.height : maySee.size.width);
  const double low = seenStart - std::max(shift, 0.0);
  const double high = seenEnd - std::min(shift, 0.0);
  // Roots start along the bar in walk order, and a root's rows end before
  // the next root starts: the first root that starts past `bound`.
  auto firstStartingPast = [&](double bound, bool orAt) {
    std::size_t lo = from, hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const double start = rootStart(roots, mid);
      if (start < bound || (!orAt && start == bound)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  // With the one ahead, whose rows may reach into sight (a run may begin
  // at the list's start).
  const std::size_t past = firstStartingPast(low, false);
  const std::size_t sightFrom = past > from ? past - 1 : from;
  const std::size_t sightEnd = std::max(sightFrom, firstStartingPast(high, true));
  for (std::size_t i = from; i < sightFrom; ++i) addPendingShift(i, shift);
  for (std::size_t i = sightEnd; i < count; ++i) addPendingShift(i, shift);
  for (std::size_t i = sightFrom; i < sightEnd; ++i) {
    settleRoot(i);
    forEachShownRowOf(roots[i], [&](const ItemPtr& item) {
      // Its tip and accessibility frame move now; the completion describes
      // only the rows it walked.
      shiftDescription(*item, shift);
      const auto placed = item->sideBarPlacement();
      const Rect background = shiftedAlongBar(placed.background, shift, vertical);
      if (platform::rectsIntersect(placed.background, seen) ||
          platform::rectsIntersect(background, seen)) {
        placeItemLayers(*item, background, placed.content, placed.opacity);
      } else {
        outOfSight.push_back({item, placed.background, background, placed.content, placed.opacity});
      }
    });
  }
}

double QNSideBarView::rootStart(const Items& roots, std::size_t index) const {
  const Rect& background = roots[index]->sideBarPlacement().background;
  return (orientation_ == QNSideBarOrientationVertical ? background.origin.y
                                                       : background.origin.x) +
         pendingShifts_[index];
}

void QNSideBarView::addPendingShift(std::size_t index, double shift) {
  double& owed = pendingShifts_[index];
  if (owed == 0) ++owingRoots_;
  owed += shift;
  if (owed == 0) --owingRoots_;
}

void QNSideBarView::settleRoot(std::size_t index) {
  double& owed = pendingShifts_[index];
  if (owed == 0) return;
  const double shift = owed;
  owed = 0;
  --owingRoots_;
  const auto roots = childrenCache_.find(QNSideBarItemKey());
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  const PlacingLayers placing(*this);
  const bool actionsDisabled = platform::Transaction::disableActions();
  platform::Transaction::setDisableActions(true);
  forEachShownRowOf((*roots->second)[index], [&](const ItemPtr& item) {
    auto& placed = item->sideBarPlacement();
    placed.background = shiftedAlongBar(placed.background, shift, vertical);
    item->backgroundLayer()->setFrame(placed.background);
    shiftDescription(*item, shift);
  });
  platform::Transaction::setDisableActions(actionsDisabled);
}

void QNSideBarView::settleRoots(std::size_t begin, std::size_t end) {
  if (owingRoots_ == 0) return;
  for (std::size_t i = begin; i < end; ++i) settleRoot(i);
}

void QNSideBarView::settleAllRows() { settleRoots(0, pendingShifts_.size()); }

void QNSideBarView::settleLayerPosition(platform::Layer&) {
  if (placingLayers_ == 0) settleAllRows();
}

std::shared_ptr<platform::LayerPositionSettler> QNSideBarView::positionSettlerForRows() {
  return {shared_from_this(), static_cast<platform::LayerPositionSettler*>(this)};
}

QNSideBarPassedRoots QNSideBarView::passableRootsForChange(const QNSideBarChanges& changes,
                                                           const ItemPtr& marked) {
  // Only edits of lists and badges, over the places, looks and settings
  // the last walk left and no other change under way, leave runs of items
  // alone. Anything else walks every item.
  if (changes.openItems || changes.closeItems || !changes.otherEntries.empty() ||
      changes.isEmpty() || !changesInFlight_.empty() || !placesHoldForBounds()) {
    return {};
  }
  const auto cached = childrenCache_.find(QNSideBarItemKey());
  if (cached == childrenCache_.end() || !cached->second) return {};
  const Items& roots = *cached->second;
  // The touched root indices run over [first, after); the last `common`
  // items of the root list stay in place in the edited list.
  std::size_t first = roots.size(), after = 0, common = roots.size();
  bool known = true;
  // The roots touched, and a move of one root that may pass the roots
  // between its places by.
  std::vector<std::size_t> touched;
  std::optional<Parting> move;
  // The root item the item shows under; none found: nothing can be told,
  // unless the item is one the change brings in.
  auto touch = [&](ItemPtr item, bool mayBeNew) {
    if (!item) return;
    while (auto parent = item->parentItem()) item = std::move(parent);
    const auto found = std::find(roots.begin(), roots.end(), item);
    if (found == roots.end()) {
      known = known && mayBeNew;
      return;
    }
    const auto index = static_cast<std::size_t>(found - roots.begin());
    touched.push_back(index);
    first = std::min(first, index);
    after = std::max(after, index + 1);
  };
  touch(marked, false);
  if (changes.modifyItems) {
    for (const auto& [key, list] : *changes.modifyItems) {
      if (!isRootKey(key)) {
        auto parent = list.object.lock();
        if (!parent) return {};
        touch(parent, false);
        continue;
      }
      // Where the edited list (leavers still in it) parts from the shown
      // one, from either end; the leavers, and items inserted that show
      // already, wherever they are.
      Items added, removed;
      // One record (the common case) parts the lists where it says; more
      // are followed on a copy.
      std::optional<Parting> parting;
      if (list.records.size() == 1) {
        parting = partingOfRecord(list.records.front(), roots, added, removed);
        if (parting && parting->movedFrom != parting->movedTo) move = parting;
      }
      if (!parting) {
        added.clear();
        removed.clear();
        const auto edited = applyItemOperations(list.records, &roots, &added, &removed, true);
        if (!edited) continue;
        const auto parted =
            std::mismatch(roots.begin(), roots.end(), edited->begin(), edited->end());
        const auto partedFromEnd =
            std::mismatch(roots.rbegin(), roots.rend(), edited->rbegin(), edited->rend());
        parting = Parting{static_cast<std::size_t>(parted.first - roots.begin()),
                          static_cast<std::size_t>(partedFromEnd.first - roots.rbegin())};
      }
      first = std::min(first, parting->first);
      common = std::min(common, parting->common);
      for (const auto& leaver : removed) touch(leaver, false);
      for (const auto& newcomer : added) touch(newcomer, true);
    }
  }
  if (changes.modifyBadges) {
    for (const auto& [key, list] : *changes.modifyBadges) {
      auto item = list.object.lock();
      if (!item) return {};
      touch(item, false);
    }
  }
  if (!known) return {};
  const std::size_t trailing = std::min(common, roots.size() - std::max(after, first));
  QNSideBarPassedRoots passable{first, trailing, 0};
  if (!move) return passable;
  // The roots between the two places: after the first when the root moves
  // towards the end, from the second on when it moves towards the start.
  const bool towardsEnd = move->movedFrom < move->movedTo;
  const std::size_t begin = towardsEnd ? move->movedFrom + 1 : move->movedTo;
  const std::size_t end = towardsEnd ? move->movedTo + 1 : move->movedFrom;
  if (std::any_of(touched.begin(), touched.end(),
                  [&](std::size_t index) { return index >= begin && index < end; })) {
    return passable;
  }
  passable.movedFrom = move->movedFrom;
  passable.movedTo = move->movedTo;
  passable.middleBegin = begin;
  passable.middleEnd = end;
  return passable;
}

void QNSideBarView::applyLengthOnlyLayout() {
  const double height = bounds().size.height;
  if (height != accessibilityHeight_) {
    // The frames turn for the new height when they are next read.
    platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
    platform::KeyValueObserving::didChangeValueForKey(*this, "accessibilityChildren");
  }
  // As a full pass would: the length the places give, at once.
  platform::Transaction::begin();
  platform::Transaction::setAnimationDuration(0);
  updateSideLength(laidOut_.length, 0);
  platform::Transaction::commit();
}

void QNSideBarView::recountDescribedRows(const QNSideBarPassedRoots& passed,
                                         std::size_t rootsBefore, bool all) {
  const auto cached = childrenCache_.find(QNSideBarItemKey());
  if (cached == childrenCache_.end() || !cached->second) {
    describedRows_.clear();
    return;
  }
  const Items& roots = *cached->second;
  std::size_t begin = 0, end = roots.size();
  // The roots between a move's places, where they now stand: their rows
  // are as they were.
  std::size_t keptFrom = 0, keptEnd = 0;
  if (!all && passed.passesBy() && describedRows_.size() == rootsBefore &&
      passed.leading + passed.trailing <= std::min(rootsBefore, roots.size())) {
    // The runs passed by end both lists: the walked region between them
    // grew or shrank, or a move took one root across the middle run.
    const bool middlePassed = passed.middleBegin < passed.middleEnd;
    editInStep(describedRows_, passed.leading, roots.size(), middlePassed ? passed.movedFrom : 0,
               middlePassed ? passed.movedTo : 0);
    if (middlePassed && roots.size() == rootsBefore) {
      keptFrom =
          passed.movedFrom < passed.movedTo ? passed.middleBegin - 1 : passed.middleBegin + 1;
      keptEnd = keptFrom + (passed.middleEnd - passed.middleBegin);
    }
    begin = passed.leading;
    end = roots.size() - passed.trailing;
  } else {
    describedRows_.assign(roots.size(), 0);
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (i == keptFrom && keptFrom < keptEnd) {
      i = keptEnd - 1;
      continue;
    }
    std::size_t rows = 0;
    forEachShownRowOf(roots[i], [&rows](const ItemPtr&) { ++rows; });
    describedRows_[i] = rows;
  }
}

void QNSideBarView::placeItemLayers(QNSideBarItem& item, const Rect& background,
                                    const Rect& content, double opacity) {
  auto& placed = item.sideBarPlacement();
  if (!placed.valid) {
    setFrameIfChanged(*item.layer(), content);
    setOpacityIfChanged(*item.backgroundLayer(), opacity);
    setFrameIfChanged(*item.backgroundLayer(), background);
  } else {
    // The record holds what the layers have: no need to read them back.
    if (placed.content != content) item.layer()->setFrame(content);
    if (placed.opacity != opacity) item.backgroundLayer()->setOpacity(opacity);
    if (placed.background != background) item.backgroundLayer()->setFrame(background);
  }
  placed = {true, background, content, opacity};
}

Rect QNSideBarView::visibleRegion() const {
  // Without a window nothing is on screen to tell from: all of it counts.
  if (!window())
    return platform::makeRect(-kUnbounded, -kUnbounded, 2 * kUnbounded, 2 * kUnbounded);
  return visibleRect();
}

Rect QNSideBarView::mayComeIntoSight(Rect seen, double length) const {
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  const double shift = std::abs(length - (vertical ? frame().size.height : frame().size.width));
  return vertical ? platform::insetRect(seen, 0, -shift) : platform::insetRect(seen, -shift, 0);
}

void QNSideBarView::placeOutOfSight(const std::vector<PendingPlacement>& pending, Rect seen,
                                    double length) {
  if (pending.empty()) return;
  seen = mayComeIntoSight(seen, length);
  const bool actionsDisabled = platform::Transaction::disableActions();
  for (const auto& p : pending) {
    // Out of sight before and after: the same frames without an animation.
    const bool unseen =
        !platform::rectsIntersect(p.before, seen) && !platform::rectsIntersect(p.background, seen);
    if (unseen) platform::Transaction::setDisableActions(true);
    placeItemLayers(*p.item, p.background, p.content, p.opacity);
    if (unseen) platform::Transaction::setDisableActions(actionsDisabled);
  }
}

void QNSideBarView::updateSideLength(double length, double duration) {
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  Rect newFrame = frame();
  double& side = vertical ? newFrame.size.height : newFrame.size.width;
  if (side == length) return;
  side = length;
  if (translatesAutoresizingMaskIntoConstraints()) {
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(duration);
          animator().setFrame(newFrame);
        },
        nullptr);
    return;
  }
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
  platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
  // An item edited since the last description may show a new title or role.
  const bool whole = describedCompletion_ == 0 || describedEdits_ != QNSideBarItem::editCount();
  const bool partial = !whole && describeShownItems(*change, false);
  if (!partial) describeShownItems(*change, true);
  platform::KeyValueObserving::didChangeValueForKey(*this, "accessibilityChildren");
  // The walk is over: its hold on the root list ends.
  const std::size_t rootsBefore = change->shownRoots ? change->shownRoots->size() : 0;
  change->shownRoots.reset();
  // The open states set here are the ones the walk showed: no edit a later
  // walk or description must look for.
  const bool uneditedSinceWalk = laidOut_.itemEdits == QNSideBarItem::editCount();
  const bool uneditedSinceDescription = describedEdits_ == QNSideBarItem::editCount();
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
      if (!cachedList || cachedList.use_count() > 1)
        cachedList = cachedList ? std::make_shared<Items>(*cachedList) : std::make_shared<Items>();
      // A single move of a root, found where the walk found it, moves the
      // roots between its places along; any other edit follows the records.
      const auto& passed = change->passed;
      const bool rootMove = isRootKey(cached->first) && passed.movedFrom != passed.movedTo &&
                            std::max(passed.movedFrom, passed.movedTo) < cachedList->size() &&
                            (*cachedList)[passed.movedFrom] == list.records.front().item;
      if (rootMove) {
        moveEntry(*cachedList, passed.movedFrom, passed.movedTo);
      } else {
        applyItemOperationsTo(list.records, *cachedList, nullptr, nullptr, false);
      }
      if (isRootKey(cached->first) && !pendingShifts_.empty()) {
        // The root list: only the roots the walk passed by may be owed
        // shifts, and they stand at either end of both lists or between a
        // move's two places.
        // For a move, what the roots between the places owe goes along with
        // them, the moved root's (nothing: it was walked) to its new place.
        editInStep(pendingShifts_, passed.leading, cachedList->size(),
                   rootMove ? passed.movedFrom : 0, rootMove ? passed.movedTo : 0);
      }
    }
  }
  recountDescribedRows(change->passed, rootsBefore, !partial);
  for (const auto& badge : change->leavingAutoBadges) badge->layer()->removeFromSuperlayer();
  // The badges this change's walk already placed are stored below: that is
  // no edit a later layout pass must walk for, nor does it touch a title or
  // a role the description holds.
  if (changes->modifyBadges) {
    for (const auto& [key, list] : *changes->modifyBadges) {
      auto item = list.object.lock();
      if (!item) continue;
      QNSideBarBadges removed;
      auto answer = _applyBadgeChangesDict(changes, *item, nullptr, &removed, false);
      if (!answer) continue;
      for (const auto& badge : removed) badge->layer()->removeFromSuperlayer();
      item->setBadges(std::move(answer));
    }
  }
  if (uneditedSinceWalk) laidOut_.itemEdits = QNSideBarItem::editCount();
  if (uneditedSinceDescription) describedEdits_ = QNSideBarItem::editCount();
  std::erase(changesInFlight_, change);
  rowsStand_ = changesInFlight_.empty();
  if (change->startedByQueue) finishQueuedChange();
}
