/*
 * Extends the platform's collection view with measuring templates, scrolling that allows for
 * pinned areas, click reporting and an animator proxy. Registration keeps a copy of each factory,
 * from which the template methods build one cached object per identifier whenever the template
 * flag is set. Scroll requests for items or sections are first turned into a rect, then into an
 * origin by scrollPointForRect, and are carried out by scrollToRect. The proxy calls the same
 * public methods, wrapped in an animation group where needed. One version test decides both
 * whether the proxy animates and whether item updates turn into reloads.
 */
#include "QNKit/lists/QNCollectionTableView.h"

#include <cmath>
#include <utility>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/graphics/Geometry.h"
#include "platform/host/HostConfiguration.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/ViewAnimator.h"

using platform::EdgeInsets;
using platform::IndexPath;
using platform::Point;
using platform::Rect;

namespace {

// 1503 gives true and 1504 gives false. animator() uses the opposite of this result, so updates
// that became reloads are never run as animations by the proxy.
bool updatesBecomeReloads() { return platform::HostConfiguration::appKitVersionNumber() < 1504; }

// The platform's containment: an empty rect is contained in nothing.
bool rectContainsRect(const Rect& outer, const Rect& inner) {
  if (platform::isEmptyRect(inner)) return false;
  // Shared edges count as contained, so a row that exactly fills the area is inside it.
  return platform::minX(inner) >= platform::minX(outer) &&
         platform::minY(inner) >= platform::minY(outer) &&
         platform::maxX(inner) <= platform::maxX(outer) &&
         platform::maxY(inner) <= platform::maxY(outer);
}

}  // namespace

QNCollectionTableView::QNCollectionTableView(Rect frame) : CollectionView(frame) {}

QNCollectionTableView::~QNCollectionTableView() = default;

std::shared_ptr<QNCollectionTableViewDelegate> QNCollectionTableView::tableDelegate() const {
  // The platform's delegate type is a virtual base, from which a static cast cannot go down. A
  // delegate of another kind, or none, gives null.
  return std::dynamic_pointer_cast<QNCollectionTableViewDelegate>(delegate());
}

std::shared_ptr<QNCollectionTableViewDelegate> QNCollectionTableView::delegateFor(
    QNCollectionTableViewDelegateOperation operation) const {
  auto delegate = tableDelegate();
  // Folding the question into the lookup lets callers use one null check for no delegate, the
  // wrong kind of delegate and an operation it does not answer.
  if (delegate && delegate->respondsToCollectionTableViewDelegateOperation(operation)) {
    return delegate;
  }
  return nullptr;
}

QNCollectionTableViewLayout* QNCollectionTableView::tableLayout() const {
  // The pointer is borrowed from the view's layout; do not keep it across a change of layout.
  return dynamic_cast<QNCollectionTableViewLayout*>(collectionViewLayout().get());
}

// --- Registration and templates ---

void QNCollectionTableView::registerItemClass(ItemFactory factory, const std::string& identifier) {
  // The copy has to be taken before the next statement moves the factory away. A null factory or
  // empty identifier is not recorded for templates but is still passed to the base class.
  if (factory && !identifier.empty()) itemClassesByIdentifier_[identifier] = factory;
  CollectionView::registerItemClass(std::move(factory), identifier);
}

void QNCollectionTableView::registerSupplementaryViewClass(SupplementaryViewFactory factory,
                                                           const std::string& kind,
                                                           const std::string& identifier) {
  // Templates are kept by identifier alone: the kind plays no part.
  if (factory && !identifier.empty()) supplementaryViewClassesByIdentifier_[identifier] = factory;
  CollectionView::registerSupplementaryViewClass(std::move(factory), kind, identifier);
}

std::shared_ptr<platform::CollectionViewItem> QNCollectionTableView::makeItemWithIdentifier(
    const std::string& identifier, const IndexPath& path) {
  // While the flag is set, a data source's ordinary request yields the shared template. Clear it
  // before real rows are made, or rows with the same identifier would all receive one object.
  if (makeTemplateItems_) return makeTemplateItemWithIdentifier(identifier, path);
  auto item = CollectionView::makeItemWithIdentifier(identifier, path);
  if (auto* indexed = dynamic_cast<QNCollectionTableViewIndexedItem*>(item.get())) {
    indexed->setItemIndexPath(path);
  }
  return item;
}

std::shared_ptr<platform::View> QNCollectionTableView::makeSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, const IndexPath& path) {
  // Same switch as for items. The kind is dropped, so two kinds sharing an identifier also share a
  // template.
  if (makeTemplateItems_) return makeTemplateSupplementaryViewWithIdentifier(identifier, path);
  return CollectionView::makeSupplementaryViewOfKind(kind, identifier, path);
}

std::shared_ptr<platform::CollectionViewItem> QNCollectionTableView::makeTemplateItemWithIdentifier(
    const std::string& identifier, const IndexPath& path) {
  if (identifier.empty()) return nullptr;
  // Indexing inserts an empty slot when the identifier is new. Each failing path below therefore
  // erases it and returns at once, since the reference dangles after the erase.
  auto& cached = templateItemsByIdentifier_[identifier];
  if (cached) {
    cached->prepareForReuse();
  } else {
    auto factory = itemClassesByIdentifier_.find(identifier);
    if (factory == itemClassesByIdentifier_.end()) {
      templateItemsByIdentifier_.erase(identifier);
      return nullptr;
    }
    cached = factory->second();
    if (!cached) {
      templateItemsByIdentifier_.erase(identifier);
      return nullptr;
    }
    // Marked once, on creation: the object stays in the cache as a template and is never handed to
    // the base class for display by this method.
    if (auto* element = dynamic_cast<QNCollectionTableViewTemplateElement*>(cached.get())) {
      element->setIsTemplate(true);
    }
  }
  auto item = cached;
  if (auto* indexed = dynamic_cast<QNCollectionTableViewIndexedItem*>(item.get())) {
    if (auto content = indexed->contentView()) content->layoutSubtreeIfNeeded();
    indexed->setItemIndexPath(path);
  }
  // An item without a view cannot be measured, so callers get null even though the item stays
  // cached.
  return item->view() ? item : nullptr;
}

std::shared_ptr<platform::View> QNCollectionTableView::makeTemplateSupplementaryViewWithIdentifier(
    const std::string& identifier, const IndexPath&) {
  if (identifier.empty()) return nullptr;
  auto& cached = templateSupplementaryViewsByIdentifier_[identifier];
  if (cached) {
    // A supplementary view is a plain view that need not support reuse, so the reset is made only
    // when it does.
    if (auto* element = dynamic_cast<platform::CollectionViewElement*>(cached.get())) {
      element->prepareForReuse();
    }
    return cached;
  }
  auto factory = supplementaryViewClassesByIdentifier_.find(identifier);
  // The order matters: the factory is called only if one was found, and its result goes straight
  // into the cache slot. A factory that returns null shares the clean-up with a missing one.
  if (factory == supplementaryViewClassesByIdentifier_.end() || !(cached = factory->second())) {
    templateSupplementaryViewsByIdentifier_.erase(identifier);
    return nullptr;
  }
  if (auto* element = dynamic_cast<QNCollectionTableViewTemplateElement*>(cached.get())) {
    element->setIsTemplate(true);
  }
  return cached;
}

// --- Scrolling ---

EdgeInsets QNCollectionTableView::_reservedSpaceInsetsForVisibelRect(
    const Rect&, const EdgeInsets& contentInsets, bool includeItemRectSpacing) const {
  EdgeInsets reserved;
  if (auto* layout = tableLayout()) {
    reserved = layout->reservedSpaceInsets();
    // Section insets apply to item rects alone, and only while the honor flag is on. Left and
    // right come from the layout unchanged; the content insets add to top and bottom only.
    if (includeItemRectSpacing && honorSectionInsets_) {
      reserved.top += layout->sectionInset().top;
      reserved.bottom += layout->sectionInset().bottom;
    }
  }
  reserved.top += contentInsets.top;
  reserved.bottom += contentInsets.bottom;
  return reserved;
}

Point QNCollectionTableView::scrollPointForRect(const Rect& rect, bool isItemsRect,
                                                const Rect& visible,
                                                const EdgeInsets& contentInsets,
                                                unsigned position) const {
  const EdgeInsets r = _reservedSpaceInsetsForVisibelRect(visible, contentInsets, isItemsRect);
  // These are the origins that put the rect just below the upper reserved area or just above the
  // lower one. With a rect from 500 to 520, 39 reserved above, 5 below and a visible height of
  // 200, top is 500 - 39 = 461 and bottom is 520 + 5 - 200 = 325.
  const double top = rect.origin.y - r.top;
  const double bottom = platform::maxY(rect) + r.bottom - visible.size.height;
  if (position & platform::kCollectionViewScrollPositionTop) return {visible.origin.x, top};
  if (position & platform::kCollectionViewScrollPositionBottom) return {visible.origin.x, bottom};
  // Centering uses the full visible height and ignores the reserved space. For a rect at 500 of
  // height 20 in a height of 201, the offset is floor(10 - 100.5) = -91, giving 409.
  if (position & platform::kCollectionViewScrollPositionCenteredVertically) {
    return {visible.origin.x,
            rect.origin.y + std::floor(rect.size.height * 0.5 - visible.size.height * 0.5)};
  }
  if (position & platform::kCollectionViewScrollPositionNearestHorizontalEdge) {
    const Rect usable = platform::makeRect(visible.origin.x + r.left, visible.origin.y + r.top,
                                           visible.size.width - r.left - r.right,
                                           visible.size.height - r.top - r.bottom);
    // Nothing moves if the rect already lies within the usable area, or if it covers that area
    // completely, since scrolling would then show no more of it.
    if (rectContainsRect(usable, rect) || rectContainsRect(rect, usable)) return visible.origin;
    // Takes the shorter way, with a tie going to top. From origin 0 with height 200 and no insets,
    // a rect from 250 to 270 has top 250 and bottom 70, so the view moves to 70 and the rect ends
    // at the lower edge.
    const double y =
        std::abs(top - visible.origin.y) <= std::abs(bottom - visible.origin.y) ? top : bottom;
    return {visible.origin.x, y};
  }
  return visible.origin;
}

void QNCollectionTableView::scrollToRect(const Rect& rect, unsigned position, bool isItemsRect,
                                         bool animated) {
  // Outside a clip view the visible rect stands in for its bounds and there are no content insets;
  // such a view cannot animate and takes the direct path below.
  auto* clip = dynamic_cast<platform::ClipView*>(superview());
  const Rect visible = clip ? clip->bounds() : visibleRect();
  const EdgeInsets insets = clip ? clip->contentInsets() : EdgeInsets{};
  const Point point = scrollPointForRect(rect, isItemsRect, visible, insets, position);
  if (animated && clip) {
    // The clip view moves to where scrolling would take it; once it is
    // there, the layout hears of the new bounds (the view also catches up
    // whenever it lays out its content on the way).
    const Point to = clip->constrainBoundsRect(Rect{point, visible.size}).origin;
    std::weak_ptr<QNCollectionTableView> weak =
        std::static_pointer_cast<QNCollectionTableView>(shared_from_this());
    // The change block runs during the call and may capture by reference. The completion runs
    // later, when the view may be gone, so it holds a weak pointer.
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext&) { clip->animator().setBoundsOrigin(to); },
        [weak] {
          if (auto view = weak.lock()) view->noteVisibleBoundsChanged();
        });
  } else {
    scrollPoint(point);
  }
  // Done on both paths. When animated, this can come before the clip view has arrived, which is
  // why the completion reports the bounds once more.
  if (collectionViewLayout()) collectionViewLayout()->invalidateLayout();
}

// --- The animator proxy ---

QNCollectionTableViewAnimator QNCollectionTableView::animator() {
  return QNCollectionTableViewAnimator(
      std::static_pointer_cast<QNCollectionTableView>(shared_from_this()), !updatesBecomeReloads());
}

QNCollectionTableViewAnimator::QNCollectionTableViewAnimator(
    const std::shared_ptr<QNCollectionTableView>& view, bool animates)
    : view_(view), animates_(animates) {}

void QNCollectionTableViewAnimator::run(const std::function<void(QNCollectionTableView&)>& change,
                                        std::function<void()> completion) {
  // The lock keeps the view alive while the change runs. If the view is already gone, neither the
  // change nor the completion is called.
  auto view = view_.lock();
  if (!view) return;
  if (!animates_) {
    change(*view);
    if (completion) completion();
    return;
  }
  platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext&) { change(*view); },
                                                std::move(completion));
}

void QNCollectionTableViewAnimator::performBatchUpdates(
    const std::function<void()>& updates, std::function<void(bool finished)> completion) {
  // An absent completion is passed on as an empty function rather than wrapped, because a wrapper
  // would look callable to run and then invoke nothing.
  run([&](QNCollectionTableView& view) { view.performBatchUpdates(updates); },
      completion ? std::function<void()>([completion] { completion(true); }) : nullptr);
}

void QNCollectionTableViewAnimator::insertItemsAtIndexPaths(const platform::IndexPathSet& paths) {
  run([&](QNCollectionTableView& view) { view.insertItemsAtIndexPaths(paths); });
}

void QNCollectionTableViewAnimator::deleteItemsAtIndexPaths(const platform::IndexPathSet& paths) {
  run([&](QNCollectionTableView& view) { view.deleteItemsAtIndexPaths(paths); });
}

void QNCollectionTableViewAnimator::moveItemAtIndexPath(const IndexPath& from,
                                                        const IndexPath& to) {
  run([&](QNCollectionTableView& view) { view.moveItemAtIndexPath(from, to); });
}

void QNCollectionTableViewAnimator::reloadData() {
  // Goes past run on purpose of its result: a reload is made directly, outside any group, even
  // when the proxy animates.
  if (auto view = view_.lock()) view->reloadData();
}

void QNCollectionTableViewAnimator::scrollToItemsAtIndexPaths(const platform::IndexPathSet& paths,
                                                              unsigned scrollPosition) {
  // No group is opened here, because scrollToRect opens its own when told to animate.
  if (auto view = view_.lock()) view->scrollToItemsAtIndexPaths(paths, scrollPosition, animates_);
}

void QNCollectionTableViewAnimator::scrollToSection(std::int64_t section, bool includeSelection,
                                                    unsigned scrollPosition) {
  if (auto view = view_.lock()) {
    view->scrollToSection(section, includeSelection, scrollPosition, animates_);
  }
}

Rect QNCollectionTableView::_itemsRectForItemsAtIndexPaths(const platform::IndexPathSet& paths) {
  Rect rect;
  bool first = true;
  // Pending layout has to be finished first, or the frames read below could be out of date.
  layoutIfNeeded();
  for (const IndexPath& path : paths) {
    auto attributes = collectionViewLayout()
                          ? collectionViewLayout()->layoutAttributesForItemAtIndexPath(path)
                          : nullptr;
    const Rect frame = attributes ? attributes->frame() : Rect{};
    // The first frame is taken as it is, so the zero starting value does not enter the union. Two
    // rows at 100 to 120 and 120 to 140 give 100 to 140; an empty set gives the zero rect.
    rect = first ? frame : platform::rectUnion(rect, frame);
    first = false;
  }
  return rect;
}

void QNCollectionTableView::scrollToItemsAtIndexPaths(const platform::IndexPathSet& paths,
                                                      unsigned position, bool animated) {
  scrollToRect(_itemsRectForItemsAtIndexPaths(paths), position, true, animated);
}

void QNCollectionTableView::scrollToSection(std::int64_t section, bool includeSelection,
                                            unsigned position, bool animated) {
  auto* layout = tableLayout();
  if (!layout) return;
  layoutIfNeeded();
  // Item 0 serves only to address the section; a section the layout has no record of is left
  // alone.
  auto* record = layout->layoutSectionForIndexPath(IndexPath::forItem(0, section));
  if (!record) return;
  const EdgeInsets reserved = layout->reservedSpaceInsets();
  const EdgeInsets& si = layout->sectionInset();
  const Rect items = record->itemsFrame();
  // Covers the rows without header, footer and section insets, as scrollToRect allows for that
  // space itself. With items at 124, a section height of 300, 24 reserved above, none below and
  // insets of 5 and 5, the target starts at 129 and is 300 - 24 - 10 = 266 high, ending at 395.
  Rect target = platform::makeRect(
      items.origin.x, items.origin.y + si.top, items.size.width,
      record->sectionFrame().size.height - (reserved.top + reserved.bottom) - (si.top + si.bottom));
  if (includeSelection) {
    auto* clip = dynamic_cast<platform::ClipView*>(superview());
    const Rect clipBounds = clip ? clip->bounds() : visibleRect();
    const EdgeInsets r = _reservedSpaceInsetsForVisibelRect(
        clipBounds, clip ? clip->contentInsets() : EdgeInsets{}, true);
    const Rect selected = _itemsRectForItemsAtIndexPaths(selectionIndexPaths());
    // The height really free for rows. A clip height of 200 with 29 reserved above and 5 below
    // leaves 166, so for a target from 129 to 395 the start window is 129 to 295 and the end
    // window 229 to 395. If the whole target fits, both windows equal it.
    const double available = clipBounds.size.height - (r.top + r.bottom);
    const double h = std::min(available, target.size.height);
    const Rect start = platform::makeRect(target.origin.x, target.origin.y, target.size.width, h);
    const Rect end =
        platform::makeRect(target.origin.x, platform::maxY(target) - h, target.size.width, h);
    // The start of the section wins when both windows hold the selection. With the windows above,
    // a selection from 300 to 320 lies only in the end window.
    if (rectContainsRect(start, selected)) {
      target = start;
    } else if (rectContainsRect(end, selected)) {
      target = end;
    } else {
      // The selection fits in neither window, so its middle is placed in the middle of the free
      // height: for 220 to 300 the middle is 260, and 260 - 83 gives 177.
      target = platform::makeRect(clipBounds.origin.x,
                                  selected.origin.y + selected.size.height * 0.5 - available * 0.5,
                                  clipBounds.size.width, clipBounds.size.height);
    }
  }
  scrollToRect(target, position, true, animated);
}

IndexPath QNCollectionTableView::sectionSegmentIndexPathForItemAtIndexPath(const IndexPath& path) {
  if (auto* layout = tableLayout()) {
    if (auto* record = layout->layoutSectionForIndexPath(path)) {
      const auto& segments = record->segments();
      for (std::size_t j = 0; segments && j < segments->size(); ++j) {
        const auto& segment = (*segments)[j];
        // Both ends are inclusive and the first match wins. With segments 0 to 2 and 3 to 5, item
        // 3 gives segment 1. The result carries the segment number in its item field, so it must
        // not be used as the path of a row.
        if (segment->fromItemIndex() <= path.item && path.item <= segment->toItemIndex()) {
          return IndexPath::forItem(static_cast<std::int64_t>(j), path.section);
        }
      }
    }
  }
  return IndexPath::forItem(0, path.section);
}

void QNCollectionTableView::prepareContentInRect(const Rect&) {
  layoutIfNeeded();  // the frame follows the content first
  CollectionView::prepareContentInRect(visibleRect());
}

// --- Events ---

void QNCollectionTableView::mouseDown(const platform::UIEvent& event) {
  // Set before the base class handles the press, so that a mouse up delivered during its tracking
  // would already find this state.
  clickValid_ = true;
  clickStartPoint_ = event.locationInWindow();
  CollectionView::mouseDown(event);
}

void QNCollectionTableView::mouseUp(const platform::UIEvent& event) {
  if (clickValid_) {
    // Cleared at once, so one press can report at most one click.
    clickValid_ = false;
    if (auto delegate = delegateFor(QNCollectionTableViewDelegateOperation::ItemClicked)) {
      // The press was stored in window coordinates and is converted only now, so both points are
      // looked up against the same current layout and scroll position.
      const auto start = indexPathForItemAtPoint(convertPointFromView(clickStartPoint_, nullptr));
      const auto end = indexPathForItemAtPoint(locationOfEvent(event));
      // Press and release must hit the same item; dragging to another row or starting on empty
      // space reports nothing.
      if (start && end && *start == *end)
        delegate->collectionViewItemClickedAtIndexPath(*this, *end);
    }
  }
  CollectionView::mouseUp(event);
}

void QNCollectionTableView::insertNewline() {
  // With no selection or several items there is no single row to report, so the key does nothing.
  if (selectionIndexPaths().size() != 1) return;
  if (auto delegate = delegateFor(QNCollectionTableViewDelegateOperation::ItemClicked)) {
    delegate->collectionViewItemClickedAtIndexPath(*this, *selectionIndexPaths().begin());
  }
}

std::shared_ptr<platform::Menu> QNCollectionTableView::menuForEvent(
    const platform::UIEvent& event) {
  auto delegate = delegateFor(QNCollectionTableViewDelegateOperation::MenuForEvent);
  // There is no fall-back to the base class: without an answering delegate no menu appears.
  if (!delegate) return nullptr;
  return delegate->collectionViewMenuForEvent(*this, event,
                                              indexPathForItemAtPoint(locationOfEvent(event)));
}

void QNCollectionTableView::willOpenMenu(const std::shared_ptr<platform::Menu>& menu,
                                         const platform::UIEvent& event) {
  if (auto delegate = delegateFor(QNCollectionTableViewDelegateOperation::WillOpenMenu)) {
    delegate->collectionViewWillOpenMenu(*this, menu, event);
  }
}

void QNCollectionTableView::didCloseMenu(const std::shared_ptr<platform::Menu>& menu,
                                         const platform::UIEvent& event) {
  if (auto delegate = delegateFor(QNCollectionTableViewDelegateOperation::DidCloseMenu)) {
    delegate->collectionViewDidCloseMenu(*this, menu, event);
  }
}

// --- Updates ---

void QNCollectionTableView::insertItemsAtIndexPaths(const platform::IndexPathSet& paths) {
  // The paths are ignored in a reload, which reads everything anew, so the data source must
  // already hold the new contents when this is called.
  if (updatesBecomeReloads()) return reloadData();
  CollectionView::insertItemsAtIndexPaths(paths);
}

void QNCollectionTableView::deleteItemsAtIndexPaths(const platform::IndexPathSet& paths) {
  if (updatesBecomeReloads()) return reloadData();
  CollectionView::deleteItemsAtIndexPaths(paths);
}

void QNCollectionTableView::moveItemAtIndexPath(const IndexPath& from, const IndexPath& to) {
  // As with insertions, a reload ignores both paths and takes the new order from the data source.
  if (updatesBecomeReloads()) return reloadData();
  CollectionView::moveItemAtIndexPath(from, to);
}
