/*
 * Builds one item per content object from the prototype and lays the items' views out in a grid
 * worked out afresh from the view's width and the size limits. New content, a new prototype and a
 * change of the bound controller's objects go through setContent, which remakes the items; new
 * size limits and layout passes only move the views. Clicks and the controller's selection go
 * through setSelectionIndexes, which updates the items first and the controller last.
 */
#include "platform/collection/PrototypeCollectionView.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/UIEvent.h"

namespace platform {

namespace {

// Tells the controller's two keys apart from other registrations.
const int kPrototypeControllerContext = 0;

}  // namespace

std::shared_ptr<PrototypeCollectionViewItem> PrototypeCollectionViewItem::newItemFromPrototype() {
  auto item = std::make_shared<PrototypeCollectionViewItem>();
  const Rect frame = isViewLoaded() ? view()->frame() : Rect{};
  item->setView(std::make_shared<View>(frame));
  return item;
}

PrototypeCollectionView::PrototypeCollectionView(Rect frame) : View(frame) {}

// The controller can outlive the view, so its two registrations must go before the view does.
PrototypeCollectionView::~PrototypeCollectionView() { unbind(); }

void PrototypeCollectionView::setItemPrototype(
    std::shared_ptr<PrototypeCollectionViewItem> prototype) {
  prototype_ = std::move(prototype);
  // Remakes the items from the same objects: the by-value parameter takes them out of content_ and
  // setContent moves them back in.
  setContent(std::move(content_));
}

void PrototypeCollectionView::setContent(std::vector<std::shared_ptr<Object>> content) {
  // Callers may still hold old items, so their raw back pointers are cleared before the items are
  // let go.
  for (const auto& item : items_) {
    item->collectionView_ = nullptr;
    if (item->isViewLoaded()) item->view()->removeFromSuperview();
  }
  items_.clear();
  content_ = std::move(content);
  if (prototype_) {
    items_.reserve(content_.size());
    for (std::size_t i = 0; i < content_.size(); ++i) {
      auto item = prototype_->newItemFromPrototype();
      if (!item) continue;
      item->collectionView_ = this;
      item->setItemRepresentedObject(content_[i]);
      item->setSelected(selection_.containsIndex(i));
      if (const auto& view = item->view()) addSubview(view);
      items_.push_back(std::move(item));
    }
  }
  // With 3 items left, a selection of {1, 4} becomes {1}; without a prototype there are no items
  // and it becomes empty. The controller is not told from here.
  selection_ = indexesBelow(selection_, items_.size());
  placeItemViews();
}

std::shared_ptr<PrototypeCollectionViewItem> PrototypeCollectionView::itemAtIndex(
    std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

void PrototypeCollectionView::setSelectionIndexes(const IndexSet& indexes) {
  IndexSet kept = indexesBelow(indexes, items_.size());
  // Ends the round trip with the controller: its notification about a selection this view has just
  // passed on arrives with the same indexes and stops here. For that, selection_ must be set
  // before the controller is called.
  if (kept == selection_) return;
  selection_ = std::move(kept);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->isSelected() != selection_.containsIndex(i)) {
      items_[i]->setSelected(selection_.containsIndex(i));
    }
  }
  if (auto controller = controller_.lock()) controller->setSelectionIndexes(selection_);
}

void PrototypeCollectionView::setMinItemSize(Size size) {
  minItemSize_ = size;
  placeItemViews();
}

void PrototypeCollectionView::setMaxItemSize(Size size) {
  maxItemSize_ = size;
  placeItemViews();
}

// Columns of at least the smallest width fill the view's width; a tile is
// as wide as its share, up to the largest width, and as high as the
// smallest height (the prototype's view's height when none is set).
PrototypeCollectionView::Grid PrototypeCollectionView::grid() const {
  const double width = bounds().size.width;
  std::size_t columns = 1;
  if (minItemSize_.width > 0 && width > minItemSize_.width) {
    // With a width of 350 and a smallest width of 100 this gives 3 columns, and tiles of 350 / 3,
    // rounded down to 116. A largest width of 110 would narrow the tiles to 110 but leave the 3
    // columns.
    columns = static_cast<std::size_t>(std::floor(width / minItemSize_.width));
  }
  double tileWidth = columns > 0 ? width / double(columns) : width;
  if (maxItemSize_.width > 0) tileWidth = std::min(tileWidth, maxItemSize_.width);
  // Applied last, so the smallest width wins over a smaller largest width, and over a view
  // narrower than one tile.
  tileWidth = std::max(tileWidth, minItemSize_.width);
  double tileHeight = minItemSize_.height;
  if (tileHeight <= 0 && prototype_ && prototype_->isViewLoaded()) {
    tileHeight = prototype_->view()->frame().size.height;
  }
  return {columns, {std::floor(tileWidth), tileHeight}};
}

Rect PrototypeCollectionView::frameForItemAtIndex(std::size_t index) const {
  const Grid g = grid();
  // grid() gives at least one column, so the division is defined. With 3 columns, index 7 lands in
  // column 1, row 2; tiles of 116 by 80 put it at (116, 160).
  const double column = double(index % g.columns), row = double(index / g.columns);
  return {{column * g.tile.width, row * g.tile.height}, g.tile};
}

std::optional<std::size_t> PrototypeCollectionView::indexAtPoint(Point point) const {
  // Tests the computed tiles, not the item views, so an item whose view is not loaded can be hit
  // too. Points right of the last column or below the last item find nothing.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (pointInRect(point, frameForItemAtIndex(i))) return i;
  }
  return std::nullopt;
}

void PrototypeCollectionView::placeItemViews() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->isViewLoaded()) items_[i]->view()->setFrame(frameForItemAtIndex(i));
  }
  setNeedsDisplay(true);
}

void PrototypeCollectionView::layout() {
  // The column count depends on the width, so the tiles are placed again on each layout pass.
  View::layout();
  placeItemViews();
}

void PrototypeCollectionView::mouseDown(const UIEvent& event) {
  if (!selectable_) return;
  // The event's location is in window coordinates, while indexAtPoint expects the view's own.
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (auto index = indexAtPoint(point)) setSelectionIndexes(IndexSet{*index});
}

// --- The array controller -------------------------------------------------------------

void PrototypeCollectionView::bindToArrayController(
    const std::shared_ptr<ArrayController>& controller) {
  // Drops the earlier registrations first, so that binding twice to one controller does not
  // observe it twice.
  unbind();
  if (!controller) return;
  controller_ = controller;
  // Needs a view already owned by a shared_ptr; shared_from_this throws otherwise, so binding
  // cannot be done in the constructor.
  auto self = std::static_pointer_cast<PrototypeCollectionView>(
      std::static_pointer_cast<View>(shared_from_this()));
  KeyValueObserving::addObserver(controller, self, kArrangedObjectsKey, 0,
                                 &kPrototypeControllerContext);
  KeyValueObserving::addObserver(controller, self, kSelectionIndexesKey, 0,
                                 &kPrototypeControllerContext);
  // Content comes before selection, because setSelectionIndexes drops indexes that have no item
  // yet.
  setContent(controller->arrangedObjects());
  setSelectionIndexes(controller->selectionIndexes());
}

void PrototypeCollectionView::unbind() {
  if (auto controller = controller_.lock()) {
    KeyValueObserving::removeObserver(*controller, this, kArrangedObjectsKey,
                                      &kPrototypeControllerContext);
    KeyValueObserving::removeObserver(*controller, this, kSelectionIndexesKey,
                                      &kPrototypeControllerContext);
  }
  controller_.reset();
}

void PrototypeCollectionView::observeValueForKeyPath(const std::string& keyPath,
                                                     const std::shared_ptr<Object>&,
                                                     const KeyValueChange& change,
                                                     const void* context) {
  auto controller = controller_.lock();
  // The context is compared by address, so notifications registered with another context are
  // passed over. Prior notifications are skipped too, as the new values are read from the
  // controller itself, not from the change.
  if (context != &kPrototypeControllerContext || change.notificationIsPrior || !controller) return;
  if (keyPath == kArrangedObjectsKey) {
    setContent(controller->arrangedObjects());
  } else if (keyPath == kSelectionIndexesKey) {
    setSelectionIndexes(controller->selectionIndexes());
  }
}

}  // namespace platform
