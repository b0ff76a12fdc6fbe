/*
 * Shows one content view at a time and swaps it for another, at once or animated. pushView puts
 * each change in a locked queue that runs them one after the other, while performPush bypasses it.
 * A transition computes the target size, wraps the incoming view, moves the wrappers through their
 * position constraints, then makes the new pair current and sets the new size limits. The event
 * block receives 1, 4, 5, 2, 3, 6, 7 for an immediate change and 1, 4, 5, 6, 2, 3, 7 for an
 * animated one.
 */
#include "QNKit/controls/QNTransitionView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/Window.h"

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutConstraints;
using platform::LayoutRelation;
using platform::Size;

namespace {

// No upper bound: what a maximum of 0 x 0 stands for.
constexpr double kTransitionUnboundedSize = 65536;

std::shared_ptr<LayoutConstraint> transitionSizeConstraint(
    const std::shared_ptr<platform::View>& view, LayoutAttribute attribute, LayoutRelation relation,
    double constant, const char* identifier) {
  auto constraint = LayoutConstraint::constraintWithItem(
      view, attribute, relation, nullptr, LayoutAttribute::NotAnAttribute, 1, constant);
  constraint->setIdentifier(identifier);
  return constraint;
}

// The item's edge or size equal to the other item's plus a constant (or to
// the constant alone without another item).
std::shared_ptr<LayoutConstraint> transitionEqualConstraint(
    const std::shared_ptr<platform::View>& first, LayoutAttribute attribute,
    const std::shared_ptr<platform::View>& second, double constant) {
  return LayoutConstraint::constraintWithItem(first, attribute, LayoutRelation::Equal, second,
                                              second ? attribute : LayoutAttribute::NotAnAttribute,
                                              1, constant);
}

LayoutConstraints transitionFormats(std::initializer_list<const char*> formats, const char* name,
                                    const std::shared_ptr<platform::View>& view) {
  // The name used inside the formats must equal the name passed in, as it is the one key they are
  // resolved against. The results are gathered in one list so that they can be recorded and
  // removed as a group.
  LayoutConstraints all;
  for (const char* format : formats) {
    auto some = LayoutConstraint::constraintsWithVisualFormat(format, {}, {{name, view}});
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// The target size in one dimension: raised to a minimum that is set, then
// lowered to a maximum that is set, so the maximum wins a conflict.
double transitionTargetLength(double length, double minimum, double maximum) {
  // A length of 500 with minimum 600 and maximum 550 is first raised to 600, then lowered to 550.
  // A limit of 0 counts as not set.
  if (minimum != 0 && minimum > length) length = minimum;
  if (maximum != 0 && maximum < length) length = maximum;
  return length;
}

std::shared_ptr<platform::MediaTimingFunction> transitionTimingFunction(unsigned kind) {
  using platform::MediaTimingFunction;
  if (kind == QNTransitionView::kCoverFromBelow) {
    return MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseOut);
  }
  if (kind == QNTransitionView::kRevealDownwards) {
    return MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseIn);
  }
  // These control points give a curve that is slow at both ends and steep in the middle.
  return MediaTimingFunction::functionWithControlPoints(1.0, 0.0, 0.0, 1.0);
}

}  // namespace

std::shared_ptr<QNTransitionView> QNTransitionView::transitionViewWithFrame(platform::Rect frame) {
  auto view = std::make_shared<QNTransitionView>(frame);
  // The set-up calls shared_from_this, which works only once a shared pointer owns the view, so it
  // cannot run in the constructor.
  view->sharedInit();
  return view;
}

QNTransitionView::QNTransitionView(platform::Rect frame) : View(frame) {}

void QNTransitionView::sharedInit() {
  auto self = std::static_pointer_cast<QNTransitionView>(shared_from_this());
  animationDuration_ = 0.3;
  // The fixed pair is only created here. It is added for the length of an animation, after its
  // constants have been set to the start size, so the 32 does not take effect.
  fixedWidthConstraint_ = transitionSizeConstraint(
      self, LayoutAttribute::Width, LayoutRelation::Equal, 32, "fixedWithConstraint");
  fixedHeightConstraint_ = transitionSizeConstraint(
      self, LayoutAttribute::Height, LayoutRelation::Equal, 32, "fixedHeightConstraint");
  minWidthConstraint_ = transitionSizeConstraint(
      self, LayoutAttribute::Width, LayoutRelation::GreaterThanOrEqual, 1, "minWidthConstraint");
  minHeightConstraint_ = transitionSizeConstraint(
      self, LayoutAttribute::Height, LayoutRelation::GreaterThanOrEqual, 1, "minHeightConstraint");
  maxWidthConstraint_ =
      transitionSizeConstraint(self, LayoutAttribute::Width, LayoutRelation::LessThanOrEqual,
                               kTransitionUnboundedSize, "maxWidthConstraint");
  maxHeightConstraint_ =
      transitionSizeConstraint(self, LayoutAttribute::Height, LayoutRelation::LessThanOrEqual,
                               kTransitionUnboundedSize, "maxHeightConstraint");
  setBackgroundColor(platform::Color::windowBackgroundColor());
  // Passing a copy keeps the argument steady while removal changes the view's own list.
  removeConstraints(LayoutConstraints(constraints()));
  installSizeLimits(true);
}

void QNTransitionView::installSizeLimits(bool install) {
  LayoutConstraints limits = {minWidthConstraint_, minHeightConstraint_, maxWidthConstraint_,
                              maxHeightConstraint_};
  if (install) {
    addConstraints(limits);
  } else {
    removeConstraints(limits);
  }
}

void QNTransitionView::setSizeLimits(Size minimumSize, Size maximumSize) {
  // The limits come off while their constants change, so that a new maximum is not in force
  // together with an old, larger minimum.
  installSizeLimits(false);
  maxWidthConstraint_->setConstant(maximumSize.width);
  maxHeightConstraint_->setConstant(maximumSize.height);
  // Both limits are required: a minimum above the maximum could not be met
  // with it, so the maximum wins here too, as it does for the target size.
  minWidthConstraint_->setConstant(std::min(minimumSize.width, maximumSize.width));
  minHeightConstraint_->setConstant(std::min(minimumSize.height, maximumSize.height));
  installSizeLimits(true);
}

// --- The queue ---------------------------------------------------------------

void QNTransitionView::pushView(const std::shared_ptr<platform::View>& view, Size minimumSize,
                                Size maximumSize, unsigned kind, EventBlock eventBlock,
                                Completion completion) {
  // Recorded when the push is made rather than when it runs, so it names the last view asked for
  // even while earlier transitions are pending.
  setLastQueuedCurrentView(view);
  // The queue is a member of this view, so a strong reference in a queued block would be a cycle
  // that keeps the view alive.
  std::weak_ptr<QNTransitionView> weak =
      std::static_pointer_cast<QNTransitionView>(shared_from_this());
  queueBlock([weak, view, minimumSize, maximumSize, kind, eventBlock = std::move(eventBlock),
              completion = std::move(completion)](std::function<void()> done) {
    auto self = weak.lock();
    if (!self) return;
    self->transition(view, minimumSize, maximumSize, kind, eventBlock,
                     [completion, done = std::move(done)] {
                       // The caller's completion runs first, then done frees the queue. If done
                       // were not reached, the queue would stay busy and later pushes would not
                       // start.
                       if (completion) completion();
                       done();
                     });
  });
}

void QNTransitionView::performPush(const std::shared_ptr<platform::View>& view, Size minimumSize,
                                   Size maximumSize, unsigned kind, EventBlock eventBlock,
                                   Completion completion) {
  // Starts at once, neither waiting for queued pushes nor marking the queue busy, so callers have
  // to keep it apart from running transitions themselves.
  setLastQueuedCurrentView(view);
  transition(view, minimumSize, maximumSize, kind, eventBlock, std::move(completion));
}

void QNTransitionView::pushView(const std::shared_ptr<platform::View>& view, unsigned kind,
                                EventBlock eventBlock, Completion completion) {
  // The view's present size serves as both minimum and maximum, so a 300 x 200 view brings the
  // transition view to 300 x 200. Without a view both are zero, which sets no bound and keeps the
  // present size.
  Size size = view ? view->bounds().size : Size{};
  pushView(view, size, size, kind, std::move(eventBlock), std::move(completion));
}

void QNTransitionView::queueBlock(QueuedBlock block) {
  if (!block) return;
  // The lock must be recursive: performNextBlock takes it again, and a block runs while it is held
  // and may itself queue another push.
  platform::RecursiveMutexLock lock(queueLock_);
  blockQueue_.push_back(std::move(block));
  performNextBlock();
}

void QNTransitionView::flushQueue() {
  platform::RecursiveMutexLock lock(queueLock_);
  // Drops the waiting blocks without calling their completions. A transition already running is
  // not touched and still frees the queue when it ends.
  blockQueue_.clear();
}

void QNTransitionView::performNextBlock() {
  platform::RecursiveMutexLock lock(queueLock_);
  if (blockQueueBusy_ || blockQueue_.empty()) return;
  // Set before the block runs, so that a push made from inside it waits its turn instead of
  // starting on top of it.
  blockQueueBusy_ = true;
  // Moved out and popped before the call, so a block that flushes or extends the queue does not
  // disturb the function being executed.
  QueuedBlock block = std::move(blockQueue_.front());
  blockQueue_.pop_front();
  std::weak_ptr<QNTransitionView> weak =
      std::static_pointer_cast<QNTransitionView>(shared_from_this());
  // The next block starts in a later main-queue turn, even after a block
  // that finished at once.
  block([weak] {
    platform::DispatchQueue::main()->async([weak] {
      auto self = weak.lock();
      if (!self) return;
      platform::RecursiveMutexLock lock(self->queueLock_);
      // Clearing the flag and picking the next block under one lock keeps a push from another
      // thread from slipping in between.
      self->blockQueueBusy_ = false;
      self->performNextBlock();
    });
  });
}

// --- One transition ----------------------------------------------------------

void QNTransitionView::transition(const std::shared_ptr<platform::View>& view, Size minimumSize,
                                  Size maximumSize, unsigned kind, const EventBlock& eventBlock,
                                  Completion completion) {
  // Pushing the view already shown reports completion but sends no events and leaves the size
  // limits as they were. Pushing no view while none is shown ends here too.
  if (view == currentView()) {
    if (completion) completion();
    return;
  }
  // With nothing to move out there is nothing to animate against, so a first view appears at once.
  if (!currentView()) kind = kImmediate;
  // Settles pending layout first, because the bounds read next are the basis of both the start and
  // the target size.
  layoutSubtreeIfNeeded();
  Size bounds = this->bounds().size;
  // Worked out while a maximum of 0 still means none. Bounds of 400 x 300 with minimum 500 x 0 and
  // maximum 0 x 250 give a target of 500 x 250; after that the maximum becomes 65536 x 250 for the
  // constraints.
  Size target{transitionTargetLength(bounds.width, minimumSize.width, maximumSize.width),
              transitionTargetLength(bounds.height, minimumSize.height, maximumSize.height)};
  // A zero maximum is no bound, for the limits too (one zero dimension as
  // well as both).
  if (maximumSize.width == 0) maximumSize.width = kTransitionUnboundedSize;
  if (maximumSize.height == 0) maximumSize.height = kTransitionUnboundedSize;
  Size start = currentView() ? bounds : target;
  if (!layer()) setWantsLayer(true);
  // Clipping hides the wrappers while they wait or slide outside the bounds.
  layer()->setMasksToBounds(true);
  // The test relies on the animated kinds being numbered in one run between these two; a value
  // outside it changes the view at once.
  if (kind >= kSlideInFromLeftKeepingShadow && kind <= kFade) {
    replaceAnimated(view, start, target, minimumSize, maximumSize, kind, eventBlock,
                    std::move(completion));
  } else {
    replaceImmediately(view, target, minimumSize, maximumSize, eventBlock, std::move(completion));
  }
}

void QNTransitionView::finishReplacement(const std::shared_ptr<QNTransitionHelperView>& incoming,
                                         const std::shared_ptr<platform::View>& view,
                                         const EventBlock& eventBlock) {
  if (eventBlock) eventBlock(*this, 2);
  // Events 2 and 3 enclose the removal, and during both currentView still names the outgoing view.
  if (currentHelperView_) currentHelperView_->removeFromSuperview();
  // The content view is also taken out of its old wrapper, so it is free to be pushed again later.
  if (auto outgoing = currentView()) outgoing->removeFromSuperview();
  if (eventBlock) eventBlock(*this, 3);
  // The shadow is for the movement only; a wrapper at rest goes without.
  if (incoming) incoming->setShadow(nullptr);
  currentHelperView_ = incoming;
  setCurrentView(view);
}

void QNTransitionView::replaceImmediately(const std::shared_ptr<platform::View>& view, Size target,
                                          Size minimumSize, Size maximumSize,
                                          const EventBlock& eventBlock, Completion completion) {
  if (eventBlock) eventBlock(*this, 1);
  if (eventBlock) eventBlock(*this, 4);
  // A push of no view only takes the current one away.
  auto helper = newHelperViewForView(view, target, nullptr, nullptr, false);
  // The new wrapper starts out with constants for its size. Tying it and its content to the edges
  // instead lets them follow later resizes.
  if (helper) applyFinalConstraints(*helper, view);
  if (eventBlock) eventBlock(*this, 5);
  finishReplacement(helper, view, eventBlock);
  setSizeLimits(minimumSize, maximumSize);
  // The completion runs before the window is laid out and before events 6 and 7.
  if (completion) completion();
  if (auto window = this->window()) window->layoutIfNeeded();
  if (eventBlock) eventBlock(*this, 6);
  if (eventBlock) eventBlock(*this, 7);
}

void QNTransitionView::replaceAnimated(const std::shared_ptr<platform::View>& view, Size start,
                                       Size target, Size minimumSize, Size maximumSize,
                                       unsigned kind, const EventBlock& eventBlock,
                                       Completion completion) {
  // Relies on the sideways kinds being numbered up to kPush. The others, the fade included, are
  // held by a top constraint instead of a left one.
  const bool horizontal = kind <= kPush;
  if (eventBlock) eventBlock(*this, 1);
  if (eventBlock) eventBlock(*this, 4);

  auto outgoing = currentHelperView_;
  std::shared_ptr<LayoutConstraint> outgoingPosition;
  // Exchanges the outgoing wrapper's edge-to-edge constraints for constants at the start size, so
  // that its content is not squeezed while the transition view resizes and one constraint can move
  // it.
  if (outgoing) {
    if (horizontal) {
      applyStartConstraintsForHorizontalAnimation(*outgoing, currentView(), start,
                                                  &outgoingPosition);
    } else {
      applyStartConstraintsForVerticalAnimation(*outgoing, currentView(), start, &outgoingPosition);
    }
    if (outgoingPosition) outgoingPosition->setConstant(0);
  }

  // A focus inside the outgoing wrapper would be left in a removed view.
  if (auto window = this->window(); window && outgoing) {
    // Following the responder chain upwards also finds a focus that sits in a deeply nested
    // subview of the wrapper.
    for (auto responder = window->firstResponder(); responder;
         responder = responder->nextResponder()) {
      if (responder == outgoing) {
        window->makeFirstResponder(nullptr);
        break;
      }
    }
  }

  std::shared_ptr<LayoutConstraint> position;
  // One of the two output pointers is set, and that picks the axis. For kRevealDownwards the new
  // wrapper goes below the old one, which uncovers it by sliding away.
  auto incoming = newHelperViewForView(view, target, horizontal ? &position : nullptr,
                                       horizontal ? nullptr : &position, kind == kRevealDownwards);
  if (!incoming || !position) {
    // Without a wrapper the change still completes, in the immediate order,
    // so that the queue goes on.
    if (incoming) incoming->removeFromSuperview();
    if (eventBlock) eventBlock(*this, 5);
    finishReplacement(nullptr, view, eventBlock);
    setSizeLimits(minimumSize, maximumSize);
    if (completion) completion();
    if (auto window = this->window()) window->layoutIfNeeded();
    if (eventBlock) eventBlock(*this, 6);
    if (eventBlock) eventBlock(*this, 7);
    return;
  }

  // Where the incoming wrapper starts and where the outgoing one goes.
  double incomingStart = 0;
  double outgoingEnd = 0;
  switch (kind) {
    case kSlideInFromLeftKeepingShadow:
    case kSlideInFromLeft:
      // For a target width of 500 the new wrapper comes in from -500 while the old one drifts to
      // -100, a fifth of the width, and gets covered.
      incomingStart = -target.width;
      outgoingEnd = -std::floor(target.width / 5);
      break;
    case kSlideInFromLeftShrinkingBehind:
      // The outgoing end stays 0: the old wrapper keeps its place and is scaled down in the
      // animation instead.
      incomingStart = -target.width;
      break;
    case kPop:
      incomingStart = -target.width;
      outgoingEnd = target.width;
      break;
    case kPush:
      // Starts at the present right edge, just out of sight, and both wrappers travel left by the
      // same distance, so they move as one strip.
      incomingStart = start.width;
      outgoingEnd = -start.width;
      break;
    case kSlideDown:
      // Constants of the top constraint grow downwards, so a negative one places the wrapper above
      // the visible area.
      incomingStart = -target.height;
      outgoingEnd = target.height;
      break;
    case kSlideUp:
      incomingStart = start.height;
      outgoingEnd = -start.height;
      break;
    case kCoverFromBelow:
      incomingStart = start.height;
      break;
    case kRevealDownwards:
      // The incoming wrapper lies in its final place from the outset; only the old one moves, down
      // and out.
      outgoingEnd = target.height;
      break;
    default:
      break;
  }
  position->setConstant(incomingStart);
  if (kind == kSlideInFromLeft || kind == kSlideInFromLeftShrinkingBehind || kind == kPop ||
      kind == kPush) {
    incoming->setShadow(nullptr);
  } else if (kind == kRevealDownwards) {
    // Here the old wrapper is the moving one on top, so it takes over the shadow, having lost its
    // own when it became current. This must happen before the next line clears the incoming one.
    if (outgoing) outgoing->setShadow(incoming->shadow());
    incoming->setShadow(nullptr);
  } else if (kind == kFade) {
    incoming->setAlphaValue(0);
  }

  // The pair is not installed yet. Starting from the present size means that nothing jumps when it
  // is added inside the animation.
  fixedWidthConstraint_->setConstant(start.width);
  fixedHeightConstraint_->setConstant(start.height);
  if (eventBlock) eventBlock(*this, 5);
  // Lays out the start positions without animation, so that the animated changes set out from
  // them.
  if (auto window = this->window()) window->layoutIfNeeded();
  if (eventBlock) eventBlock(*this, 6);

  // Captured by the block and its completion handler, this keeps the view alive until the
  // animation has finished. The other captures are copies as well, since this function returns
  // before the block runs.
  auto self = std::static_pointer_cast<QNTransitionView>(shared_from_this());
  double duration = animationDuration_;
  platform::OperationQueue::mainQueue().addOperationWithBlock([=, this] {
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(duration);
          context.setTimingFunction(transitionTimingFunction(kind));
          // An incoming wrapper comes to rest at offset 0 whatever the kind; one that started
          // there does not move.
          position->animator().setConstant(0);
          if (kind == kFade) incoming->animator().setAlphaValue(1);
          if (outgoingPosition && outgoingEnd != 0)
            outgoingPosition->animator().setConstant(outgoingEnd);
          if (kind == kSlideInFromLeftShrinkingBehind && outgoing && outgoing->layer()) {
            // About the wrapper's centre, wherever its layer's anchor point is.
            Size box = outgoing->bounds().size;
            platform::Point anchor = outgoing->layer()->anchorPoint();
            // The offset from the anchor point to the centre. With the anchor at (0, 0) a 400 x
            // 300 box gives (200, 150), and the pair of translations keeps that point still while
            // scaling; with a central anchor both are 0.
            double dx = box.width * (0.5 - anchor.x), dy = box.height * (0.5 - anchor.y);
            auto shrink = platform::BasicAnimation::animationWithKeyPath("transform");
            shrink->setToValue(platform::transformValue(platform::Transform3D::identity()
                                                            .translated(dx, dy)
                                                            .scaled(0.9, 0.9, 1)
                                                            .translated(-dx, -dy)));
            shrink->setDuration(duration);
            // Only the animation carries the shrinking; the layer's own transform value is left as
            // it was.
            outgoing->layer()->addAnimation(shrink, "transform");
          }
          // The limits still hold the previous push's values, which may rule out the new target: a
          // maximum width of 400 could not be met together with a fixed width of 500. The fixed
          // pair stands in for them until the completion handler runs.
          installSizeLimits(false);
          addConstraint(fixedWidthConstraint_);
          addConstraint(fixedHeightConstraint_);
          fixedWidthConstraint_->animator().setConstant(target.width);
          fixedHeightConstraint_->animator().setConstant(target.height);
        },
        [self, incoming, view, minimumSize, maximumSize, eventBlock, completion] {
          self->finishReplacement(incoming, view, eventBlock);
          self->setSizeLimits(minimumSize, maximumSize);
          // Replaces the start constraints, which still hold the content at the target size, with
          // ties to the edges.
          self->applyFinalConstraints(*incoming, view);
          // The fixed pair goes last, once limits and edge constraints are in place, so the size
          // is not left unbound in between.
          self->removeConstraint(self->fixedWidthConstraint_);
          self->removeConstraint(self->fixedHeightConstraint_);
          // For a queued push this also releases the queue, so event 7 is sent before the next
          // transition can start in a later main-queue turn.
          if (completion) completion();
          if (eventBlock) eventBlock(*self, 7);
        });
  });
}

// --- Wrappers and their constraints ---------------------------------------------

void QNTransitionView::applyStartConstraintsForHorizontalAnimation(
    QNTransitionHelperView& helperView, const std::shared_ptr<platform::View>& inView, Size size,
    std::shared_ptr<LayoutConstraint>* position) {
  // Without a content view nothing changes and the position stays unset, which the caller has to
  // check before using it.
  if (!inView) return;
  auto self = std::static_pointer_cast<platform::View>(shared_from_this());
  auto helper = std::static_pointer_cast<platform::View>(helperView.shared_from_this());
  // The old constraints must go first. They would conflict with the new ones, and once the
  // recorded lists are overwritten they could no longer be found for removal.
  helperView.removeConstraintsWithTransitionView(this);
  LayoutConstraints outer = transitionFormats({"V:|[helperView]|"}, "helperView", helper);
  // The wrapper follows the transition view's height but has a width of its own, so changing the
  // left constant alone slides it sideways.
  outer.push_back(transitionEqualConstraint(helper, LayoutAttribute::Width, nullptr, size.width));
  auto left = transitionEqualConstraint(helper, LayoutAttribute::Left, self, 0);
  outer.push_back(left);
  addConstraints(outer);
  LayoutConstraints inner = transitionFormats({"H:|[inView]|"}, "inView", inView);
  inner.push_back(transitionEqualConstraint(inView, LayoutAttribute::Top, helper, 0));
  // A constant height keeps the content from being stretched or squeezed while the transition
  // view's height animates.
  inner.push_back(transitionEqualConstraint(inView, LayoutAttribute::Height, nullptr, size.height));
  helperView.addConstraints(inner);
  helperView.setTransitionViewConstraints(std::move(outer));
  helperView.setHelperViewConstraints(std::move(inner));
  if (position) *position = left;
}

void QNTransitionView::applyStartConstraintsForVerticalAnimation(
    QNTransitionHelperView& helperView, const std::shared_ptr<platform::View>& inView, Size size,
    std::shared_ptr<LayoutConstraint>* position) {
  if (!inView) return;
  auto self = std::static_pointer_cast<platform::View>(shared_from_this());
  auto helper = std::static_pointer_cast<platform::View>(helperView.shared_from_this());
  helperView.removeConstraintsWithTransitionView(this);
  LayoutConstraints outer = transitionFormats({"H:|[helperView]|"}, "helperView", helper);
  outer.push_back(transitionEqualConstraint(helper, LayoutAttribute::Height, nullptr, size.height));
  auto top = transitionEqualConstraint(helper, LayoutAttribute::Top, self, 0);
  outer.push_back(top);
  addConstraints(outer);
  // There is no closing edge, unlike in the horizontal case: the wrapper's width follows the
  // transition view here, so the content gets a constant width to keep its size.
  LayoutConstraints inner = transitionFormats({"H:|[inView]"}, "inView", inView);
  inner.push_back(transitionEqualConstraint(inView, LayoutAttribute::Top, helper, 0));
  inner.push_back(transitionEqualConstraint(inView, LayoutAttribute::Width, nullptr, size.width));
  inner.push_back(transitionEqualConstraint(inView, LayoutAttribute::Height, nullptr, size.height));
  helperView.addConstraints(inner);
  helperView.setTransitionViewConstraints(std::move(outer));
  helperView.setHelperViewConstraints(std::move(inner));
  // Handed out so that the caller can move the wrapper up or down through this one constant.
  if (position) *position = top;
}

void QNTransitionView::applyFinalConstraints(QNTransitionHelperView& helperView,
                                             const std::shared_ptr<platform::View>& inView) {
  auto helper = std::static_pointer_cast<platform::View>(helperView.shared_from_this());
  helperView.removeConstraintsWithTransitionView(this);
  LayoutConstraints outer =
      transitionFormats({"V:|[helperView]|", "H:|[helperView]|"}, "helperView", helper);
  addConstraints(outer);
  LayoutConstraints inner;
  // A wrapper without content is still tied to the transition view; its inner list is then
  // recorded empty.
  if (inView) {
    inner = transitionFormats({"V:|[inView]|", "H:|[inView]|"}, "inView", inView);
    helperView.addConstraints(inner);
  }
  helperView.setTransitionViewConstraints(std::move(outer));
  helperView.setHelperViewConstraints(std::move(inner));
}

std::shared_ptr<QNTransitionHelperView> QNTransitionView::newHelperViewForView(
    const std::shared_ptr<platform::View>& view, Size size,
    std::shared_ptr<LayoutConstraint>* horizontalPosition,
    std::shared_ptr<LayoutConstraint>* verticalPosition, bool belowCurrent) {
  if (!view) return nullptr;
  auto helper = std::make_shared<QNTransitionHelperView>();
  helper->setMouseDownAllowedToMoveWindow(mouseDownAllowedToMoveWindow_);
  // Constraints derived from the view's frame would clash with those added here. The setting stays
  // off on the caller's view even after it leaves the wrapper.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Both views must be in the hierarchy before the constraints are added, since a constraint can
  // only join views with a common ancestor.
  helper->addSubview(view);
  if (belowCurrent && currentHelperView_) {
    addSubview(helper, true, currentHelperView_.get());
  } else {
    addSubview(helper);
  }
  // With neither pointer given, as in an immediate change, the vertical layout is used and its
  // position is not reported; applyFinalConstraints soon replaces it.
  if (horizontalPosition) {
    applyStartConstraintsForHorizontalAnimation(*helper, view, size, horizontalPosition);
  } else {
    applyStartConstraintsForVerticalAnimation(*helper, view, size, verticalPosition);
  }
  return helper;
}

// --- Drawing -------------------------------------------------------------------

void QNTransitionView::drawRect(const platform::Rect& dirtyRect) {
  auto color = backgroundColor();
  if (!color) return;
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  context->setFillColor(*color);
  context->fillRect(dirtyRect);
}

bool QNTransitionView::isOpaque() const {
  auto color = backgroundColor();
  // Has to agree with drawRect: with no colour nothing is painted, and with a translucent one the
  // background shows through, so neither may count as opaque.
  return color && color->alphaComponent() == 1;
}
