/*
 * Turns a mouse press on a collection view into a drag of its items, run as a nested event loop
 * until release or Escape. trackMouseDown waits to see whether the press becomes a drag, begin
 * settles which items travel and has the delegate write them to the pasteboard, and run feeds
 * pointer moves to update. The state between events is target_, the last drop the delegate
 * approved, which drop offers for acceptance. Drop and cancel both report through end.
 */
#include "platform/collection/CollectionViewDragging.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/collection/CollectionView.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Application.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

constexpr UIEventMask kGestureMask = uiEventMaskFromType(kUIEventTypeLeftMouseDragged) |
                                     uiEventMaskFromType(kUIEventTypeLeftMouseUp);

// Each axis is tested alone and strictly: a move of exactly the threshold on both axes is still a
// click.
bool pastThreshold(Point from, Point to) {
  return std::abs(to.x - from.x) > kCollectionViewDragThreshold ||
         std::abs(to.y - from.y) > kCollectionViewDragThreshold;
}

// A session sees the gesture whichever window the pointer is over; only
// events of the view's own window can be placed in it.
std::optional<Point> pointInView(const CollectionView& view, const UIEvent& event) {
  auto window = view.window();
  if (!window || event.windowNumber() != window->windowNumber()) return std::nullopt;
  return view.convertPointFromView(event.locationInWindow(), nullptr);
}

}  // namespace

// Answers true once a session has run, and false when the press stays a click or no drag can
// start. It takes events from the window itself, so it does not return until the matter is
// settled.
bool CollectionViewDraggingSession::trackMouseDown(CollectionView& view, const UIEvent& mouseDown) {
  auto delegate = std::dynamic_pointer_cast<CollectionViewDraggingDelegate>(view.delegate());
  auto window = view.window();
  if (!delegate || !window) return false;
  const Point pressed = mouseDown.locationInWindow();
  while (auto next = window->nextEventMatchingMask(kGestureMask)) {
    if (next->type() == kUIEventTypeLeftMouseUp) {
      // Still a click: the release goes the usual way.
      Application::sharedApplication()->postEvent(*next, true);
      return false;
    }
    if (!pastThreshold(pressed, next->locationInWindow())) continue;
    // The session shares ownership of the view and the delegate, so both survive whatever the
    // delegate does while the loop runs. The view must itself be owned by a shared_ptr for
    // shared_from_this to work.
    CollectionViewDraggingSession session(
        std::static_pointer_cast<CollectionView>(view.shared_from_this()), std::move(delegate));
    // Uses the original press, not the current event: by now the pointer may already be over a
    // neighbouring item.
    if (!session.begin(mouseDown)) return false;
    // The event that crossed the threshold is already off the queue, so it is handled here as the
    // first move.
    session.update(*next);
    session.run();
    return true;
  }
  return false;
}

CollectionViewDraggingSession::CollectionViewDraggingSession(
    std::shared_ptr<CollectionView> view, std::shared_ptr<CollectionViewDraggingDelegate> delegate)
    : view_(std::move(view)), delegate_(std::move(delegate)) {
  info_.draggingPasteboard = std::make_shared<Pasteboard>();
  info_.draggingSource = view_;
}

bool CollectionViewDraggingSession::begin(const UIEvent& mouseDown) {
  auto pressed = pointInView(*view_, mouseDown);
  auto item = pressed ? view_->indexPathForItemAtPoint(*pressed) : std::nullopt;
  if (!item) return false;
  // A press on a selected item drags the whole selection.
  IndexPathSet paths = view_->selectionIndexPaths();
  // With 0-1 and 0-2 selected, a press on 0-2 drags both, while a press on 0-5 drags 0-5 alone and
  // leaves the selection as it was.
  if (!paths.contains(*item)) paths = {*item};
  // The delegate writes to the pasteboard only after it has allowed the drag; a refusal at either
  // step means no session.
  return delegate_->collectionViewCanDragItemsAtIndexPaths(*view_, paths, mouseDown) &&
         delegate_->collectionViewWriteItemsAtIndexPaths(*view_, paths, *info_.draggingPasteboard);
}

void CollectionViewDraggingSession::run() {
  // Key presses are let in so that Escape can cancel. Other keys are taken and ignored while the
  // drag lasts.
  const UIEventMask mask = kGestureMask | uiEventMaskFromType(kUIEventTypeKeyDown);
  auto window = view_->window();
  while (window) {
    auto next = window->nextEventMatchingMask(mask);
    if (!next) return;  // the gesture never ends: nothing more can arrive
    if (next->type() == kUIEventTypeLeftMouseDragged) {
      update(*next);
    } else if (next->type() == kUIEventTypeLeftMouseUp) {
      drop(*next);
      return;
    } else if (isEscapeKeyEvent(*next)) {
      cancel();
      return;
    }
  }
}

void CollectionViewDraggingSession::update(const UIEvent& event) {
  // Cleared first, so leaving the view or a refused proposal cannot leave an earlier target behind
  // for drop to use.
  target_.reset();
  lastPoint_ = event.locationInWindow();
  auto at = pointInView(*view_, event);
  auto proposal = at ? proposalAt(*at) : std::nullopt;
  if (!proposal) return;
  proposal->operation = delegate_->collectionViewValidateDrop(*view_, info_, proposal->indexPath,
                                                              proposal->dropOperation);
  if (proposal->operation != kDragOperationNone) target_ = proposal;
}

std::optional<CollectionViewDraggingSession::Target> CollectionViewDraggingSession::proposalAt(
    Point point) {
  if (!pointInRect(point, view_->visibleRect())) return std::nullopt;
  // The view takes drops only of the types it registered for.
  const auto& types = info_.draggingPasteboard->types();
  // One registered type is enough; an empty pasteboard matches none and gets no proposal.
  if (std::none_of(types.begin(), types.end(), [&](const std::string& type) {
        return view_->isRegisteredForDraggedType(type);
      }))
    return std::nullopt;
  auto item = view_->indexPathForItemAtPoint(point);
  auto layout = view_->collectionViewLayout();
  auto attributes = item && layout ? layout->layoutAttributesForItemAtIndexPath(*item) : nullptr;
  if (!attributes) return std::nullopt;
  const Rect frame = attributes->frame();
  // The top and bottom quarters mean between items, the middle half means onto the item. For item
  // 3 with a frame from y 100 to 140, a point above 110 gives before 3, from 130 on before 4, and
  // anything between gives on 3. Below the last item of a section, the index is one past its end.
  const double quarter = frame.size.height / 4;
  if (point.y < minY(frame) + quarter) return Target{*item, CollectionViewDropOperation::Before};
  if (point.y >= maxY(frame) - quarter) {
    return Target{IndexPath::forItem(item->item + 1, item->section),
                  CollectionViewDropOperation::Before};
  }
  return Target{*item, CollectionViewDropOperation::On};
}

void CollectionViewDraggingSession::drop(const UIEvent& release) {
  // The release is the last place the pointer proposes.
  update(release);
  DragOperation performed = kDragOperationNone;
  // The delegate is asked to accept only when the release left an approved target; without one, or
  // if it declines, the drag ends with no operation.
  if (target_ && delegate_->collectionViewAcceptDrop(*view_, info_, target_->indexPath,
                                                     target_->dropOperation))
    performed = target_->operation;
  end(release.locationInWindow(), performed);
}

// The delegate hears of the end at once, at the last known pointer position; only then are the
// remaining drags and the release swallowed.
void CollectionViewDraggingSession::cancel() {
  end(lastPoint_, kDragOperationNone);
  auto window = view_->window();
  // The rest of the gesture belongs to the cancelled drag, not to a click.
  while (window) {
    auto next = window->nextEventMatchingMask(kGestureMask);
    if (!next || next->type() == kUIEventTypeLeftMouseUp) return;
  }
}

void CollectionViewDraggingSession::end(Point windowPoint, DragOperation operation) {
  delegate_->collectionViewDraggingSessionEnded(*view_, windowPoint, operation);
}

}  // namespace platform
