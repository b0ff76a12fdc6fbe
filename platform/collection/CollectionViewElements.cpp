// CollectionView: registration and reuse of item and supplementary views,
// the views shown for the elements in a rect, hit testing and events.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/collection/CollectionView.h"
#include "platform/collection/CollectionViewDragging.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UIEvent.h"

namespace platform {

// --- Registration and reuse ---

void CollectionView::registerItemClass(ItemFactory factory, const std::string& identifier) {
  // An empty factory withdraws the registration. Items already queued under the identifier stay in
  // reusableItems_ and can still be handed out.
  if (factory) {
    itemFactories_[identifier] = std::move(factory);
  } else {
    itemFactories_.erase(identifier);
  }
}

void CollectionView::registerSupplementaryViewClass(SupplementaryViewFactory factory,
                                                    const std::string& kind,
                                                    const std::string& identifier) {
  if (factory) {
    supplementaryFactories_[{kind, identifier}] = std::move(factory);
    registerSupplementaryElementKind(kind);
  } else {
    // Only the factory goes. The kind stays registered, since another identifier may still serve
    // it.
    supplementaryFactories_.erase({kind, identifier});
  }
}

std::shared_ptr<CollectionViewItem> CollectionView::makeItemWithIdentifier(
    const std::string& identifier, const IndexPath&) {
  // The item queued last is taken first; without one the registered factory makes a new item, and
  // without a factory the answer is null. The index path plays no part, so a reused item may come
  // from anywhere and keeps its old content until prepareForReuse or the data source replaces it.
  auto& queue = reusableItems_[identifier];
  if (!queue.empty()) {
    auto item = std::move(queue.back());
    queue.pop_back();
    // retire cleared the back pointer and it is set again only after this call, so a
    // prepareForReuse override sees a null collectionView().
    item->prepareForReuse();
    item->collectionView_ = this;
    return item;
  }
  auto factory = itemFactories_.find(identifier);
  if (factory == itemFactories_.end()) return nullptr;
  auto item = factory->second();
  // The item knows its collection view from the start, as the data source
  // fills it.
  if (item) {
    // retire queues the item under this identifier. An item the data source creates by itself has
    // none and is released when it leaves.
    item->reuseIdentifier_ = identifier;
    item->collectionView_ = this;
  }
  return item;
}

std::shared_ptr<View> CollectionView::makeSupplementaryViewOfKind(const std::string& kind,
                                                                  const std::string& identifier,
                                                                  const IndexPath&) {
  // Kind and identifier joined by a newline form the queue's key; retire must build the same one.
  // Kind "header" with identifier "a" waits under "header", newline, "a".
  auto& queue = reusableViews_[kind + '\n' + identifier];
  if (!queue.empty()) {
    auto view = std::move(queue.back());
    queue.pop_back();
    if (auto* element = dynamic_cast<CollectionViewElement*>(view.get())) {
      element->prepareForReuse();
    }
    return view;
  }
  auto factory = supplementaryFactories_.find({kind, identifier});
  if (factory == supplementaryFactories_.end()) return nullptr;
  auto view = factory->second();
  // retire reads the identifier back from the view to choose its queue, so a view whose identifier
  // is later emptied is not kept for reuse.
  if (view) view->setIdentifier(identifier);
  return view;
}

// --- The views shown ---

std::shared_ptr<View> CollectionView::makeElementView(
    const CollectionViewLayoutAttributes& attributes, ShownElement& shown) {
  auto source = dataSource();
  const std::string& kind = attributes.representedElementKind();
  switch (attributes.representedElementCategory()) {
    case CollectionElementCategory::Item:
      shown.item = source
                       ? source->itemForRepresentedObjectAtIndexPath(*this, attributes.indexPath())
                       : nullptr;
      if (!shown.item) return nullptr;
      // Set here as well because the data source may return an item that did not come from
      // makeItemWithIdentifier.
      shown.item->collectionView_ = this;
      // A reused item still carries the selected state of its former index path, so the state is
      // taken from selection_ afresh.
      shown.item->setSelected(selection_.contains(attributes.indexPath()));
      return shown.item->view();
    case CollectionElementCategory::SupplementaryView:
    case CollectionElementCategory::InterItemGap:
      // Gaps get their views from the data source just as supplementary views do, and it is asked
      // only for kinds in supplementaryKinds_.
      if (!supplementaryKinds_.contains(kind) || !source) return nullptr;
      return source->viewForSupplementaryElementOfKind(*this, kind, attributes.indexPath());
    case CollectionElementCategory::DecorationView: {
      const auto& factories = layout_->decorationViewFactories();
      auto factory = factories.find(kind);
      // The layout, not the data source, supplies decoration views. The test for an empty factory
      // matters: calling an empty std::function throws.
      return factory == factories.end() || !factory->second ? nullptr : factory->second();
    }
  }
  return nullptr;
}

// The views leave; items and supplementary views wait for reuse under their
// identifiers, decoration views are made anew. They leave together: every
// item hears that it will disappear before any view is taken out, so the
// layout an item runs then solves the tree once, not once per view that
// left before it. The elements stay shown until they are out.
void CollectionView::retire(const std::vector<ShownElements::iterator>& leaving) {
  // The constraints made by holdAtFrame belong to this showing of the view. A reused view comes
  // back in a new ShownElement and gets new ones there.
  for (auto it : leaving) {
    LayoutConstraint::deactivateConstraints(it->second.placement);
    it->second.placement.clear();
  }
  for (auto it : leaving) {
    if (it->second.item) it->second.item->viewWillDisappear();
  }
  for (auto it : leaving) {
    const ElementKey& key = it->first;
    ShownElement& shown = it->second;
    shown.view->removeFromSuperview();
    if (shown.item) {
      shown.item->viewDidDisappear();
      // Cleared only after viewDidDisappear, so both disappearance calls can still reach the
      // collection view.
      shown.item->collectionView_ = nullptr;
      if (!shown.item->reuseIdentifier().empty()) {
        reusableItems_[shown.item->reuseIdentifier()].push_back(shown.item);
      }
    } else if (std::get<0>(key) != CollectionElementCategory::DecorationView &&
               !shown.view->identifier().empty()) {
      reusableViews_[std::get<1>(key) + '\n' + shown.view->identifier()].push_back(shown.view);
    }
  }
  // Erased last because the loops above read keys and elements through these iterators. Erasing
  // one entry must leave the other iterators valid.
  for (auto it : leaving) shown_.erase(it);
}

void CollectionView::layout() {
  View::layout();
  prepareContentInRect(visibleRect());
}

void CollectionView::prepareContentInRect(const Rect& rect) {
  // Adding views, the items' appearance calls and the subtree layout below can lead back into
  // layout(). The nested call returns here; otherwise it would change shown_ while this pass is
  // walking it.
  if (!layout_ || preparingContent_) return;
  preparingContent_ = true;
  // A change of visible bounds can invalidate the layout, so it is noted before layoutIfNeeded,
  // and both come before the layout is asked for attributes.
  noteVisibleBoundsChanged();
  layoutIfNeeded();
  std::map<ElementKey, std::shared_ptr<CollectionViewLayoutAttributes>> wanted;
  for (auto& attributes : layout_->layoutAttributesForElementsInRect(rect)) {
    if (!attributes) continue;
    // Attributes that repeat a category, kind and index path count once: emplace keeps the first.
    wanted.emplace(ElementKey{attributes->representedElementCategory(),
                              attributes->representedElementKind(), attributes->indexPath()},
                   attributes);
  }
  // The views that leave go first, so the new elements can reuse them.
  std::vector<ShownElements::iterator> leaving;
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (!wanted.contains(it->first)) leaving.push_back(it);
  }
  retire(leaving);
  for (const auto& [key, attributes] : wanted) {
    auto found = shown_.find(key);
    if (found == shown_.end()) {
      ShownElement element;
      element.view = makeElementView(*attributes, element);
      // Nothing is recorded for an element without a view, so the next pass asks for it again.
      if (!element.view) continue;
      // Both appearance calls run before the attributes are applied further down, so an override
      // cannot yet rely on the view's new frame.
      if (element.item) element.item->viewWillAppear();
      addSubview(element.view);
      if (element.item) element.item->viewDidAppear();
      found = shown_.emplace(key, std::move(element)).first;
    }
    // Elements that stayed pass through here too, so a moved or restyled one is updated without
    // being made again.
    ShownElement& element = found->second;
    element.zIndex = attributes->zIndex();
    if (element.item) {
      element.item->applyLayoutAttributes(*attributes);
    } else if (auto* custom = dynamic_cast<CollectionViewElement*>(element.view.get())) {
      custom->applyLayoutAttributes(*attributes);
    } else {
      applyLayoutAttributesToView(*element.view, *attributes);
    }
  }
  orderElementViews();
  // Each view lays out its content in the frame it was given; ordering may
  // have taken views out and back, with the constraints that hold them.
  for (auto& [key, element] : shown_) holdAtFrame(element);
  // A separate loop, so every element is held at its new frame before the first subtree is laid
  // out.
  for (auto& [key, element] : shown_) element.view->layoutSubtreeIfNeeded();
  preparingContent_ = false;
}

// The layout engine places the element views too: one translating its
// frame follows it once told of the change; one without autoresizing-mask
// constraints is held by four constraints of its own, which only content
// that must be larger overrides.
void CollectionView::holdAtFrame(ShownElement& shown) {
  View& view = *shown.view;
  const Rect frame = view.frame();
  // An inactive constraint means the view was taken out since it was last held, so the work below
  // is done again even at the same frame. An empty placement has nothing to lose and counts as
  // placed.
  const bool placed =
      shown.placement.empty() || std::all_of(shown.placement.begin(), shown.placement.end(),
                                             [](const auto& c) { return c->isActive(); });
  if (shown.heldFrame == frame && placed) return;
  shown.heldFrame = frame;
  if (view.translatesAutoresizingMaskIntoConstraints()) {
    // The view may have been held by constraints before it began translating its mask; left
    // active, they would compete with the ones derived from its frame.
    LayoutConstraint::deactivateConstraints(shown.placement);
    shown.placement.clear();
    view.setNeedsLayout(true);
    return;
  }
  if (shown.placement.empty()) {
    // The order left, top, width, height is what the indexes 0 to 3 below rely on. The zeros are
    // placeholders, filled in before activation; later frame changes reuse the same four
    // constraints.
    shown.placement = {
        view.leftAnchor().constraintEqualToAnchor(leftAnchor()),
        view.topAnchor().constraintEqualToAnchor(topAnchor()),
        view.widthAnchor().constraintEqualToConstant(0),
        view.heightAnchor().constraintEqualToConstant(0),
    };
    // Just below required: content that must be larger (a row whose content
    // grew) still gets its size, and reports it back to the layout.
    for (const auto& constraint : shown.placement) constraint->setPriority(999);
  }
  // The frame is in bounds coordinates while the anchors measure from the collection view's edges.
  // With a bounds origin of y 200, a row at y 230 gets a top constant of 30.
  const Point origin = bounds().origin;
  shown.placement[0]->setConstant(frame.origin.x - origin.x);
  shown.placement[1]->setConstant(frame.origin.y - origin.y);
  shown.placement[2]->setConstant(frame.size.width);
  shown.placement[3]->setConstant(frame.size.height);
  LayoutConstraint::activateConstraints(shown.placement);
  view.setNeedsLayout(true);
}

// Views in front by z index; equal ones keep the order of their elements.
void CollectionView::orderElementViews() {
  std::vector<const ShownElement*> order;
  for (const auto& [key, element] : shown_) order.push_back(&element);
  // Elements A, B and C with z indexes 0, 1 and 0 come out as A, C, B.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->zIndex < b->zIndex; });
  std::vector<std::shared_ptr<View>> wanted;
  for (const auto* element : order) wanted.push_back(element->view);
  std::vector<std::shared_ptr<View>> current;
  // Subviews that are not element views are left out, so they cannot make the order look changed.
  for (const auto& view : subviews()) {
    if (std::find(wanted.begin(), wanted.end(), view) != wanted.end()) current.push_back(view);
  }
  // Leaving early matters beyond speed: taking a view out also costs it its constraints, which
  // holdAtFrame must then activate again.
  if (current == wanted) return;
  for (const auto& view : wanted) {
    view->removeFromSuperview();
    addSubview(view);
  }
}

void CollectionView::removeAllElementViews() {
  // Collected first because retire erases from shown_. The views go to the reuse queues just like
  // those scrolled out of view.
  std::vector<ShownElements::iterator> leaving;
  for (auto it = shown_.begin(); it != shown_.end(); ++it) leaving.push_back(it);
  retire(leaving);
}

std::shared_ptr<CollectionViewItem> CollectionView::itemAtIndexPath(const IndexPath& path) const {
  // Finds only items shown at present; a valid path outside the prepared rect answers null.
  auto found = shown_.find({CollectionElementCategory::Item, std::string(), path});
  return found == shown_.end() ? nullptr : found->second.item;
}

std::vector<std::shared_ptr<CollectionViewItem>> CollectionView::visibleItems() const {
  std::vector<std::shared_ptr<CollectionViewItem>> items;
  for (const auto& [key, element] : shown_) {
    if (element.item) items.push_back(element.item);
  }
  return items;
}

IndexPathSet CollectionView::indexPathsForVisibleItems() const {
  IndexPathSet paths;
  for (const auto& [key, element] : shown_) {
    if (element.item) paths.insert(std::get<2>(key));
  }
  return paths;
}

std::optional<IndexPath> CollectionView::indexPathForItem(const CollectionViewItem& item) const {
  for (const auto& [key, element] : shown_) {
    // Compared by address, so an item queued for reuse, or one of another collection view, has no
    // index path.
    if (element.item.get() == &item) return std::get<2>(key);
  }
  return std::nullopt;
}

std::shared_ptr<View> CollectionView::supplementaryViewForElementKind(const std::string& kind,
                                                                      const IndexPath& path) const {
  // Gap views are stored under their own category and are not found here.
  auto found = shown_.find({CollectionElementCategory::SupplementaryView, kind, path});
  return found == shown_.end() ? nullptr : found->second.view;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
  if (!layout_) return std::nullopt;
  layoutIfNeeded();
  std::optional<IndexPath> hit;
  int hitZ = 0;
  // The layout is asked about a rect, so the point is widened to one by one. For a point at y 19.5
  // the probe reaches 20.5 and may bring in a row starting at 20, which pointInRect then rejects.
  const Rect probe = makeRect(point.x, point.y, 1, 1);
  for (const auto& attributes : layout_->layoutAttributesForElementsInRect(probe)) {
    if (!attributes || attributes->isHidden() ||
        attributes->representedElementCategory() != CollectionElementCategory::Item ||
        !pointInRect(point, attributes->frame())) {
      continue;
    }
    // The highest z index wins; among equals the first one the layout listed stays.
    if (!hit || attributes->zIndex() > hitZ) {
      hit = attributes->indexPath();
      hitZ = attributes->zIndex();
    }
  }
  return hit;
}

void CollectionView::setSelectionIndexPaths(IndexPathSet paths) {
  // Observers of "selectionIndexPaths" hear of each change, clicks included.
  KeyValueChangeScope scope(*this, "selectionIndexPaths");
  selection_ = std::move(paths);
  // Only shown items are told. The others get their state from selection_ in makeElementView when
  // they appear.
  for (auto& [key, element] : shown_) {
    if (element.item) element.item->setSelected(selection_.contains(std::get<2>(key)));
  }
}

// --- Events ---

Point CollectionView::locationOfEvent(const UIEvent& event) const {
  // The null view stands for the window's base coordinates, in which the event gives its location.
  return convertPointFromView(event.locationInWindow(), nullptr);
}

void CollectionView::mouseDown(const UIEvent& event) {
  auto path = indexPathForItemAtPoint(locationOfEvent(event));
  if (selectable_) {
    if (path) {
      setSelectionIndexPaths({*path});
    } else if (allowsEmptySelection_) {
      setSelectionIndexPaths({});
    }
  }
  // Tracking comes after the selection change, so the pressed item is already selected while the
  // gesture is followed. A view that is not selectable can still start a drag.
  if (path) CollectionViewDraggingSession::trackMouseDown(*this, event);
}

void CollectionView::keyDown(const UIEvent& event) {
  if (event.characters() == "\r" || event.characters() == "\n") {
    // The event belongs to the caller, so the pointer is held only during insertNewline, which
    // uses it to pass an unhandled Return on to View.
    currentKeyEvent_ = &event;
    insertNewline();
    currentKeyEvent_ = nullptr;
    return;
  }
  View::keyDown(event);
}

void CollectionView::insertNewline() {
  // Called without a key event in progress, this does nothing.
  if (currentKeyEvent_) View::keyDown(*currentKeyEvent_);
}

void CollectionView::rightMouseDown(const UIEvent& event) {
  auto menu = menuForEvent(event);
  if (!menu) {
    View::rightMouseDown(event);
    return;
  }
  willOpenMenu(menu, event);
  menu->popUpAndTrack();
  didCloseMenu(menu, event);
}

}  // namespace platform
