// The sidebar's mouse handling, selection, opening and closing by clicks,
// toggles, tool tips and accessibility elements. Presses, releases and
// clicks are entries of the change queue, so they hit-test the layout of
// the last applied change and their effects are applied as changes.
#include <algorithm>
#include <iterator>
#include <numeric>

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
  std::uint64_t number = 0;   // this pass
  std::uint64_t listing = 0;  // the description its rows are listed in
  std::size_t met = 0;        // rows listed before and met again
  bool holds = true;
  // The entries of the rows the walk shows, in walk order.
  std::vector<std::shared_ptr<platform::AccessibilityElement>> entries;
};

namespace {

// Numbered across sidebars, so that an item's record from another one
// never passes for this one's (main thread only, as the views).
std::uint64_t nextDescriptionNumber() {
  static std::uint64_t last = 0;
  return ++last;
}

// A rect in the view's flipped coordinates turned upright.
Rect upright(const Rect& r, double height) {
  return platform::makeRect(r.origin.x, height - r.origin.y - r.size.height, r.size.width,
                            r.size.height);
}

}  // namespace

bool QNSideBarView::listsDescription(const QNSideBarItem::SideBarDescription& record) const {
  return record.listing != 0 && record.listing == describedCompletion_;
}

bool QNSideBarView::describeShownItems(AppliedChange& change, bool whole) {
  // The frames and tips written here are settled ones.
  const PlacingLayers placing(*this);
  DescriptionPass pass;
  pass.whole = whole;
  pass.number = nextDescriptionNumber();
  pass.listing = whole ? pass.number : describedCompletion_;
  if (whole) {
    // Every row anew, at its place now: nothing is left owing.
    settleAllRows();
    removeAllToolTips();
    accessibilityHeight_ = bounds().size.height;
  }
  walkChange(
      change,
      [&](const QNSideBarItemEnumInfo& info, platform::Layer& root, const ItemPtr& item, bool&) {
        auto& record = item->sideBarDescription();
        if (record.pass == pass.number) {
          pass.holds = false;  // shown twice
          return;
        }
        if (!whole && listsDescription(record)) ++pass.met;
        if (info.change == QNSideBarItemChangeNone || info.change == QNSideBarItemChangeInserted) {
          rebuildToolTipAndAccessibility(info, item, pass);
          return;
        }
        if (item->backgroundLayer()->superlayer() == &root) {
          item->backgroundLayer()->setPositionSettler(nullptr);
          item->backgroundLayer()->removeFromSuperlayer();
        }
        if (!whole && listsDescription(record)) removeToolTip(record.toolTipTag);
        if (const auto& element = item->accessibilityObject()) element->setFrameSettler(nullptr);
        record = {};
        record.pass = pass.number;
      },
      whole);
  if (whole) {
    accessibilityChildren_ = std::move(pass.entries);
    describedCompletion_ = pass.number;
    describedEdits_ = QNSideBarItem::editCount();
    return true;
  }
  // Only the walked region's entries change: the rows ahead of it keep
  // their slots, those behind move by what it gained or lost, and the rows
  // between a move's two places (passed by as a run) move as a block
  // between the walked parts.
  const QNSideBarPassedRoots passed = change.passed;
  const std::size_t total = accessibilityChildren_.size();
  // Slots: [0, ahead) ahead, [middle, middle + inMiddle) the middle run,
  // [total - behind, total) behind.
  std::size_t ahead = 0, middle = total, inMiddle = 0, behind = 0;
  if (passed.passesBy()) {
    const std::size_t count = change.shownRoots ? change.shownRoots->size() : 0;
    const bool hasMiddle = passed.middleBegin < passed.middleEnd;
    const std::size_t middleBegin = hasMiddle ? passed.middleBegin : count - passed.trailing;
    const std::size_t middleEnd = hasMiddle ? passed.middleEnd : middleBegin;
    if (describedRows_.size() != count || passed.leading + passed.trailing > count ||
        middleBegin < passed.leading || middleEnd > count - passed.trailing) {
      return false;
    }
    auto rowsOf = [this](std::size_t from, std::size_t to) {
      const auto begin = describedRows_.begin();
      return std::accumulate(begin + static_cast<std::ptrdiff_t>(from),
                             begin + static_cast<std::ptrdiff_t>(to), std::size_t{0});
    };
    ahead = rowsOf(0, passed.leading);
    middle = ahead + rowsOf(passed.leading, middleBegin);
    inMiddle = rowsOf(middleBegin, middleEnd);
    const std::size_t walkedBehind = rowsOf(middleEnd, count - passed.trailing);
    behind = rowsOf(count - passed.trailing, count);
    if (middle + inMiddle + walkedBehind + behind != total) return false;
  }
  // Every row listed in the walked parts was met: none went without leaving.
  if (!pass.holds || middle + inMiddle + behind > total ||
      pass.met != total - ahead - inMiddle - behind) {
    return false;
  }
  // The entries the walk made ahead of the middle run: those of the rows
  // shown among the visits it handed on before it.
  std::size_t entriesAhead = pass.entries.size();
  if (inMiddle > 0) {
    const std::size_t visited = std::min(passed.rowsAheadOfMiddle, change.visits.size());
    entriesAhead = static_cast<std::size_t>(std::count_if(
        change.visits.begin(), change.visits.begin() + static_cast<std::ptrdiff_t>(visited),
        [](const auto& visit) {
          return visit.second.change == QNSideBarItemChangeNone ||
                 visit.second.change == QNSideBarItemChangeInserted;
        }));
  }
  const auto entries = pass.entries.begin();
  const auto split = entries + static_cast<std::ptrdiff_t>(entriesAhead);
  // The later part first: the slots of the earlier one stay where they are.
  replaceEntries(middle + inMiddle, total - behind - middle - inMiddle, split, pass.entries.end());
  replaceEntries(ahead, middle - ahead, entries, split);
  describedEdits_ = QNSideBarItem::editCount();
  return true;
}

void QNSideBarView::replaceEntries(
    std::size_t at, std::size_t count,
    std::vector<std::shared_ptr<platform::AccessibilityElement>>::iterator from,
    std::vector<std::shared_ptr<platform::AccessibilityElement>>::iterator to) {
  auto& children = accessibilityChildren_;
  const auto first = children.begin() + static_cast<std::ptrdiff_t>(at);
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  const auto given = static_cast<std::size_t>(to - from);
  const auto common = std::min(count, given);
  std::move(from, from + static_cast<std::ptrdiff_t>(common), first);
  if (given > common) {
    children.insert(last, std::make_move_iterator(from + static_cast<std::ptrdiff_t>(common)),
                    std::make_move_iterator(to));
  } else {
    children.erase(first + static_cast<std::ptrdiff_t>(common), last);
  }
}

void QNSideBarView::rebuildToolTipAndAccessibility(const QNSideBarItemEnumInfo& info,
                                                   const ItemPtr& item, DescriptionPass& pass) {
  auto& record = item->sideBarDescription();
  const Rect& rect = info.rectAfter;
  // Listed in the description the lists hold: its tip is there to move.
  const bool listed = !pass.whole && listsDescription(record);
  const auto& current = item->accessibilityObject();
  if (listed && record.rect == rect && current && current.get() == record.element) {
    // Where the last description left it: the tip and the frame stand.
    current->setAccessibilitySelected(item == selectedItem_);
    record.pass = pass.number;
    pass.entries.push_back(current);
    return;
  }
  if (!listed) {
    record.toolTipTag = item->title().empty() ? 0 : addToolTipRect(rect, item->title());
  } else if (record.toolTipTag != 0 && record.rect != rect &&
             !setToolTipRect(record.toolTipTag, rect, item->title())) {
    pass.holds = false;  // removed from outside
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
    element->setFrameSettler(
        {shared_from_this(), static_cast<platform::AccessibilityFrameSettler*>(this)});
  }
  element->setAccessibilitySelected(item == selectedItem_);
  element->setAccessibilityFrameInParentSpace(upright(rect, accessibilityHeight_));
  record = {pass.listing, pass.number, rect, record.toolTipTag, element.get()};
  pass.entries.push_back(element);
}

void QNSideBarView::shiftDescription(QNSideBarItem& item, double shift) {
  auto& record = item.sideBarDescription();
  if (!listsDescription(record)) return;
  const bool vertical = orientation_ == QNSideBarOrientationVertical;
  record.rect = shiftedAlongBar(record.rect, shift, vertical);
  // A tip removed from outside stays removed.
  if (record.toolTipTag != 0) setToolTipRect(record.toolTipTag, record.rect, item.title());
  const auto& element = item.accessibilityObject();
  if (element && element.get() == record.element)
    element->setAccessibilityFrameInParentSpace(upright(record.rect, accessibilityHeight_));
}

void QNSideBarView::turnAccessibilityFrames(double height) {
  // Upright frames hang from the top: a new height moves each by the
  // difference, owed or not.
  const double by = height - accessibilityHeight_;
  accessibilityHeight_ = height;
  if (by == 0) return;
  for (const auto& element : accessibilityChildren_) {
    element->setAccessibilityFrameInParentSpace(
        platform::offsetRect(element->accessibilityFrameInParentSpace(), 0, by));
  }
}

void QNSideBarView::settleAccessibilityFrame(platform::AccessibilityElement&) {
  if (placingLayers_ != 0) return;
  settleAllRows();
  // The frames are turned for a new height when read, not at every change of it.
  const PlacingLayers placing(*this);
  turnAccessibilityFrames(bounds().size.height);
}

void QNSideBarView::settleToolTipRects() {
  if (placingLayers_ == 0) settleAllRows();
}
