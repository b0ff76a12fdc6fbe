#include "QNKit/sidebar/QNSideBarView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/controls/QNBlockLayerLayoutManager.h"
#include "QNKit/sidebar/QNSideBarGroup.h"
#include "QNKit/sidebar/QNSideBarViewPhases.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/storage/Coding.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/ui/Animation.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/ViewCoding.h"
#include "platform/ui/Window.h"

namespace {

using platform::Rect;
using platform::Size;

bool containsItem(const std::optional<QNSideBarItems>& list, const QNSideBarItem* item) {
  return list && std::any_of(list->begin(), list->end(),
                             [item](const auto& entry) { return entry.get() == item; });
}

// Items a walk removes stay in their list while they leave: a list only
// removals edit is walked as it stands, its leavers gathered in `removed`.
bool onlyRemovalsEdit(const std::vector<QNSideBarItemOperation>& records, QNSideBarItems& removed) {
  if (!std::all_of(records.begin(), records.end(),
                   [](const auto& record) { return record.operation == "remove"; })) {
    return false;
  }
  for (const auto& record : records) {
    if (record.items) removed.insert(removed.end(), record.items->begin(), record.items->end());
  }
  return true;
}

bool containsItem(const QNSideBarItems& list, const QNSideBarItem* item) {
  return std::any_of(list.begin(), list.end(),
                     [item](const auto& entry) { return entry.get() == item; });
}

}  // namespace

// ----- Set-up and teardown -----

QNSideBarView::QNSideBarView(platform::Rect frame) : View(frame) { _sharedInit(); }

std::shared_ptr<QNSideBarView> QNSideBarView::initWithFrame(platform::Rect frame) {
  return std::make_shared<QNSideBarView>(frame);
}

std::shared_ptr<QNSideBarView> QNSideBarView::initWithCoder(platform::KeyedUnarchiver& coder) {
  const auto frame = platform::decodeViewFrame(coder);
  return frame ? std::make_shared<QNSideBarView>(*frame) : nullptr;
}

void QNSideBarView::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::registerViewArchiving();
    platform::ArchiveClassRegistry::registerClass(
        "QNSideBarView", "NSView",
        [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          return initWithCoder(coder);
        });
  });
}

void QNSideBarView::_sharedInit() {
  colorTheme_ = defaultTheme();
  rootItems_ = Items{};
  revealMode_ = QNSideBarRevealModeExclusive;
  automaticBadgeComputation_ = drawCircleAroundSelectedProfileItems_ = dimUnselectedProfileItems_ =
      true;
  itemSpacing_ = 10;
  trailingMargin_ = 10;
  imageLabelSpacing_ = itemSpacing_;
  rootLayer_ = platform::Layer::layer();
  layerTarget_ = std::make_shared<QNSideBarView*>(this);
  rootLayer_->setLayoutManager(QNBlockLayerLayoutManager::forwardingToSlot(layerTarget_));
  if (!layerDelegate_) {
    layerDelegate_ = std::make_shared<QNBlockLayerDelegate>();
    layerDelegate_->initWithOwner(
        nullptr,
        [target = layerTarget_](QNBlockLayerDelegate&, const std::shared_ptr<platform::Object>&,
                                platform::Layer& layer, std::string_view key) {
          return *target ? (*target)->qnsvActionForLayer(layer, key) : platform::Value();
        },
        nullptr, nullptr);
  }
  rootLayer_->setBackgroundColor(platform::Color::clearColor());
  rootLayer_->setNeedsDisplayOnBoundsChange(true);
  // The view is flipped: the items' frames are given with y growing down.
  rootLayer_->setGeometryFlipped(true);
  rootLayer_->setDelegate(layerDelegate_);
  setLayer(rootLayer_);
  setWantsLayer(true);
  isInKeyWindow_ = KeyWindowState::Unknown;
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {platform::kWindowDidBecomeKeyNotification, platform::kWindowDidResignKeyNotification}) {
    center.addObserver(
        name, nullptr, [this](const platform::Notification& n) { keyWindowChanged(n); }, this);
  }
  labelAttributes_ = platform::Value::dictionary(
      {{platform::Value(platform::kFontAttributeName),
        platform::Value(platform::Font::systemFontOfSize(
            platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular)))}});
  highlightFlatSize_ = 2;
  highlightedBackgroundLayer_ = platform::Layer::layer();
  highlightedBackgroundLayer_->setHidden(true);
  highlightedBackgroundLayer_->setZPosition(-1);
  // Views here get no constraint update unless they ask, and the first one
  // makes the length constraint that sizes a view laid out by constraints.
  setNeedsUpdateConstraints(true);
}

QNSideBarView::~QNSideBarView() {
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // The root layer may stay: its rows show where they belong.
  settleAllRows();
  *layerTarget_ = nullptr;
  rootLayer_->setDelegate(nullptr);
  // Only the links this view made: items' own children keep their parent.
  for (const auto& weak : linkedChildren_) {
    if (auto child = weak.lock()) child->setParentItem(nullptr);
  }
}

// ----- Properties -----

void QNSideBarView::setRootItems(std::optional<Items> items) {
  rootItems_ = std::move(items);
  _invalidateCacheForChildrenOfItem(nullptr);
}

void QNSideBarView::setHighlightStyle(QNSideBarHighlightStyle style) {
  highlightStyle_ = style;
  if (style == 1 || style == 2 || style == 3) {
    highlightedBackgroundLayer_->setHidden(false);
    highlightedBackgroundLayer_->setCornerRadius(style == 3 ? 0 : 5);
  } else if (style == 0) {
    highlightedBackgroundLayer_->setHidden(true);
  }
}

void QNSideBarView::setColorTheme(QNSideBarColorTheme theme) {
  colorTheme_ = std::move(theme);
  rowsStand_ = false;
  enumerateItemsWithChanges(QNSideBarChanges::make().get(),
                            [](const QNSideBarItemEnumInfo&, platform::Layer&, const ItemPtr& item,
                               bool&) { item->flushCaches(); });
  applyChangesDict(QNSideBarChanges::make());
}

QNThemeUIState QNSideBarView::sideBarViewUIState() const {
  return QNViewTools::themeUIState(*this);
}

double QNSideBarView::sideBarBackingScaleFactor() const {
  auto w = window();
  return w ? w->backingScaleFactor() : 0;
}

// ----- Item tree -----

std::optional<QNSideBarItems> QNSideBarView::childrenOfItem(const ItemPtr& item) {
  auto children = sharedChildrenOfItem(item);
  return children ? std::optional<Items>(*children) : std::nullopt;
}

std::shared_ptr<const QNSideBarItems> QNSideBarView::sharedChildrenOfItem(const ItemPtr& item) {
  const QNSideBarItemKey key = item ? QNSideBarItemKey(item) : QNSideBarItemKey();
  if (auto it = childrenCache_.find(key); it != childrenCache_.end()) return it->second;
  std::optional<Items> children;
  if (!item) {
    children = rootItems_;
  } else if (item->hasChildren()) {
    children = item->children();
  } else if (auto source = dataSource()) {
    children = source->sideBarChildrenOfItem(*this, item);
    if (children) {
      for (const auto& child : *children) {
        child->setParentItem(item);
        linkedChildren_.push_back(child);
      }
    }
  }
  if (!children) return nullptr;
  auto shared = std::make_shared<Items>(std::move(*children));
  childrenCache_[key] = shared;
  // A new root list owes nothing: the old one paid all before it went.
  if (!item) pendingShifts_.assign(shared->size(), 0.0);
  return shared;
}

void QNSideBarView::_invalidateCacheForChildrenOfItem(const ItemPtr& item) {
  // The rows a root shows are found through the cache: pay before it changes.
  settleAllRows();
  childrenCache_.erase(item ? QNSideBarItemKey(item) : QNSideBarItemKey());
  if (!item) pendingShifts_.clear();
  rowsStand_ = false;
}

QNSideBarView::ItemPtr QNSideBarView::itemForRepresentedObjectPath(
    const std::vector<platform::Value>& path) {
  if (path.empty()) return nullptr;
  ItemPtr current;
  for (const auto& object : path) {
    const auto children = childrenOfItem(current);
    if (!children) return nullptr;
    auto it = std::find_if(children->begin(), children->end(), [&](const ItemPtr& child) {
      return child->representedObject() == object;
    });
    if (it == children->end()) return nullptr;
    current = *it;
  }
  return current;
}

bool QNSideBarView::rectangle(platform::Rect* rect, const ItemPtr& item) {
  bool found = false;
  enumerateItemsWithChanges(nullptr, [&](const QNSideBarItemEnumInfo& info, platform::Layer&,
                                         const ItemPtr& candidate, bool& stop) {
    if (candidate != item) return;
    if (rect) *rect = info.rectAfter;
    found = stop = true;
  });
  return found;
}

// ----- Layout -----

double QNSideBarView::enumerateItemsWithChanges(const QNSideBarChanges* changes,
                                                const EnumerationBlock& block,
                                                QNSideBarPassedRoots* passed) {
  QNSideBarEnumInfo root;
  const Rect top = platform::makeRect(0, 0, frame().size.width, 0);
  root.parentRectBefore = root.parentRectAfter = root.previousRectBefore = root.previousRectAfter =
      top;
  root.cursorBefore = root.cursorAfter = leadingMargin_;
  const auto roots = sharedChildrenOfItem(nullptr);
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  if (passed && roots && passed->leading + passed->trailing <= roots->size()) {
    if (std::max(passed->movedFrom, passed->movedTo) < roots->size()) {
      root.movedFrom = passed->movedFrom;
      root.movedTo = passed->movedTo;
    }
    if (passed->leading > 0 && rowsStandAsPlaced(*roots, 0, passed->leading)) {
      // The walk takes up where the last row ahead ends, as the last walk
      // left it: before and after the change alike.
      if (const ItemPtr last = lastShownRow((*roots)[passed->leading - 1])) {
        const Rect rect = last->sideBarPlacement().contentInView();
        root.previousRectBefore = root.previousRectAfter = rect;
        root.cursorBefore = root.cursorAfter =
            vertical ? rect.origin.y + rect.size.height : rect.origin.x + rect.size.width;
        root.firstItem = passed->leading;
      }
    }
    if (root.firstItem == 0) {
      // Walked after all (marked unaffected): compared with their records.
      root.unaffectedItems = passed->leading;
      settleRoots(0, passed->leading);
    }
    // Rows passed by keep their lengths and the spacings between them, as
    // long as every cursor stays off the start (which gets no spacing).
    if (passed->trailing > 0 && leadingMargin_ >= 0 && itemSpacing_ >= 0 &&
        rootStart(*roots, roots->size() - passed->trailing) > 0 &&
        rowsStandAsPlaced(*roots, roots->size() - passed->trailing, roots->size())) {
      root.passTrailing = passed->trailing;
    } else {
      settleRoots(roots->size() - passed->trailing, roots->size());
    }
    // The same for the roots between a move's two places, which must end
    // where the walk can tell; it skips them once its cursor is on them.
    // (The first one's shift is measured: it may start at the start.)
    const std::size_t middle = passed->middleEnd - passed->middleBegin;
    if (middle > 0 && passed->middleEnd <= roots->size() - passed->trailing &&
        leadingMargin_ >= 0 && itemSpacing_ >= 0 &&
        (middle == 1 || rootStart(*roots, passed->middleBegin + 1) > 0) &&
        lastShownRow((*roots)[passed->middleEnd - 1]) &&
        rowsStandAsPlaced(*roots, passed->middleBegin, passed->middleEnd)) {
      // In the edited list the run stands one place nearer the start when
      // the root left from ahead of it, one further when it came in ahead.
      root.middleFrom =
          passed->movedFrom < passed->movedTo ? passed->middleBegin - 1 : passed->middleBegin + 1;
      root.middleEnd = root.middleFrom + middle;
      root.middleCached = passed->middleBegin;
    } else {
      settleRoots(passed->middleBegin, passed->middleEnd);
    }
  }
  root = _enumerateItems(roots, nullptr, changes, *rootLayer_, root, block);
  if (!passed) return root.cursorAfter + trailingMargin_;
  const bool middlePassed = root.middleFrom < root.middleEnd;
  *passed = {root.firstItem,
             root.passTrailing,
             0,
             passed->movedFrom,
             passed->movedTo,
             middlePassed ? root.middleCached : 0,
             middlePassed ? root.middleCached + (root.middleEnd - root.middleFrom) : 0,
             middlePassed ? root.middleShift : 0,
             root.rowsAheadOfMiddle};
  if (root.passTrailing == 0) return root.cursorAfter + trailingMargin_;
  // The first row passed by now starts one spacing after the cursor; the
  // rest, and the end, follow it.
  passed->shift =
      root.cursorAfter + itemSpacing_ - rootStart(*roots, roots->size() - root.passTrailing);
  return laidOut_.length + passed->shift;
}

QNSideBarView::ItemPtr QNSideBarView::lastShownRow(ItemPtr root) {
  while (root->expanded()) {
    const auto children = sharedChildrenOfItem(root);
    if (!children || children->empty()) break;
    // Children the walk never shows (none of the item's own) still count
    // in its length: the row does not end where the cursor does.
    if (!root->hasChildren()) return nullptr;
    root = children->back();
  }
  return root;
}

QNSideBarEnumInfo QNSideBarView::_enumerateItems(const std::shared_ptr<const Items>& items,
                                                 const ItemPtr& parent,
                                                 const QNSideBarChanges* changes,
                                                 platform::Layer& layer, QNSideBarEnumInfo info,
                                                 const EnumerationBlock& block) {
  const Rect viewBounds = bounds();
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  const std::optional<Items> noItems;
  const auto& openItems = changes ? changes->openItems : noItems;
  const auto& closeItems = changes ? changes->closeItems : noItems;
  Items added, removed;
  // Only a list the change reorders or adds to is copied; the others are
  // walked in place.
  std::shared_ptr<const Items> list = items;
  const std::size_t movedFrom = info.movedFrom, movedTo = info.movedTo;
  const auto* records = changes ? changes->itemOperationsFor(parent.get()) : nullptr;
  // A single insert at an index is read off the list as it stands too: its
  // items come in at `insertedAt`.
  const Items* inserted = nullptr;
  std::size_t insertedAt = 0;
  if (records && records->size() == 1 && items && movedFrom == movedTo) {
    const auto& only = records->front();
    if (only.operation == "insert" && only.items && only.offset && *only.offset >= 0 &&
        static_cast<std::size_t>(*only.offset) <= items->size()) {
      inserted = &*only.items;
      insertedAt = static_cast<std::size_t>(*only.offset);
      added = *inserted;
    }
  }
  if (records && movedFrom == movedTo && !inserted && !onlyRemovalsEdit(*records, removed)) {
    auto edited = _applyItemChangesDict(changes, items.get(), parent.get(), &added, &removed, true);
    if (edited) list = std::make_shared<const Items>(std::move(*edited));
  }
  if (!list) return info;
  const std::size_t insertedCount = inserted ? inserted->size() : 0;
  const std::size_t size = list->size() + insertedCount;
  // Items from here on are passed by once the cursor has left the start
  // (an item at the start gets no spacing ahead of it).
  const std::size_t passFrom = size - std::min(info.passTrailing, size);
  info.passTrailing = 0;
  double cursorBefore = info.cursorBefore, cursorAfter = info.cursorAfter;
  Rect previousRectBefore = info.previousRectBefore, previousRectAfter = info.previousRectAfter;
  const std::int64_t count = static_cast<std::int64_t>(size);
  // Both records are filled anew for every item before anything reads them:
  // made once, not cleared per item.
  QNSideBarItemEnumInfo record;
  QNSideBarEnumInfo children;
  std::size_t visited = 0;
  bool middlePassed = false;
  for (auto index = static_cast<std::int64_t>(info.firstItem); index < count; ++index) {
    if (static_cast<std::size_t>(index) >= passFrom) {
      if (cursorAfter > 0) {
        info.passTrailing = static_cast<std::size_t>(count - index);
        break;
      }
      // Walked after all: its rows pay what they are owed first (the run
      // passed by ends both lists, the cached one and the edited one).
      settleRoot(static_cast<std::size_t>(index) + items->size() - size);
    }
    if (static_cast<std::size_t>(index) == info.middleFrom && info.middleFrom < info.middleEnd) {
      if (cursorAfter > 0) {
        // The run moves as a whole: its first root now starts one spacing
        // after the cursor, and the walk takes up where its last row ends.
        const std::size_t lastRoot = info.middleCached + (info.middleEnd - info.middleFrom) - 1;
        info.middleShift = cursorAfter + itemSpacing_ - rootStart(*items, info.middleCached);
        const Rect last =
            shiftedAlongBar(lastShownRow((*items)[lastRoot])->sideBarPlacement().contentInView(),
                            pendingShifts_[lastRoot] + info.middleShift, vertical);
        const double end =
            vertical ? last.origin.y + last.size.height : last.origin.x + last.size.width;
        // The cursor before the change covers the same run.
        const double before = (cursorBefore != 0 ? cursorBefore + itemSpacing_ : 0) + end -
                              (cursorAfter + itemSpacing_);
        previousRectAfter = last;
        previousRectBefore = shiftedAlongBar(last, before - end, vertical);
        cursorBefore = before;
        cursorAfter = end;
        info.rowsAheadOfMiddle = visited;
        middlePassed = true;
        index = static_cast<std::int64_t>(info.middleEnd) - 1;
        continue;
      }
      // At the start (no spacing ahead): walked, after paying what it owes.
      settleRoot(info.middleCached++);
      ++info.middleFrom;
    }
    // A single move read off the list as it stands: the item between its
    // places is the one next to it.
    auto at = static_cast<std::size_t>(index);
    if (movedFrom != movedTo && at >= std::min(movedFrom, movedTo) &&
        at <= std::max(movedFrom, movedTo)) {
      at = at == movedTo ? movedFrom : movedFrom < movedTo ? at + 1 : at - 1;
    }
    const bool isInserted = at >= insertedAt && at - insertedAt < insertedCount;
    const ItemPtr& item = isInserted                         ? (*inserted)[at - insertedAt]
                          : at >= insertedAt + insertedCount ? (*list)[at - insertedCount]
                                                             : (*list)[at];
    bool expandedAfter = item->expanded();
    record.change = info.change;
    record.presentAfter = info.presentAfter;
    record.presentBefore = info.presentBefore;
    children.change = info.change;
    children.presentAfter = info.presentAfter;
    children.presentBefore = info.presentBefore;
    record.unaffected = children.unaffected =
        info.unaffected || static_cast<std::size_t>(index) < info.unaffectedItems;
    children.unaffectedItems = 0;
    if (containsItem(closeItems, item.get())) {
      expandedAfter = false;
      children.presentAfter = false;
      children.presentBefore = true;
      children.change = QNSideBarItemChangeLeavingWithAncestor;
    }
    if (containsItem(openItems, item.get())) {
      expandedAfter = true;
      children.presentBefore = false;
    }
    if (containsItem(added, item.get())) {
      record.presentBefore = false;
      record.change = QNSideBarItemChangeInserted;
      children.presentBefore = false;
      children.change = QNSideBarItemChangeNone;
    }
    if (containsItem(removed, item.get())) {
      record.presentAfter = false;
      record.change = QNSideBarItemChangeRemoved;
      children.presentAfter = false;
      children.change = QNSideBarItemChangeLeavingWithAncestor;
    }
    const Size size = item->itemSizeForView(this);
    if (cursorBefore != 0) cursorBefore += itemSpacing_;
    if (cursorAfter != 0 && record.presentAfter) cursorAfter += itemSpacing_;
    if (vertical) {
      const double c = std::floor((viewBounds.size.width - size.width) * 0.5);
      record.rectBefore = platform::makeRect(c, cursorBefore, size.width, size.height);
      record.rectAfter = platform::makeRect(c, cursorAfter, size.width, size.height);
      record.rowRectBefore =
          platform::makeRect(0, cursorBefore, viewBounds.size.width, size.height);
      record.rowRectAfter = platform::makeRect(0, cursorAfter, viewBounds.size.width, size.height);
    } else {
      const double c = std::floor((viewBounds.size.height - size.height) * 0.5);
      record.rectBefore = platform::makeRect(cursorBefore, c, size.width, size.height);
      record.rectAfter = platform::makeRect(cursorAfter, c, size.width, size.height);
      record.rowRectBefore =
          platform::makeRect(cursorBefore, 0, size.width, viewBounds.size.height);
      record.rowRectAfter = platform::makeRect(cursorAfter, 0, size.width, viewBounds.size.height);
    }
    const double extent = vertical ? size.height : size.width;
    std::optional<QNSideBarEnumInfo> childResult;
    if (item->hasChildren() && (item->expanded() || !children.presentAfter || expandedAfter)) {
      children.parentRectBefore = record.rectBefore;
      children.parentRectAfter = record.rectAfter;
      children.previousRectBefore = previousRectBefore;
      children.previousRectAfter = previousRectAfter;
      children.cursorBefore = cursorBefore + extent;
      children.cursorAfter = cursorAfter + extent;
      children.zPosition = info.zPosition - 0.1;
      childResult =
          _enumerateItems(sharedChildrenOfItem(item), item, changes, layer, children, block);
      visited += childResult->rowsVisited;
    }
    // Without children shown either way the plain size serves both cursors.
    auto along = [&](bool includeChildren) {
      const Size s = includeChildren ? item->itemSizeIncludingChildren(true, this) : size;
      return vertical ? s.height : s.width;
    };
    if (record.presentBefore && info.presentAfter) cursorBefore += along(item->expanded());
    // Children shown after the change end where their walk ended: it sees
    // the lists as the change leaves them, the cache only as they were.
    if (record.presentAfter) {
      cursorAfter = childResult && expandedAfter ? childResult->cursorAfter
                                                 : cursorAfter + along(expandedAfter);
    }
    if (block) {
      record.index = index;
      record.zPosition = info.zPosition;
      record.parentRectBefore = info.parentRectBefore;
      record.parentRectAfter = info.parentRectAfter;
      record.previousRectBefore = previousRectBefore;
      record.previousRectAfter = previousRectAfter;
      record.hitRect = record.rectBefore;
      record.expandedBefore = item->expanded();
      record.expandedAfter = expandedAfter;
      record.selected = item == selectedItem_;
      record.first = index == 0;
      record.last = index == count - 1;
      bool stop = false;
      block(record, layer, item, stop);
      ++visited;
      if (stop) break;
    }
    if (info.presentAfter) {
      previousRectBefore = childResult && childResult->previousRectBefore != previousRectBefore
                               ? childResult->previousRectBefore
                               : record.rectBefore;
    }
    if (record.presentAfter) {
      previousRectAfter = childResult && childResult->previousRectAfter != previousRectAfter
                              ? childResult->previousRectAfter
                              : record.rectAfter;
    }
  }
  info.cursorBefore = cursorBefore;
  info.cursorAfter = cursorAfter;
  info.previousRectBefore = previousRectBefore;
  info.previousRectAfter = previousRectAfter;
  info.rowsVisited = visited;
  if (!middlePassed) info.middleEnd = info.middleFrom;
  return info;
}

// ----- Sizing -----

void QNSideBarView::updateConstraints() {
  if (!variableSideLengthConstraint_) {
    const auto attribute = orientation_ == QNSideBarOrientationVertical
                               ? platform::LayoutAttribute::Height
                               : platform::LayoutAttribute::Width;
    variableSideLengthConstraint_ = platform::LayoutConstraint::constraintWithItem(
        std::static_pointer_cast<QNSideBarView>(shared_from_this()), attribute,
        platform::LayoutRelation::Equal, nullptr, platform::LayoutAttribute::NotAnAttribute, 1,
        viewVariableSideLength_);
    variableSideLengthConstraint_->setPriority(platform::kLayoutPriorityRequired);
    addConstraint(variableSideLengthConstraint_);
  }
  View::updateConstraints();
}

platform::Size QNSideBarView::intrinsicContentSize() const {
  if (!showLabels_ || orientation_ != QNSideBarOrientationVertical) {
    return {platform::kViewNoIntrinsicMetric, platform::kViewNoIntrinsicMetric};
  }
  double width = 0;
  if (rootItems_) {
    for (const auto& item : *rootItems_) {
      const double title =
          platform::StringDrawing::sizeWithAttributes(item->title(), labelAttributes_).width;
      width = std::max(width, item->size().width + title + 3 * imageLabelSpacing_);
    }
  }
  return {width, platform::kViewNoIntrinsicMetric};
}

// ----- Layer hooks -----

void QNSideBarView::qnsvLayoutSublayersOfLayer(platform::Layer&) {
  // A layout pass that finds the previous one still waiting at the end of
  // the queue is covered by it: the items are laid out from the data when
  // it runs. (A frame that animates lays out on every step.)
  {
    std::lock_guard lock(monitor());
    if (!changesQueue_.empty()) {
      const auto* last = std::get_if<QNSideBarChangesPtr>(&changesQueue_.back());
      if (last && *last && *last == pendingLayoutChange_) return;
    }
  }
  auto relayout = QNSideBarChanges::make();
  pendingLayoutChange_ = relayout;
  queueChanges(relayout);
}

platform::Value QNSideBarView::qnsvActionForLayer(platform::Layer& layer, std::string_view key) {
  if (key == "transform")
    return platform::Value(platform::BasicAnimation::animationWithKeyPath("transform"));
  if (key == "contents" && &layer != rootLayer_.get()) {
    // A cross-fade of the contents (the layer stand-in's fade transition).
    auto fade = platform::BasicAnimation::animationWithKeyPath("contents");
    fade->setTimingFunction(platform::MediaTimingFunction::functionWithName(
        platform::kMediaTimingFunctionEaseInEaseOut));
    fade->setDuration(0.5);
    return platform::Value(fade);
  }
  return actionForLayer(layer, key);
}

void QNSideBarView::viewDidChangeBackingProperties() { _adjustContentsScale(); }

void QNSideBarView::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  viewDidChangeBackingProperties();
}

void QNSideBarView::_adjustContentsScale() {
  if (!layer() || !window() || childrenCache_.empty()) return;
  rootLayer_->setContentsScale(sideBarBackingScaleFactor());
  rootLayer_->setNeedsDisplay();
  applyChangesDict(QNSideBarChanges::make());
}
