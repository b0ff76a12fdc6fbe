// The sidebar's mouse handling, selection, opening and closing by clicks,
// toggles, tool tips and accessibility elements. Presses, releases and
// clicks are entries of the change queue, so they hit-test the layout of
// the last applied change and their effects are applied as changes.
#include <algorithm>

#include "QNKit/sidebar/QNSideBarGroup.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "QNKit/sidebar/QNSideBarViewPhases.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/UIEvent.h"

namespace {

using platform::Rect;

}  // namespace

void QNSideBarView::mouseDown(const platform::UIEvent& event) { _handleMouseEvent(event); }
void QNSideBarView::mouseDragged(const platform::UIEvent& event) { _handleMouseEvent(event); }
void QNSideBarView::mouseUp(const platform::UIEvent& event) { _handleMouseEvent(event); }

// Turns the window location into the view's own coordinates and reduces the event to pressed or
// released. A drag is handled like a new press at the new point, so the highlight follows the
// mouse from item to item while the button is down.
void QNSideBarView::_handleMouseEvent(const platform::UIEvent& event) {
  const platform::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  switch (event.type()) {
    case platform::kUIEventTypeLeftMouseDown:
    case platform::kUIEventTypeLeftMouseDragged:
      _handleUserInputEventWithPosition(point, true);
      break;
    case platform::kUIEventTypeLeftMouseUp:
      _handleUserInputEventWithPosition(point, false);
      break;
    default:
      break;
  }
}

// A press merely moves the highlight; the click belongs to the release. Both branches capture
// their values by copy, so the queued block does not depend on this call's locals still existing
// when it runs.
void QNSideBarView::_handleUserInputEventWithPosition(platform::Point point, bool pressed) {
  // The first item shown after the last change whose hit rect holds the point.
  auto hit = [this, point](
                 const std::function<void(const QNSideBarItemEnumInfo&, const ItemPtr&)>& found) {
    enumerateItemsWithChanges(nullptr, [&](const QNSideBarItemEnumInfo& info, platform::Layer&,
                                           const ItemPtr& item, bool& stop) {
      // The first shown item under the point ends the search even if it cannot be clicked, so it
      // hides any later item whose hit rect overlaps its own.
      if (!info.presentAfter || !platform::pointInRect(point, info.hitRect)) return;
      found(info, item);
      stop = true;
    });
  };
  if (pressed) {
    queueChanges(ChangeBlock([this, hit]() -> QNSideBarChangesPtr {
      // Stays null when the point is over no item or over one that cannot be clicked;
      // setHighlightedItem then just clears the old highlight.
      ItemPtr item;
      hit([&](const QNSideBarItemEnumInfo&, const ItemPtr& found) {
        if (found->isClickable()) item = found;
      });
      setHighlightedItem(item);
      return nullptr;
    }));
    return;
  }
  queueChanges(ChangeBlock([this, hit, point]() -> QNSideBarChangesPtr {
    // Remains true when the release misses all items, or lands on one that cannot be clicked or
    // cannot be selected. In those cases no selection follows to redraw the item, so the highlight
    // has to be removed here.
    bool clearHighlight = true;
    hit([&](const QNSideBarItemEnumInfo& info, const ItemPtr& found) {
      if (!found->isClickable()) return;
      eventItemClicked(found, info.rectBefore, point);
      if (found->isSelectable()) clearHighlight = false;
    });
    if (clearHighlight) {
      setHighlightedItem(nullptr);
    } else {
      // The selection that follows redraws it.
      highlightedItem_ = nullptr;
    }
    return nullptr;
  }));
}

// Redraws the old item before the new one, so passing the item that is already highlighted leaves
// it highlighted. The old item goes back to the pressed look if it is the selected item, otherwise
// to the view's plain state. Null removes the highlight.
void QNSideBarView::setHighlightedItem(const ItemPtr& item) {
  const QNThemeUIState state = sideBarViewUIState();
  const double scale = sideBarBackingScaleFactor();
  if (highlightedItem_) {
    highlightedItem_->prepareLayerContentsForState(
        highlightedItem_ == selectedItem_ ? state | QNThemeUIStatePressed : state, this, scale);
  }
  if (item) item->prepareLayerContentsForState(state | QNThemeUIStateSelected, this, scale);
  highlightedItem_ = item;
}

// Works through a click in a fixed order: first opening or closing, then selection, and last the
// toggle flip and the delegate's click call. The returned changes hold what to open and close, and
// are null for item types that do neither.
void QNSideBarView::eventItemClicked(const ItemPtr& item, const platform::Rect& itemFrame,
                                     platform::Point mousePosition) {
  queueChanges(ChangeBlock([this, item, itemFrame, mousePosition]() -> QNSideBarChangesPtr {
    QNSideBarChangesPtr changes;
    // Comparing selectedItem_ alone would not do: the item may have been selected before the
    // click, and then the click still has to report a selection. The counter tells whether
    // _toggleItemDict selected something during this very click.
    const std::uint64_t selectionsBefore = selectionCount_;
    if (item->type() == QNSideBarItemTypeNormal ||
        item->type() == QNSideBarItemTypeSelectableGroup) {
      bool selectedIntoItem = false;
      changes = _toggleItemDict(item, true, &selectedIntoItem);
      // A child has taken the selection, and selecting the clicked item now would take it away
      // again.
      if (selectedIntoItem) return changes;
    }
    if (item->isSelectable()) {
      // Once per click: the opening rules may have selected the item already.
      const bool selectedByOpening = selectionCount_ != selectionsBefore && selectedItem_ == item;
      if (!selectedByOpening) eventSelectItem(item);
      return changes;
    }
    if (!item->isClickable()) return changes;
    // Flipped before the delegate is called, so the delegate reads the new toggle state from the
    // item.
    if (item->type() == QNSideBarItemTypeToggle) setToggleState(!item->toggleState(), item, true);
    if (auto d = delegate()) d->sideBarClickOnItem(*this, item, itemFrame, mousePosition);
    return changes;
  }));
}

// Works out which items to open and close without changing their expanded state; that is left to
// whoever applies the returned changes. Selecting, however, happens at once, inside this call. In
// a reveal mode other than the two handled here both lists stay empty.
QNSideBarChangesPtr QNSideBarView::_toggleItemDict(const ItemPtr& item, bool updateSelection,
                                                   bool* selectedIntoItem) {
  auto changes = QNSideBarChanges::make();
  Items open, close;
  bool movedIntoItem = false;
  // Moves the lists out, so it can be used once and must come last, after the lists and
  // movedIntoItem are final.
  auto answer = [&] {
    if (selectedIntoItem) *selectedIntoItem = movedIntoItem;
    changes->openItems = std::move(open);
    changes->closeItems = std::move(close);
    return changes;
  };
  if (revealMode_ == QNSideBarRevealModeToggle) {
    (item->expanded() ? close : open).push_back(item);
  } else if (revealMode_ == QNSideBarRevealModeExclusive) {
    // With updateSelection set, as for a click, an open item stays open: both lists are empty and
    // no child is selected, so eventItemClicked goes on to select the item itself if it can be.
    if (item->expanded()) {
      if (updateSelection) return answer();
      close.push_back(item);
    } else {
      open.push_back(item);
      // Opening one item closes its open siblings. With siblings A (open), B and C (both closed),
      // opening B gives open = {B} and close = {A}; C is in neither list.
      if (auto siblings = childrenOfItem(item->parentItem())) {
        for (const auto& sibling : *siblings) {
          if (sibling != item && sibling->expanded()) close.push_back(sibling);
        }
      }
    }
  }
  // expanded() still gives the state before the change, so this holds only for an item about to
  // open. Toggle mode moves the selection just when there is none yet; exclusive mode moves it on
  // each such opening.
  const bool selects = updateSelection && item->type() != QNSideBarItemTypeSelectableGroup &&
                       (revealMode_ == QNSideBarRevealModeExclusive ||
                        (revealMode_ == QNSideBarRevealModeToggle && !selectedItem_)) &&
                       !item->expanded();
  if (selects) {
    ItemPtr child;
    if (auto children = childrenOfItem(item)) {
      for (const auto& candidate : *children) {
        if (candidate->isSelectable()) {
          child = candidate;
          break;
        }
      }
    }
    if (child) {
      eventSelectItem(child);
      movedIntoItem = true;
    } else if (item->isSelectable()) {
      // A group whose children are all unselectable is never the selection.
      eventSelectItem(item);
    }
  }
  return answer();
}

// The will and did notifications must stay paired, so nothing may return between them.
// selectedItem_ is set before the redraw and before the delegate and group are told, so they find
// the new selection in place. A null item clears the selection.
void QNSideBarView::eventSelectItem(const ItemPtr& item) {
  const QNThemeUIState state = sideBarViewUIState();
  const ItemPtr previous = selectedItem_;
  const double scale = sideBarBackingScaleFactor();
  platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
  selectedItem_ = item;
  // A non-zero highlight style leaves the redraw to an applied change. Otherwise the two items are
  // redrawn directly, the previous one first, so that selecting the same item again ends with its
  // selected look.
  if (highlightStyle_ != 0) {
    applyChangesDict(QNSideBarChanges::withEntry("_withAnimation", "_doIt"));
  } else {
    if (previous) previous->prepareLayerContentsForState(state, this, scale);
    if (item) item->prepareLayerContentsForState(state | QNThemeUIStatePressed, this, scale);
  }
  if (previous && previous->accessibilityObject()) {
    previous->accessibilityObject()->setAccessibilitySelected(false);
  }
  if (item && item->accessibilityObject())
    item->accessibilityObject()->setAccessibilitySelected(true);
  // Goes up even when the same item is selected again; eventItemClicked relies on that to avoid
  // selecting twice for one click.
  ++selectionCount_;
  if (auto d = delegate()) d->sideBarItemSelected(*this, item);
  if (auto g = group()) g->view(*this, item);
  platform::KeyValueObserving::didChangeValueForKey(*this, "accessibilityChildren");
}

void QNSideBarView::expandItem(const ItemPtr& item, bool updateSelection) {
  if (!item || item->expanded()) return;
  queueChanges(ChangeBlock(
      [this, item, updateSelection] { return _toggleItemDict(item, updateSelection, nullptr); }));
}

void QNSideBarView::collapseItem(const ItemPtr& item, bool updateSelection) {
  if (!item || !item->expanded()) return;
  queueChanges(ChangeBlock(
      [this, item, updateSelection] { return _toggleItemDict(item, updateSelection, nullptr); }));
}

// Changes the item's state and its drawing, without a delegate call. The click is reported by
// eventItemClicked, so setting a toggle from code does not look like a click.
void QNSideBarView::setToggleState(bool state, const ItemPtr& item, bool animated) {
  if (!item || item->type() != QNSideBarItemTypeToggle) return;
  item->setToggleState(state);
  refreshLayerContentOfItem(item, animated);
}

void QNSideBarView::refreshLayerContentOfItem(const ItemPtr& item, bool) {
  if (item)
    item->prepareLayerContentsForState(sideBarViewUIState(), this, sideBarBackingScaleFactor());
}

// Appends to accessibilityChildren_ without looking for duplicates, so a full rebuild has to start
// from an empty list. The item keeps its element between rebuilds, and parent, role and title
// label are set only where they differ.
void QNSideBarView::rebuildToolTipAndAccessibility(const QNSideBarItemEnumInfo& info,
                                                   const ItemPtr& item) {
  const Rect& rect = info.rectAfter;
  if (!item->title().empty()) addToolTipRect(rect, item->title());
  if (!item->accessibilityObject())
    item->setAccessibilityObject(platform::AccessibilityElement::make());
  const auto& element = item->accessibilityObject();
  if (element->accessibilityParent().get() != this)
    element->setAccessibilityParent(shared_from_this());
  // The type is tested before selectability: a normal item is a disclosure triangle even if it can
  // also be selected.
  const std::string_view role = item->type() == QNSideBarItemTypeNormal
                                    ? platform::kAccessibilityDisclosureTriangleRole
                                : item->isSelectable() ? platform::kAccessibilityRadioButtonRole
                                                       : platform::kAccessibilityButtonRole;
  if (element->accessibilityRole() != role) element->setAccessibilityRole(role);
  if (!item->title().empty()) {
    if (element->accessibilityLabel() != item->title())
      element->setAccessibilityLabel(item->title());
  } else {
    auto bundle = platform::Bundle::mainBundle();
    element->setAccessibilityLabel(bundle ? bundle->localizedStringForKey("Item", "", "") : "");
  }
  element->setAccessibilitySelected(item == selectedItem_);
  // Item rects count down from the top, accessibility frames up from the bottom. In a view 400
  // high, a row at y 50 with height 30 gets y 400 - 50 - 30 = 320.
  element->setAccessibilityFrameInParentSpace(uprightInView(rect, accessibilityHeight_));
  accessibilityChildren_.push_back(element);
}

void QNSideBarView::turnAccessibilityFrames(double height) {
  // Upright frames hang from the top: a new height moves each by the difference.
  const double by = height - accessibilityHeight_;
  accessibilityHeight_ = height;
  if (by == 0) return;
  for (const auto& element : accessibilityChildren_) {
    element->setAccessibilityFrameInParentSpace(
        platform::offsetRect(element->accessibilityFrameInParentSpace(), 0, by));
  }
}
