/*
 * Keeps a toolbar's items in order and works out the sizes they need. Items are made by the
 * delegate from their identifiers, apart from the standard spaces and the separator, which are
 * made here. The default items are asked for once, when the toolbar first gets a window. Changes
 * to the items or the visibility reach the window through changed(), while a new selection only
 * redraws its frame view.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>

#include "platform/ui/ToolbarItemView.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {
// Margin above and below the items, and the height of a row without views.
constexpr double kToolbarMargin = 8;
constexpr double kToolbarItemHeight = 32;
// More labels than a toolbar shows at once.
constexpr std::size_t kMaxDrawnSizes = 64;
}  // namespace

Toolbar::Toolbar(std::string identifier) : identifier_(std::move(identifier)) {}

void Toolbar::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  changed();
}

void Toolbar::insertItemWithItemIdentifier(const std::string& itemIdentifier, std::size_t index) {
  std::shared_ptr<ToolbarItem> item;
  if (itemIdentifier == kToolbarFlexibleSpaceItemIdentifier ||
      itemIdentifier == kToolbarSpaceItemIdentifier ||
      itemIdentifier == kToolbarSeparatorItemIdentifier) {
    // The standard identifiers never reach the delegate, so it need not know them.
    item = std::make_shared<ToolbarItem>(itemIdentifier);
  } else if (auto listener = delegate();
             listener && listener->respondsToToolbarOperation(
                             ToolbarDelegateOperation::ItemForItemIdentifier)) {
    item = listener->toolbarItemForItemIdentifier(*this, itemIdentifier, true);
  }
  // An identifier nobody makes an item for is passed over, and the window is not told of a change.
  if (!item) return;
  // An index past the end appends: with 3 items, index 10 inserts at 3.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), item);
  changed();
}

void Toolbar::removeItemAtIndex(std::size_t index) {
  if (index >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
}

void Toolbar::setSelectedItemIdentifier(std::string identifier) {
  if (identifier == selectedItemIdentifier_) return;
  selectedItemIdentifier_ = std::move(identifier);
  if (auto window = window_.lock()) {
    // The selection changes no sizes, so a redraw is enough and the window need not lay out again.
    if (auto frameView = window->frameView()) frameView->setNeedsDisplay(true);
  }
}

std::vector<std::string> Toolbar::selectableItemIdentifiers() {
  auto listener = delegate();
  if (!listener ||
      !listener->respondsToToolbarOperation(ToolbarDelegateOperation::SelectableItemIdentifiers)) {
    return {};
  }
  return listener->toolbarSelectableItemIdentifiers(*this);
}

double Toolbar::height() const {
  double tallest = kToolbarItemHeight;
  for (const auto& item : items_) {
    if (!item->view()) {
      // An image or label is drawn by a view the window makes for it.
      if (item->image() || !item->label().empty()) {
        tallest = std::max(tallest, drawnSizeOfItem(*item).height);
      }
      continue;
    }
    // A minimum height set on the item counts before the height of its view.
    const double height =
        item->minSize().height > 0 ? item->minSize().height : item->view()->frame().size.height;
    tallest = std::max(tallest, height);
  }
  // The margin is added once above and once below: without a taller item this is 32 + 16 = 48,
  // with one 40 high it is 56.
  return tallest + 2 * kToolbarMargin;
}

Size Toolbar::sizeOfItem(const ToolbarItem& item) const {
  // An item with no view, image or label still takes one inset of width.
  Size size{kInset, 0};
  if (const auto& view = item.view()) {
    size = view->frame().size;
  } else if (item.image() || !item.label().empty()) {
    size = drawnSizeOfItem(item);
  }
  if (item.minSize().width > 0) size.width = std::max(size.width, item.minSize().width);
  // Zero means no limit. The maximum is applied after the minimum and so wins when they conflict:
  // a minimum of 100 with a maximum of 80 gives 80.
  if (item.maxSize().width > 0) size.width = std::min(size.width, item.maxSize().width);
  // Unlike the width, the height is replaced by the minimum, even when the view is taller.
  if (item.minSize().height > 0) size.height = item.minSize().height;
  return size;
}

Size Toolbar::drawnSizeOfItem(const ToolbarItem& item) const {
  // Cached sizes hold for one display mode, so a change of mode drops them. The limit keeps labels
  // that change often from filling the map: once it holds 64, the next lookup starts it afresh.
  if (drawnSizesMode_ != displayMode_ || drawnSizesByLabel_.size() >= kMaxDrawnSizes) {
    drawnSizesByLabel_.clear();
    drawnSizesMode_ = displayMode_;
  }
  auto found = drawnSizesByLabel_.find(item.label());
  if (found == drawnSizesByLabel_.end()) {
    found =
        drawnSizesByLabel_.emplace(item.label(), ToolbarItemView::sizeForItem(item, displayMode_))
            .first;
  }
  return found->second;
}

double Toolbar::minimumWidth() const {
  double width = 2 * kInset;
  for (const auto& item : items_) {
    // A flexible space can shrink to nothing, so it adds no width to the minimum.
    if (!item->isFlexibleSpace()) width += sizeOfItem(*item).width;
  }
  return width;
}

void Toolbar::setWindow(const std::shared_ptr<Window>& window) {
  window_ = window;
  // Populating happens at the first window only; the flag is set even when no defaults follow, so
  // a delegate set later is not asked. The window is stored before this, since each insertion
  // below reports to it.
  if (!window || populated_) return;
  populated_ = true;
  auto listener = delegate();
  // Items put in beforehand take the place of the defaults.
  if (!items_.empty() || !listener ||
      !listener->respondsToToolbarOperation(ToolbarDelegateOperation::DefaultItemIdentifiers)) {
    return;
  }
  for (const auto& identifier : listener->toolbarDefaultItemIdentifiers(*this)) {
    // Inserting at the current size appends, which keeps the delegate's order even when an
    // identifier yields no item.
    insertItemWithItemIdentifier(identifier, items_.size());
  }
}

void Toolbar::changed() {
  // The window is held weakly; without one there is nobody to tell, and the items simply wait for
  // setWindow.
  if (auto window = window_.lock()) window->toolbarDidChange();
}

}  // namespace platform
