// A container that shows one content view at a time and replaces it by an
// animated transition: slides sideways or up and down, covers, reveals, a
// shrink-behind and a fade (kinds 1 to 10; 0 and anything above 10 replace
// at once, and so does the first push into an empty container). While a
// transition runs the container resizes from the old content's size to the
// new one's; afterwards minimum and maximum constraints keep it within the
// sizes given with the push.
//
// Pushes never overlap: each is a block on a serial queue, and the next one
// starts, in a later main-queue turn, only after the previous one reported
// done (after its completion and last phase). A caller follows a transition
// through phases 1 to 7 of its event callback:
//   1 the outgoing view is about to be hidden   2 it is about to be removed
//   3 it has been removed                       4 the incoming view is about to be added
//   5 it has been added                         6 it is about to be shown
//   7 the transition has finished
// Animated order: 1 4 5 6 (animation) 2 3 completion 7; immediate order:
// 1 4 5 2 3 completion 6 7.
//
// Each content view sits in a QNTransitionHelperView; everything is laid out
// by constraints, and the animations move constraint constants through
// their animator proxies in one animation group. Main thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNTransitionHelperView.h"
#include "platform/core/Mutex.h"
#include "platform/graphics/Color.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QN_KIT_EXPORT QNTransitionView : public platform::View {
 public:
  using EventBlock = std::function<void(QNTransitionView& view, unsigned phase)>;
  using Completion = std::function<void()>;
  // A queued block; it calls `done` once its work has finished.
  using QueuedBlock = std::function<void(std::function<void()> done)>;

  // Kinds of transition (the numbers are what callers pass).
  enum Kind : unsigned {
    kImmediate = 0,
    kSlideInFromLeftKeepingShadow = 1,
    kSlideInFromLeft = 2,
    kSlideInFromLeftShrinkingBehind = 3,
    kPop = 4,
    kPush = 5,
    kSlideDown = 6,
    kSlideUp = 7,
    kCoverFromBelow = 8,
    kRevealDownwards = 9,
    kFade = 10,
  };

  // The view with its size constraints; the minimum and maximum ones
  // installed (1 and 65536 until the first push).
  static std::shared_ptr<QNTransitionView> transitionViewWithFrame(platform::Rect frame);
  explicit QNTransitionView(platform::Rect frame);

  // Queues a transition to `view`; `lastQueuedCurrentView` names it at once.
  // A zero maximum (in either dimension) means unbounded; the completion
  // runs before phase 7.
  void pushView(const std::shared_ptr<platform::View>& view, platform::Size minimumSize,
                platform::Size maximumSize, unsigned kind, EventBlock eventBlock,
                Completion completion);
  // The same with the view's current size as minimum and maximum.
  void pushView(const std::shared_ptr<platform::View>& view, unsigned kind, EventBlock eventBlock,
                Completion completion);

  // Work of the caller's own run in turn with the pushes.
  void queueBlock(QueuedBlock block);
  // The transition of pushView, started at once rather than queued: for a
  // queued block that must finish its transition before the next block
  // starts (it calls its done from the completion).
  void performPush(const std::shared_ptr<platform::View>& view, platform::Size minimumSize,
                   platform::Size maximumSize, unsigned kind, EventBlock eventBlock,
                   Completion completion);
  // Drops the queued blocks that have not started (their completions never
  // run); a running transition goes on.
  void flushQueue();

  std::shared_ptr<platform::View> currentView() const { return currentView_.get(); }
  void setCurrentView(std::shared_ptr<platform::View> view) { currentView_.set(std::move(view)); }
  std::shared_ptr<platform::View> lastQueuedCurrentView() const {
    return lastQueuedCurrentView_.get();
  }
  void setLastQueuedCurrentView(std::shared_ptr<platform::View> view) {
    lastQueuedCurrentView_.set(std::move(view));
  }
  const std::shared_ptr<QNTransitionHelperView>& currentHelperView() const {
    return currentHelperView_;
  }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double duration) { animationDuration_ = duration; }
  // None: the container and its wrappers draw nothing of their own.
  std::shared_ptr<const platform::Color> backgroundColor() const { return backgroundColor_.get(); }
  void setBackgroundColor(std::shared_ptr<const platform::Color> color) {
    backgroundColor_.set(std::move(color));
  }
  // Copied into wrappers made afterwards.
  bool mouseDownAllowedToMoveWindow() const { return mouseDownAllowedToMoveWindow_; }
  void setMouseDownAllowedToMoveWindow(bool allowed) { mouseDownAllowedToMoveWindow_ = allowed; }

  const std::shared_ptr<platform::LayoutConstraint>& minWidthConstraint() const {
    return minWidthConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& minHeightConstraint() const {
    return minHeightConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& maxWidthConstraint() const {
    return maxWidthConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& maxHeightConstraint() const {
    return maxHeightConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& fixedWidthConstraint() const {
    return fixedWidthConstraint_;
  }
  const std::shared_ptr<platform::LayoutConstraint>& fixedHeightConstraint() const {
    return fixedHeightConstraint_;
  }

  void drawRect(const platform::Rect& dirtyRect) override;
  bool isOpaque() const override;
  bool mouseDownCanMoveWindow() const override { return mouseDownAllowedToMoveWindow_; }
  void viewDidMoveToSuperview() override { setWantsLayer(true); }

 private:
  friend class QNTransitionHelperView;

  void sharedInit();
  void performNextBlock();
  void transition(const std::shared_ptr<platform::View>& view, platform::Size minimumSize,
                  platform::Size maximumSize, unsigned kind, const EventBlock& eventBlock,
                  Completion completion);
  void replaceImmediately(const std::shared_ptr<platform::View>& view, platform::Size target,
                          platform::Size minimumSize, platform::Size maximumSize,
                          const EventBlock& eventBlock, Completion completion);
  void replaceAnimated(const std::shared_ptr<platform::View>& view, platform::Size start,
                       platform::Size target, platform::Size minimumSize,
                       platform::Size maximumSize, unsigned kind, const EventBlock& eventBlock,
                       Completion completion);
  // The outgoing wrapper and view leave; the incoming ones become current.
  void finishReplacement(const std::shared_ptr<QNTransitionHelperView>& incoming,
                         const std::shared_ptr<platform::View>& view, const EventBlock& eventBlock);
  void setSizeLimits(platform::Size minimumSize, platform::Size maximumSize);
  void installSizeLimits(bool install);

  // Constraints of a wrapper at the start of a move along one axis; the
  // position constraint (its leading or top edge) is handed back.
  void applyStartConstraintsForHorizontalAnimation(
      QNTransitionHelperView& helperView, const std::shared_ptr<platform::View>& inView,
      platform::Size size, std::shared_ptr<platform::LayoutConstraint>* position);
  void applyStartConstraintsForVerticalAnimation(
      QNTransitionHelperView& helperView, const std::shared_ptr<platform::View>& inView,
      platform::Size size, std::shared_ptr<platform::LayoutConstraint>* position);
  void applyFinalConstraints(QNTransitionHelperView& helperView,
                             const std::shared_ptr<platform::View>& inView);
  // A wrapper around `view`, inserted below the current one when asked.
  std::shared_ptr<QNTransitionHelperView> newHelperViewForView(
      const std::shared_ptr<platform::View>& view, platform::Size size,
      std::shared_ptr<platform::LayoutConstraint>* horizontalPosition,
      std::shared_ptr<platform::LayoutConstraint>* verticalPosition, bool belowCurrent);

  QNAtomicProperty<std::shared_ptr<platform::View>> currentView_;
  QNAtomicProperty<std::shared_ptr<platform::View>> lastQueuedCurrentView_;
  std::shared_ptr<QNTransitionHelperView> currentHelperView_;
  std::shared_ptr<platform::LayoutConstraint> fixedWidthConstraint_, fixedHeightConstraint_;
  std::shared_ptr<platform::LayoutConstraint> minWidthConstraint_, minHeightConstraint_;
  std::shared_ptr<platform::LayoutConstraint> maxWidthConstraint_, maxHeightConstraint_;
  double animationDuration_ = 0.3;
  QNAtomicProperty<std::shared_ptr<const platform::Color>> backgroundColor_;
  bool mouseDownAllowedToMoveWindow_ = false;

  // A queued block runs with the lock held, so it may queue more.
  platform::RecursiveMutex queueLock_;
  std::deque<QueuedBlock> blockQueue_ PLATFORM_GUARDED_BY(queueLock_);
  bool blockQueueBusy_ PLATFORM_GUARDED_BY(queueLock_) = false;
};
