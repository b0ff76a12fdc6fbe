// Popovers: a content view controller's view shown in a small borderless
// window next to a rect of a view, on the side of the preferred edge.
//
// A transient popover closes by itself on a mouse press outside its window
// (the press still reaches its own window) and on Escape; the other
// behaviours close only when told. Closing orders the window out and then
// tells the delegate (popoverDidClose), after the popover's own state is
// settled, so the delegate may drop the popover.
//
// An animating popover fades its window in when it appears and out when it
// closes, over an animation group on the clock (the popover's state and its
// delegate change at once; only the window lingers while it fades). Ours
// does not animate unless told.
//
// While shown the popover is kept alive by the list of shown popovers, so a
// caller may show one and forget it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ViewController.h"

namespace platform {

class View;
class Window;
class Popover;

enum class PopoverBehavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };

// Edges of a rect, numbered as the platform numbers them: the popover
// stands beyond that edge, in the view's own coordinates.
enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// A popover's listener; its operation is optional.
enum class PopoverDelegateOperation { DidClose };

class PopoverDelegate {
 public:
  virtual ~PopoverDelegate() = default;
  virtual bool respondsToPopoverOperation(PopoverDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  virtual void popoverDidClose(Popover& popover) { (void)popover; }
};

class Popover : public Object {
 public:
  // The gap the popover keeps from the rect, where its arrow would be.
  static constexpr double kArrowHeight = 13;

  Popover() = default;
  ~Popover() override;

  PopoverBehavior behavior() const { return behavior_; }
  void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }
  const std::shared_ptr<ViewController>& contentViewController() const {
    return contentViewController_;
  }
  void setContentViewController(std::shared_ptr<ViewController> controller) {
    contentViewController_ = std::move(controller);
  }
  // Not retained.
  std::shared_ptr<PopoverDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PopoverDelegate>& delegate) { delegate_ = delegate; }

  bool animates() const { return animates_; }
  void setAnimates(bool animates) { animates_ = animates; }

  bool isShown() const { return shown_; }
  // The window that shows the content while shown; null otherwise.
  const std::shared_ptr<Window>& popoverWindow() const { return window_; }

  // Shows the content next to `rect` (in `view`'s coordinates; the view's
  // bounds when empty) beyond `edge`, centred along it, and makes the
  // popover's window key. Nothing happens without a content view or a view
  // in a window. Shown again, the popover moves.
  void showRelativeToRect(Rect rect, const std::shared_ptr<View>& view, RectEdge edge);
  // The content view's size; while shown the window follows it, standing
  // where the last show placed it.
  Size contentSize() const;
  void setContentSize(Size size);
  // Orders the window out and tells the delegate; nothing when not shown.
  void close();
  void performClose() { close(); }

  // Test-only.

  // Forgets the shown popovers (between tests).
  static void resetForTesting();

 private:
  void startMonitoring();
  void stopMonitoring();

  PopoverBehavior behavior_ = PopoverBehavior::ApplicationDefined;
  std::shared_ptr<ViewController> contentViewController_;
  std::weak_ptr<PopoverDelegate> delegate_;
  std::shared_ptr<Window> window_;
  // Where the last show placed the popover.
  std::weak_ptr<View> anchorView_;
  Rect anchorRect_;
  RectEdge anchorEdge_ = RectEdge::MaxY;
  bool shown_ = false;
  bool animates_ = false;
  std::uint64_t monitor_ = 0;
};

}  // namespace platform
