// The sidebar's mouse handling, selection, opening and closing by clicks,
// toggles, tool tips and accessibility elements. Presses, releases and
// clicks are entries of the change queue, so they hit-test the layout of
// the last applied change and their effects are applied as changes.
#include "QNKit/sidebar/QNSideBarGroup.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/UIEvent.h"

namespace {

using platform::Rect;

}  // namespace

void QNSideBarView::mouseDown(const platform::UIEvent& event) { _handleMouseEvent(event); }
void QNSideBarView::mouseDragged(const platform::UIEvent& event) { _handleMouseEvent(event); }
void QNSideBarView::mouseUp(const platform::UIEvent& event) { _handleMouseEvent(event); }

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

void QNSideBarView::_handleUserInputEventWithPosition(platform::Point point, bool pressed) {
  // The first item shown after the last change whose hit rect holds the point.
  auto hit = [this, point](
                 const std::function<void(const QNSideBarItemEnumInfo&, const ItemPtr&)>& found) {
    enumerateItemsWithChanges(nullptr, [&](const QNSideBarItemEnumInfo& info, platform::Layer&,
                                           const ItemPtr& item, bool& stop) {
      if (!info.presentAfter || !platform::pointInRect(point, info.hitRect)) return;
      found(info, item);
      stop = true;
    });
  };
  if (pressed) {
    queueChanges(ChangeBlock([this, hit]() -> QNSideBarChangesPtr {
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

void QNSideBarView::eventItemClicked(const ItemPtr& item, const platform::Rect& itemFrame,
                                     platform::Point mousePosition) {
  queueChanges(ChangeBlock([this, item, itemFrame, mousePosition]() -> QNSideBarChangesPtr {
    QNSideBarChangesPtr changes;
    const std::uint64_t selectionsBefore = selectionCount_;
    if (item->type() == QNSideBarItemTypeNormal ||
        item->type() == QNSideBarItemTypeSelectableGroup) {
      bool selectedIntoItem = false;
      changes = _toggleItemDict(item, true, &selectedIntoItem);
      if (selectedIntoItem) return changes;
    }
    if (item->isSelectable()) {
      // Once per click: the opening rules may have selected the item already.
      const bool selectedByOpening = selectionCount_ != selectionsBefore && selectedItem_ == item;
      if (!selectedByOpening) eventSelectItem(item);
      return changes;
    }
    if (!item->isClickable()) return changes;
    if (item->type() == QNSideBarItemTypeToggle) setToggleState(!item->toggleState(), item, true);
    if (auto d = delegate()) d->sideBarClickOnItem(*this, item, itemFrame, mousePosition);
    return changes;
  }));
}

QNSideBarChangesPtr QNSideBarView::_toggleItemDict(const ItemPtr& item, bool updateSelection,
                                                   bool* selectedIntoItem) {
  auto changes = QNSideBarChanges::make();
  Items open, close;
  bool movedIntoItem = false;
  auto answer = [&] {
    if (selectedIntoItem) *selectedIntoItem = movedIntoItem;
    changes->openItems = std::move(open);
    changes->closeItems = std::move(close);
    return changes;
  };
  if (revealMode_ == QNSideBarRevealModeToggle) {
    (item->expanded() ? close : open).push_back(item);
  } else if (revealMode_ == QNSideBarRevealModeExclusive) {
    if (item->expanded()) {
      if (updateSelection) return answer();
      close.push_back(item);
    } else {
      open.push_back(item);
      if (auto siblings = childrenOfItem(item->parentItem())) {
        for (const auto& sibling : *siblings) {
          if (sibling != item && sibling->expanded()) close.push_back(sibling);
        }
      }
    }
  }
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

void QNSideBarView::eventSelectItem(const ItemPtr& item) {
  const QNThemeUIState state = sideBarViewUIState();
  const ItemPtr previous = selectedItem_;
  const double scale = sideBarBackingScaleFactor();
  platform::KeyValueObserving::willChangeValueForKey(*this, "accessibilityChildren");
  selectedItem_ = item;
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

void QNSideBarView::setToggleState(bool state, const ItemPtr& item, bool animated) {
  if (!item || item->type() != QNSideBarItemTypeToggle) return;
  item->setToggleState(state);
  refreshLayerContentOfItem(item, animated);
}

void QNSideBarView::refreshLayerContentOfItem(const ItemPtr& item, bool) {
  if (item)
    item->prepareLayerContentsForState(sideBarViewUIState(), this, sideBarBackingScaleFactor());
}

// The state of one description pass over a walk.
struct QNSideBarView::DescriptionPass {
  bool whole = false;
  std::uint64_t previous = 0;    // the completion the lists hold
  std::uint64_t completion = 0;  // this one
  double height = 0;
  bool turned = false;    // a new height turns every frame again
  std::size_t index = 0;  // the next slot of the lists
  std::size_t met = 0;    // entries of the previous description met again
  bool holds = true;
};

namespace {

// Numbered across sidebars, so that an item's record from another one
// never passes for this one's (main thread only, as the views).
std::uint64_t nextCompletionNumber() {
  static std::uint64_t last = 0;
  return ++last;
}

}  // namespace

bool QNSideBarView::describeShownItems(AppliedChange& change, bool whole) {
  DescriptionPass pass;
  pass.whole = whole;
  pass.previous = describedCompletion_;
  pass.completion = nextCompletionNumber();
  pass.height = bounds().size.height;
  pass.turned = pass.height != accessibilityHeight_;
  const std::size_t described = accessibilityChildren_.size();
  if (whole) {
    removeAllToolTips();
    accessibilityChildren_.clear();
    accessibilityRects_.clear();
  }
  walkChange(change, [&](const QNSideBarItemEnumInfo& info, platform::Layer& root,
                         const ItemPtr& item, bool&) {
    if (info.change == QNSideBarItemChangeNone || info.change == QNSideBarItemChangeInserted) {
      rebuildToolTipAndAccessibility(info, item, pass);
      return;
    }
    if (item->backgroundLayer()->superlayer() == &root) {
      item->backgroundLayer()->setPositionSettler(nullptr);
      item->backgroundLayer()->removeFromSuperlayer();
    }
    auto& record = item->sideBarDescription();
    if (record.completion == pass.completion) {
      pass.holds = false;  // also shown in this walk
    } else if (pass.previous != 0 && record.completion == pass.previous) {
      if (!whole) removeToolTip(record.toolTipTag);
      record = {};
      ++pass.met;
    }
  });
  accessibilityChildren_.resize(pass.index);
  accessibilityRects_.resize(pass.index);
  accessibilityHeight_ = pass.height;
  describedCompletion_ = pass.completion;
  describedEdits_ = QNSideBarItem::editCount();
  return whole || (pass.holds && pass.met == described);
}

void QNSideBarView::rebuildToolTipAndAccessibility(const QNSideBarItemEnumInfo& info,
                                                   const ItemPtr& item, DescriptionPass& pass) {
  auto& record = item->sideBarDescription();
  const Rect& rect = info.rectAfter;
  if (record.completion == pass.completion) pass.holds = false;  // shown twice
  // Listed in the description the lists hold: its tip is there to move.
  const bool listed = !pass.whole && pass.previous != 0 && record.completion == pass.previous;
  const std::size_t index = pass.index++;
  if (listed && record.rect == rect && index < accessibilityChildren_.size() &&
      accessibilityChildren_[index].get() == record.element &&
      item->accessibilityObject().get() == record.element) {
    // Where the last description left it, in the same slot: the tip stands,
    // and the element's frame unless a new height turns it.
    ++pass.met;
    item->accessibilityObject()->setAccessibilitySelected(item == selectedItem_);
    if (pass.turned) setUprightAccessibilityFrame(index, pass.height);
    record.completion = pass.completion;
    return;
  }
  if (!listed) {
    record.toolTipTag = item->title().empty() ? 0 : addToolTipRect(rect, item->title());
  } else {
    ++pass.met;
    if (record.toolTipTag != 0 && record.rect != rect &&
        !setToolTipRect(record.toolTipTag, rect, item->title())) {
      pass.holds = false;
    }
  }
  if (!item->accessibilityObject())
    item->setAccessibilityObject(platform::AccessibilityElement::make());
  const auto& element = item->accessibilityObject();
  // Titles and types stand while no item was edited: an element described
  // last time keeps its parent, role and label.
  if (!listed || record.element != element.get()) {
    if (element->accessibilityParent().get() != this)
      element->setAccessibilityParent(shared_from_this());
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
  }
  element->setAccessibilitySelected(item == selectedItem_);
  if (index == accessibilityChildren_.size()) {
    accessibilityChildren_.push_back(element);
    accessibilityRects_.push_back(rect);
    setUprightAccessibilityFrame(index, pass.height);
  } else if (pass.turned || accessibilityChildren_[index] != element ||
             accessibilityRects_[index] != rect) {
    // The same element in the same slot at the same rect shows the same frame.
    accessibilityChildren_[index] = element;
    accessibilityRects_[index] = rect;
    setUprightAccessibilityFrame(index, pass.height);
  }
  record = {pass.completion, rect, record.toolTipTag, element.get()};
}

void QNSideBarView::setUprightAccessibilityFrame(std::size_t index, double height) {
  const Rect& r = accessibilityRects_[index];
  // The view's flipped coordinates turned upright.
  accessibilityChildren_[index]->setAccessibilityFrameInParentSpace(platform::makeRect(
      r.origin.x, height - r.origin.y - r.size.height, r.size.width, r.size.height));
}
