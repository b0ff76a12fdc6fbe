/*
 * Lays out a tree of sidebar items along one axis and computes, for a pending change, where each
 * walked item stands before it and after it. A walk starts in enumerateItemsWithChanges, fetches
 * lists through sharedChildrenOfItem, merges arriving and leaving items in walkedList, and hands
 * one record per item to the caller's block. Theme, scale and layout updates all become change
 * objects, passed to applyChangesDict or queueChanges. The walks share childrenCache_, so whoever
 * replaces a list must invalidate its entry, or the next walk still sees the old one.
 */
#include "QNKit/sidebar/QNSideBarView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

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

// Compares by identity, not by content; a list of none contains nothing.
bool containsItem(const std::optional<QNSideBarItems>& list, const QNSideBarItem* item) {
  return list && std::any_of(list->begin(), list->end(),
                             [item](const auto& entry) { return entry.get() == item; });
}

// What a change does to one list, as its walk shows it.
struct WalkedList {
  // Null when there was no list and the change makes none; the walk of that level then ends at
  // once.
  std::shared_ptr<const QNSideBarItems> items;
  // Raw pointers serve as keys only; the items list keeps the items alive while the sets are in
  // use.
  std::unordered_set<const QNSideBarItem*> added;
  std::unordered_set<const QNSideBarItem*> removed;
};

// The list as the change leaves it (removals applied, as the completion
// applies them), with each leaver put back right after the item it
// followed, so that it can leave from where it stood. What comes and goes
// is told by the two lists, not by the records: an item removed and put
// back by the same change stays.
WalkedList walkedList(const std::shared_ptr<const QNSideBarItems>& shown,
                      std::optional<QNSideBarItems> after) {
  // Example: before A B C D, after A D E. E is added, B and C are removed and both follow A, so
  // the walk sees A B C D E.
  WalkedList walked;
  // No resulting list means the change leaves this one alone: the shown list is shared as it is,
  // with nothing added or removed.
  if (!after) {
    walked.items = shown;
    return walked;
  }
  const QNSideBarItems none;
  const QNSideBarItems& before = shown ? *shown : none;
  std::unordered_set<const QNSideBarItem*> inBefore, inAfter;
  for (const auto& item : before) inBefore.insert(item.get());
  for (const auto& item : *after) {
    inAfter.insert(item.get());
    if (!inBefore.count(item.get())) walked.added.insert(item.get());
  }
  // Leavers by the item they follow (null: the start of the list).
  std::unordered_map<const QNSideBarItem*, QNSideBarItems> following;
  // The last item passed that stays. Leavers in a row share it and keep their order, and as it is
  // in the after list, their place is certain to be reached below.
  const QNSideBarItem* anchor = nullptr;
  for (const auto& item : before) {
    // Removed is a set, so an item listed twice before is put back only once.
    if (inAfter.count(item.get())) {
      anchor = item.get();
    } else if (walked.removed.insert(item.get()).second) {
      following[anchor].push_back(item);
    }
  }
  // Without leavers the after list is already the walk's list, so it is moved instead of rebuilt.
  if (following.empty()) {
    walked.items = std::make_shared<const QNSideBarItems>(std::move(*after));
    return walked;
  }
  auto list = std::make_shared<QNSideBarItems>();
  list->reserve(after->size() + walked.removed.size());
  auto putLeavers = [&](const QNSideBarItem* followed) {
    const auto it = following.find(followed);
    if (it == following.end()) return;
    list->insert(list->end(), it->second.begin(), it->second.end());
    // Erased once placed, so an anchor that occurs twice in the after list doesn't bring its
    // leavers back a second time.
    following.erase(it);
  };
  putLeavers(nullptr);
  for (const auto& item : *after) {
    list->push_back(item);
    putLeavers(item.get());
  }
  walked.items = std::move(list);
  return walked;
}

}  // namespace

// ----- Set-up and teardown -----

QNSideBarView::QNSideBarView(platform::Rect frame) : View(frame) { _sharedInit(); }

// The view has to be owned by a shared_ptr, as updateConstraints calls shared_from_this.
std::shared_ptr<QNSideBarView> QNSideBarView::initWithFrame(platform::Rect frame) {
  return std::make_shared<QNSideBarView>(frame);
}

// Only the frame is read from the archive; everything else starts from the defaults in
// _sharedInit. An archive without a readable frame gives null.
std::shared_ptr<QNSideBarView> QNSideBarView::initWithCoder(platform::KeyedUnarchiver& coder) {
  const auto frame = platform::decodeViewFrame(coder);
  return frame ? std::make_shared<QNSideBarView>(*frame) : nullptr;
}

// May be called repeatedly: the once_flag lets the registration run a single time. The general
// view classes are registered first, as this class names NSView as its parent.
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

// Runs inside the constructor, when shared_from_this can't be used yet. That is why the layer
// callbacks get a slot holding the raw pointer, and why the length constraint waits for
// updateConstraints.
void QNSideBarView::_sharedInit() {
  colorTheme_ = defaultTheme();
  // An empty list, not none: sharedChildrenOfItem caches an empty list but answers null for none.
  rootItems_ = Items{};
  revealMode_ = QNSideBarRevealModeExclusive;
  automaticBadgeComputation_ = drawCircleAroundSelectedProfileItems_ = dimUnselectedProfileItems_ =
      true;
  itemSpacing_ = 10;
  trailingMargin_ = 10;
  imageLabelSpacing_ = itemSpacing_;
  rootLayer_ = platform::Layer::layer();
  // The layout manager and the delegate can outlive the view, so they share this slot rather than
  // the view itself. The destructor sets it to null, and the action block below then answers an
  // empty value.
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
  // The layer is set before wantsLayer, which makes the view host this very layer; in the other
  // order the view would first make a backing layer of its own.
  setLayer(rootLayer_);
  setWantsLayer(true);
  isInKeyWindow_ = KeyWindowState::Unknown;
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {platform::kWindowDidBecomeKeyNotification, platform::kWindowDidResignKeyNotification}) {
    // Null as the object means windows in general, so keyWindowChanged also hears of windows other
    // than the view's own. The last argument names the owner by which the destructor removes both
    // observers.
    center.addObserver(
        name, nullptr, [this](const platform::Notification& n) { keyWindowChanged(n); }, this);
  }
  labelAttributes_ = platform::Value::dictionary(
      {{platform::Value(platform::kFontAttributeName),
        platform::Value(platform::Font::systemFontOfSize(
            platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular)))}});
  highlightFlatSize_ = 2;
  highlightedBackgroundLayer_ = platform::Layer::layer();
  // Stays hidden until setHighlightStyle picks a style that shows it.
  highlightedBackgroundLayer_->setHidden(true);
  highlightedBackgroundLayer_->setZPosition(-1);
  // Views here get no constraint update unless they ask, and the first one
  // makes the length constraint that sizes a view laid out by constraints.
  setNeedsUpdateConstraints(true);
}

QNSideBarView::~QNSideBarView() {
  // The observer blocks hold a bare this, so they have to go before the view does.
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  *layerTarget_ = nullptr;
  rootLayer_->setDelegate(nullptr);
  // Only the links this view made: items' own children keep their parent.
  for (const auto& weak : linkedChildren_) {
    if (auto child = weak.lock()) child->setParentItem(nullptr);
  }
}

// ----- Properties -----

void QNSideBarView::setRootItems(std::optional<Items> items) {
  // Only the root list is dropped from the cache; lists cached for deeper items stay until they
  // are invalidated themselves. None is allowed and leaves the sidebar without a list to walk.
  rootItems_ = std::move(items);
  _invalidateCacheForChildrenOfItem(nullptr);
}

// Styles 1, 2 and 3 show the highlight layer, 3 with square corners and the others with a radius
// of 5; 0 hides it. Any other value is stored but leaves the layer as it was.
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
  // Flushing comes before the empty change is applied. In the other order the redraw could find
  // images cached in the old colours and keep them.
  enumerateItemsWithChanges(QNSideBarChanges::make().get(),
                            [](const QNSideBarItemEnumInfo&, platform::Layer&, const ItemPtr& item,
                               bool&) { item->flushCaches(); });
  applyChangesDict(QNSideBarChanges::make());
}

QNThemeUIState QNSideBarView::sideBarViewUIState() const {
  return QNViewTools::themeUIState(*this);
}

// Answers 0 without a window, so a caller that needs a usable scale has to check for the window
// first, as _adjustContentsScale does.
double QNSideBarView::sideBarBackingScaleFactor() const {
  auto w = window();
  return w ? w->backingScaleFactor() : 0;
}

// ----- Item tree -----

std::optional<QNSideBarItems> QNSideBarView::childrenOfItem(const ItemPtr& item) {
  auto children = sharedChildrenOfItem(item);
  return children ? std::optional<Items>(*children) : std::nullopt;
}

// A null item stands for the root. An item's own children take precedence, and the data source is
// asked only when hasChildren is false. The answer is shared and const, so a walk can go on with
// its list even if the cache entry is dropped meanwhile.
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
        // Children from the data source know no parent yet, so the link is made here. It is noted
        // in linkedChildren_ so that the destructor can undo just these links.
        child->setParentItem(item);
        linkedChildren_.push_back(child);
      }
    }
  }
  // None is not cached: the data source is asked again on the next call. An empty list is cached
  // like any other.
  if (!children) return nullptr;
  auto shared = std::make_shared<Items>(std::move(*children));
  childrenCache_[key] = shared;
  return shared;
}

void QNSideBarView::_invalidateCacheForChildrenOfItem(const ItemPtr& item) {
  childrenCache_.erase(item ? QNSideBarItemKey(item) : QNSideBarItemKey());
  // The rows shown may change: the next layout pass walks them.
  laidOut_.valid = false;
}

// Goes down one level per path element, taking the first child whose represented object is equal.
// Expansion plays no part, so items inside closed groups are found too. An empty path or a missing
// step gives null.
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

// Finds only items the walk reaches: for one inside a closed group it answers false and leaves
// rect untouched. A null rect merely asks whether the item is shown.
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
                                                const EnumerationBlock& block) {
  QNSideBarEnumInfo root;
  const Rect top = platform::makeRect(0, 0, frame().size.width, 0);
  root.parentRectBefore = root.parentRectAfter = root.previousRectBefore = root.previousRectAfter =
      top;
  root.cursorBefore = root.cursorAfter = leadingMargin_;
  root = _enumerateItems(sharedChildrenOfItem(nullptr), nullptr, changes, *rootLayer_, root, block);
  return root.cursorAfter + trailingMargin_;
}

// Walks one level and calls itself for children, passing the cursors on and getting them back
// moved. The before values describe the sidebar as shown, the after values as the change leaves
// it. An item's block runs after those of its descendants, since the children are walked first.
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
  const WalkedList walked = walkedList(
      items, _applyItemChangesDict(changes, items.get(), parent.get(), nullptr, nullptr, false));
  if (!walked.items) return info;
  const Items& list = *walked.items;
  double cursorBefore = info.cursorBefore, cursorAfter = info.cursorAfter;
  Rect previousRectBefore = info.previousRectBefore, previousRectAfter = info.previousRectAfter;
  const auto count = static_cast<std::int64_t>(list.size());
  for (std::int64_t index = 0; index < count; ++index) {
    const ItemPtr& item = list[static_cast<std::size_t>(index)];
    QNSideBarItemEnumInfo record;
    QNSideBarEnumInfo children;
    bool expandedAfter = item->expanded();
    record.change = children.change = info.change;
    record.presentAfter = children.presentAfter = info.presentAfter;
    record.presentBefore = children.presentBefore = info.presentBefore;
    // The children of a closing item are still walked, marked as leaving, so that the block gets
    // records to move them out with.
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
    // Children of an inserted item arrive along with it and aren't insertions of their own, hence
    // no change kind for them.
    if (walked.added.count(item.get())) {
      record.presentBefore = false;
      record.change = QNSideBarItemChangeInserted;
      children.presentBefore = false;
      children.change = QNSideBarItemChangeNone;
    }
    if (walked.removed.count(item.get())) {
      record.presentAfter = false;
      record.change = QNSideBarItemChangeRemoved;
      children.presentAfter = false;
      children.change = QNSideBarItemChangeLeavingWithAncestor;
    }
    const Size size = item->itemSizeForView(this);
    if (cursorBefore != 0) cursorBefore += itemSpacing_;
    // A leaving item takes neither spacing nor length in the after layout. With A, B and C 30
    // high, spacing 10 and A at 20, removing B gives it an after position of 50 and puts C at 60.
    if (cursorAfter != 0 && record.presentAfter) cursorAfter += itemSpacing_;
    if (vertical) {
      // Centred across the axis and rounded down to whole units: 30 in a width of 61 starts at 15.
      // An item wider than the view gets a negative start. The row rectangles span the full
      // breadth instead.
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
    // Children are walked when they show now, will show afterwards, or are on their way out; those
    // of an item that stays closed are skipped.
    if (item->hasChildren() && (item->expanded() || !children.presentAfter || expandedAfter)) {
      children.parentRectBefore = record.rectBefore;
      children.parentRectAfter = record.rectAfter;
      children.previousRectBefore = previousRectBefore;
      children.previousRectAfter = previousRectAfter;
      // The children start right behind the item's own extent; their level adds the spacing before
      // the first of them.
      children.cursorBefore = cursorBefore + extent;
      children.cursorAfter = cursorAfter + extent;
      // Each level lies a little further back, so children sliding in or out pass behind their
      // parent.
      children.zPosition = info.zPosition - 0.1;
      childResult =
          _enumerateItems(sharedChildrenOfItem(item), item, changes, layer, children, block);
    }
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
      // Index, first and last refer to the merged list, leavers included: while B leaves the list
      // A B, A is not yet the last.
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
      // Ends this level only. The levels above go on, and their blocks are still called.
      if (stop) break;
    }
    if (info.presentAfter) {
      previousRectBefore = childResult && childResult->previousRectBefore != previousRectBefore
                               ? childResult->previousRectBefore
                               : record.rectBefore;
    }
    if (record.presentAfter) {
      // If the children's walk moved the previous rectangle, the last item placed there is what
      // the next sibling follows, not the parent. For an open group G with child X, the next item
      // gets X's rectangle.
      previousRectAfter = childResult && childResult->previousRectAfter != previousRectAfter
                              ? childResult->previousRectAfter
                              : record.rectAfter;
    }
  }
  info.cursorBefore = cursorBefore;
  info.cursorAfter = cursorAfter;
  info.previousRectBefore = previousRectBefore;
  info.previousRectAfter = previousRectAfter;
  return info;
}

// ----- Sizing -----

void QNSideBarView::updateConstraints() {
  // A view sized by its autoresizing mask takes its length through its frame
  // (updateSideLength): a required length of its own would fight the mask's.
  if (!variableSideLengthConstraint_ && !translatesAutoresizingMaskIntoConstraints()) {
    // The constraint is made once, so the axis is the one the orientation names at that moment:
    // height for a vertical sidebar, width otherwise.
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
  // Only a vertical sidebar with labels has a width of its own; its length is left to the length
  // constraint or the frame.
  if (!showLabels_ || orientation_ != QNSideBarOrientationVertical) {
    return {platform::kViewNoIntrinsicMetric, platform::kViewNoIntrinsicMetric};
  }
  double width = 0;
  if (rootItems_) {
    for (const auto& item : *rootItems_) {
      const double title =
          platform::StringDrawing::sizeWithAttributes(item->title(), labelAttributes_).width;
      // The widest root item decides; nested items don't count. An item 32 wide with a title of 80
      // and a spacing of 10 asks for 32 + 80 + 30 = 142. No root items give 0.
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
    // The lock covers just the look at the queue and is released before queueChanges is called.
    std::lock_guard lock(monitor());
    if (!changesQueue_.empty()) {
      // Only the last entry counts, as a layout queued ahead of another change would run before
      // that change. The null check keeps an empty entry from matching a pendingLayoutChange_ that
      // is still null.
      const auto* last = std::get_if<QNSideBarChangesPtr>(&changesQueue_.back());
      if (last && *last && *last == pendingLayoutChange_) return;
    }
  }
  auto relayout = QNSideBarChanges::make();
  // Remembered before it is queued, so that a further layout pass recognises it while it waits.
  pendingLayoutChange_ = relayout;
  queueChanges(relayout);
}

platform::Value QNSideBarView::qnsvActionForLayer(platform::Layer& layer, std::string_view key) {
  if (key == "transform")
    return platform::Value(platform::BasicAnimation::animationWithKeyPath("transform"));
  // The root layer's own contents get no fade here and take the default path below.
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
  // Without a window the scale would be 0. An empty cache means no list has been walked yet, so
  // there is nothing to redraw.
  if (!layer() || !window() || childrenCache_.empty()) return;
  rootLayer_->setContentsScale(sideBarBackingScaleFactor());
  rootLayer_->setNeedsDisplay();
  // The empty change alters no items; it makes them render again for the new scale.
  applyChangesDict(QNSideBarChanges::make());
}
