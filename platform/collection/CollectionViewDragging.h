// Drag sessions in a collection view. A delegate that adopts
// CollectionViewDraggingDelegate takes part: it says whether the pressed
// items can be dragged and writes them onto the drag's pasteboard, then
// validates and accepts drops and hears when the session ends.
//
// A session starts when a left press on an item is followed by a drag past
// kCollectionViewDragThreshold. Every drag after that proposes a drop place
// from the pointer against the item frames (the upper quarter of a row:
// before it; the lower quarter: before the next; the middle: on it) and asks
// the delegate to validate it; the release drops where the last validation
// answered an operation, Escape cancels. The session's own collection view,
// registered for a type on the pasteboard, is the only drop target: a drag
// never leaves this process, and there is no drag image. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/collection/CollectionViewDataSource.h"
#include "platform/collection/IndexPath.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/UIEvent.h"

namespace platform {

class CollectionView;

// Where a drop lands relative to the proposed index path.
enum class CollectionViewDropOperation { On = 0, Before = 1 };

// The pointer travels this far (points, either axis) from the press before
// a press becomes a drag.
inline constexpr double kCollectionViewDragThreshold = 3;

class CollectionViewDraggingDelegate : public virtual CollectionViewDelegate {
 public:
  virtual bool collectionViewCanDragItemsAtIndexPaths(CollectionView& view,
                                                      const IndexPathSet& paths,
                                                      const UIEvent& event) {
    return false;
  }
  // True when the items were written and the drag may go on.
  virtual bool collectionViewWriteItemsAtIndexPaths(CollectionView& view, const IndexPathSet& paths,
                                                    Pasteboard& pasteboard) {
    return false;
  }
  // May move the proposal; kDragOperationNone refuses a drop there.
  virtual DragOperation collectionViewValidateDrop(CollectionView& view, const DraggingInfo& info,
                                                   IndexPath& proposedIndexPath,
                                                   CollectionViewDropOperation& dropOperation) {
    return kDragOperationNone;
  }
  virtual bool collectionViewAcceptDrop(CollectionView& view, const DraggingInfo& info,
                                        const IndexPath& indexPath,
                                        CollectionViewDropOperation dropOperation) {
    return false;
  }
  // The operation performed, kDragOperationNone for a refused or cancelled
  // drop; the point is the pointer's, in the window's base coordinates.
  virtual void collectionViewDraggingSessionEnded(CollectionView& view, Point windowPoint,
                                                  DragOperation operation) {}
};

// One drag from a collection view, from the press to the end of the gesture.
class CollectionViewDraggingSession {
 public:
  // Follows the gesture `mouseDown` began on `view` until it becomes a drag
  // or ends. True when a session ran and took the gesture's release; when
  // none did, a release it saw is put back at the front of the queue, so the
  // press stays a click.
  static bool trackMouseDown(CollectionView& view, const UIEvent& mouseDown);

 private:
  struct Target {
    IndexPath indexPath;
    CollectionViewDropOperation dropOperation = CollectionViewDropOperation::Before;
    DragOperation operation = kDragOperationNone;
  };

  CollectionViewDraggingSession(std::shared_ptr<CollectionView> view,
                                std::shared_ptr<CollectionViewDraggingDelegate> delegate);

  // Asks the delegate for the pressed items and has them written; false
  // when it declines.
  bool begin(const UIEvent& mouseDown);
  // Runs the session until the release or Escape.
  void run();
  // Proposes and validates a drop at the event's place.
  void update(const UIEvent& event);
  std::optional<Target> proposalAt(Point pointInView);
  void drop(const UIEvent& release);
  void cancel();
  void end(Point windowPoint, DragOperation operation);

  std::shared_ptr<CollectionView> view_;
  std::shared_ptr<CollectionViewDraggingDelegate> delegate_;
  DraggingInfo info_;
  std::optional<Target> target_;
  Point lastPoint_;  // in the window's base coordinates
};

}  // namespace platform
