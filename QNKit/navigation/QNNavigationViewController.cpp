/*
 * Moves a stack of child controllers through a transition view while keeping the bar, the stack
 * and the insets in step. Direct and queued calls both end in push or popTo, which change the bar
 * and hand the new child to exchangeTo; the transition view then reports phases to handlePhase,
 * and phase 7 makes the child the top one. Until then topViewController_ still names the outgoing
 * child, although a push has already put the incoming one at the back of navigationStack_. Bar
 * height changes go through applyNavigationContentInsets, which consults transitionIsRunning_. The
 * view must be loaded before a transition can start.
 */
#include "QNKit/navigation/QNNavigationViewController.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace {

using Item = QNNavigationViewControllerItem;
using platform::LayoutConstraint;

// Upper bound for a width or height given to the transition view, so an unlimited preferred
// maximum becomes a finite one.
constexpr double kLargestSide = 16384;
// The phase that ends a transition: handlePhase settles the state on it, and enqueue ends the
// queued job on it.
constexpr unsigned kLastPhase = 7;
constexpr std::string_view kCancelOperation = "cancelOperation";

// The clicks and keys a running transition swallows.
constexpr platform::UIEventMask kBlockedEventMask =
    platform::uiEventMaskFromType(platform::kUIEventTypeLeftMouseDown) |
    platform::uiEventMaskFromType(platform::kUIEventTypeLeftMouseUp) |
    platform::uiEventMaskFromType(platform::kUIEventTypeRightMouseDown) |
    platform::uiEventMaskFromType(platform::kUIEventTypeRightMouseUp) |
    platform::uiEventMaskFromType(platform::kUIEventTypeKeyDown) |
    platform::uiEventMaskFromType(platform::kUIEventTypeKeyUp);

// Keeps a side within 1 to 16384: 0 gives 1, 500 stays 500 and 100000 gives 16384.
double clampSide(double value) { return std::min(kLargestSide, std::max(1.0, value)); }

// A null controller counts as not skipping, so callers may pass an empty pointer.
bool skipsInsetAnimations(const std::shared_ptr<platform::ViewController>& controller) {
  return controller &&
         Item::navigationControllerItem(*controller)->skipContentInsetTransitionAnimations();
}

}  // namespace

// --- Life cycle ----------------------------------------------------------------

std::shared_ptr<QNNavigationViewController> QNNavigationViewController::init() {
  // A shared_ptr has to own the object, because loadView, inset tracking, exchangeTo and enqueue
  // all take a weak reference through sharedSelf.
  return std::make_shared<QNNavigationViewController>();
}

// Jobs touch views, so the queue is given a runner that brings them to the main thread. The runner
// captures nothing of the controller and so does not keep it alive.
QNNavigationViewController::QNNavigationViewController()
    : asyncQueue_(QNAsyncSequentialQueue::init()) {
  asyncQueue_->setExecuteJob(
      [](const std::shared_ptr<QNAsyncSequentialQueue>&, QNAsyncSequentialQueue::JobStart start) {
        // A start that comes on the main thread runs inline, without waiting for another turn of
        // the main queue.
        if (platform::Thread::isMainThread()) {
          start();
        } else {
          platform::DispatchQueue::main()->async(std::move(start));
        }
      });
}

// Cleans up by raw this and by token, since sharedSelf cannot be used once the last owner is gone.
QNNavigationViewController::~QNNavigationViewController() {
  endContentInsetTracking();
  // The end callback of a running transition returns early when its weak reference has expired, so
  // it does not lift the blocking. Without this removal the monitor would go on swallowing clicks
  // and keys after the controller is gone.
  if (eventBlockingMonitor_ != 0) {
    platform::Application::sharedApplication()->removeMonitor(eventBlockingMonitor_);
  }
}

// Needs an existing shared_ptr owner, so it must not be called from the constructor or destructor.
// The cast goes through ViewController and then down to this class.
std::shared_ptr<QNNavigationViewController> QNNavigationViewController::sharedSelf() {
  return std::static_pointer_cast<QNNavigationViewController>(
      std::static_pointer_cast<platform::ViewController>(shared_from_this()));
}

void QNNavigationViewController::loadView() {
  rootView_ = QNViewLayoutTools::newForAutoLayout<QNContainerView>();
  navigationBar_ = QNNavigationBar::init();
  transitionView_ = QNTransitionView::transitionViewWithFrame({});
  transitionView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The transition view goes in first so that the bar, added after it, is drawn over the children.
  rootView_->addSubview(transitionView_);
  rootView_->addSubview(navigationBar_);
  navigationBar_->setDelegate(sharedSelf());
  constraints_.clear();
  // A newly loaded view starts with no children in the stack; they have to be pushed again.
  navigationStack_.clear();
  // Both views must already be subviews of the root here, because the constraints tie them to
  // their superview.
  updateConstraints();
  // Done before tracking starts, since beginContentInsetTracking reads the bar's frame height at
  // once.
  navigationBar_->layoutSubtreeIfNeeded();
  setView(rootView_);
  beginContentInsetTracking();
}

void QNNavigationViewController::updateConstraints() {
  // The old set is switched off before a new one is made, so a repeated call does not leave
  // duplicate constraints active.
  LayoutConstraint::deactivateConstraints(constraints_);
  constraints_.clear();
  const std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"navigationBar", navigationBar_}, {"transitionView", transitionView_}};
  // The bar is pinned to the left, right and top only, which leaves its height to the bar itself.
  // The transition view fills the whole root and so runs beneath the bar, which is why children
  // need a top inset.
  for (const char* format : {"H:|[navigationBar]|", "V:|[navigationBar]", "H:|[transitionView]|",
                             "V:|[transitionView]|"}) {
    auto made = LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
    constraints_.insert(constraints_.end(), made.begin(), made.end());
  }
  LayoutConstraint::activateConstraints(constraints_);
}

QNNavigationViewController::Controller QNNavigationViewController::rootViewController() const {
  return navigationStack_.empty() ? nullptr : navigationStack_.front();
}

// With a stack of A, B, C this is B. With fewer than two entries it is null, which popTo treats as
// nothing to do.
QNNavigationViewController::Controller QNNavigationViewController::previousViewController() const {
  return navigationStack_.size() < 2 ? nullptr : navigationStack_[navigationStack_.size() - 2];
}

// --- Content insets ---------------------------------------------------------------

void QNNavigationViewController::beginContentInsetTracking() {
  // The flag keeps a second call from adding a second observer, for instance when the bar is shown
  // while tracking already runs.
  if (tracksContentInsets_ || !navigationBar_) return;
  tracksContentInsets_ = true;
  navigationBar_->setPostsFrameChangedNotifications(true);
  // The observer holds a weak reference, so a registration does not keep the controller alive.
  std::weak_ptr<QNNavigationViewController> weak = sharedSelf();
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::kViewFrameDidChangeNotification, navigationBar_.get(),
      [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self || !self->navigationBar_) return;
        self->applyNavigationContentInsets({self->navigationBar_->frame().size.height, 0, 0, 0});
      },
      this);
  // The bar's height as it is now.
  applyNavigationContentInsets({navigationBar_->frame().size.height, 0, 0, 0});
}

void QNNavigationViewController::endContentInsetTracking() {
  if (!tracksContentInsets_) return;
  tracksContentInsets_ = false;
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

// Stores the insets first, even if a child is passed over, so that handlePhase can deliver the
// stored value at the end. A child that skips inset animations is left alone during a transition:
// if the bar goes from 40 to 60 in steps, it does not see the steps.
void QNNavigationViewController::applyNavigationContentInsets(const platform::EdgeInsets& insets) {
  setCurrentContentInsets(insets);
  if (topViewController_ && !(transitionIsRunning_ && skipsInsetAnimations(topViewController_))) {
    Item::setNavigationContentInsets(*topViewController_, insets);
  }
  auto incoming = transitioningToViewController();
  if (incoming && !(transitionIsRunning_ && skipsInsetAnimations(incoming))) {
    Item::setNavigationContentInsets(*incoming, insets);
  }
  // Set only while the latest child sits in a wrapper; the new constant moves that child's top
  // edge along with the bar.
  if (transitionViewTopConstraint_) transitionViewTopConstraint_->setConstant(insets.top);
}

void QNNavigationViewController::setNavigationBarHidden(bool hidden) {
  if (hidden == navigationBarHidden_) return;
  navigationBarHidden_ = hidden;
  // Without a view only the flag changes, as there is no bar to show or hide.
  if (!view()) return;
  if (!hidden) {
    navigationBar_->setHidden(false);
    // Starting the tracking also applies the bar's present height, so the children get their top
    // inset back.
    beginContentInsetTracking();
    return;
  }
  // Tracking stops before the bar is hidden and the insets are zeroed; a later frame change would
  // otherwise put the bar's height back.
  endContentInsetTracking();
  navigationBar_->setHidden(true);
  applyNavigationContentInsets({0, 0, 0, 0});
}

// --- Direct operations ---------------------------------------------------------------

void QNNavigationViewController::pushViewController(const Controller& controller,
                                                    std::uint64_t animation, EventBlock eventBlock,
                                                    Completion completion) {
  push(controller, animation, std::move(eventBlock), std::move(completion));
}

void QNNavigationViewController::popToViewController(const Controller& controller,
                                                     std::uint64_t animation, EventBlock eventBlock,
                                                     Completion completion) {
  popTo(controller, animation, std::move(eventBlock), std::move(completion));
}

void QNNavigationViewController::popViewControllerWithAnimation(std::uint64_t animation,
                                                                EventBlock eventBlock,
                                                                Completion completion) {
  // The target is looked up now. With a single entry it is null, and neither the event block nor
  // the completion is called.
  popTo(previousViewController(), animation, std::move(eventBlock), std::move(completion));
}

void QNNavigationViewController::popToRootViewControllerWithAnimation(std::uint64_t animation,
                                                                      EventBlock eventBlock,
                                                                      Completion completion) {
  popTo(rootViewController(), animation, std::move(eventBlock), std::move(completion));
}

// Returns how the call ended so that enqueue knows whether phases will follow. On kNothing no
// callback runs; on kCompletedAtOnce the completion runs but the event block does not.
QNNavigationViewController::Outcome QNNavigationViewController::push(const Controller& controller,
                                                                     std::uint64_t animation,
                                                                     EventBlock eventBlock,
                                                                     Completion completion) {
  if (!controller || !view()) return Outcome::kNothing;
  // Already on top: there is nothing to show, and the transition view would
  // never report the last phase.
  if (!navigationStack_.empty() && navigationStack_.back() == controller) {
    if (completion) completion(*this);
    return Outcome::kCompletedAtOnce;
  }
  // Set before the bar changes, so that frame notifications raised by the new item already pass
  // over children that skip inset animations.
  transitionIsRunning_ = true;
  navigationStack_.push_back(controller);
  auto item = Item::navigationControllerItem(*controller);
  presetSkippedContentInsets(*controller, *item);
  navigationBar_->pushNavigationItem(item, animation != 0);
  exchangeTo(controller, animation, std::move(eventBlock), std::move(completion));
  return Outcome::kTransition;
}

// Goes back to a controller already in the stack and reports the outcome as push does. Being there
// already is tested before the view, so that case completes even without one.
QNNavigationViewController::Outcome QNNavigationViewController::popTo(const Controller& controller,
                                                                      std::uint64_t animation,
                                                                      EventBlock eventBlock,
                                                                      Completion completion) {
  if (!controller) return Outcome::kNothing;
  if (controller == topViewController_ ||
      (!navigationStack_.empty() && navigationStack_.back() == controller)) {
    if (completion) completion(*this);
    return Outcome::kCompletedAtOnce;
  }
  if (!view()) return Outcome::kNothing;
  auto found = std::find(navigationStack_.begin(), navigationStack_.end(), controller);
  if (found == navigationStack_.end()) return Outcome::kNothing;
  transitionIsRunning_ = true;
  auto item = Item::navigationControllerItem(*controller);
  presetSkippedContentInsets(*controller, *item);
  navigationBar_->popToNavigationItem(item, animation != 0);
  exchangeTo(controller, animation, std::move(eventBlock), std::move(completion));
  // The target stays and all above it goes: popping A, B, C to A leaves A. This comes after
  // exchangeTo, so anything that runs inside that call still sees the old stack.
  navigationStack_.erase(found + 1, navigationStack_.end());
  return Outcome::kTransition;
}

// Uses the height the bar will have with this item, not its present one: with a bar of 40 that
// becomes 60, the child gets a top inset of 60 straight away.
void QNNavigationViewController::presetSkippedContentInsets(platform::ViewController& controller,
                                                            QNNavigationItem& item) {
  if (item.skipContentInsetTransitionAnimations() &&
      Item::navigationContentInsetsSupported(controller)) {
    Item::setNavigationContentInsets(controller,
                                     {navigationBar_->barHeightWithItem(&item), 0, 0, 0});
  }
}

// Prepares the view to show, its size limits and the callbacks, then starts the transition. The
// caller must have set transitionIsRunning_ and updated the bar first.
void QNNavigationViewController::exchangeTo(const Controller& incoming, std::uint64_t animation,
                                            EventBlock eventBlock, Completion completion) {
  // A copy, held by the callbacks, keeps the outgoing child alive for its veil hooks after a pop
  // has dropped it from the stack.
  Controller outgoing = topViewController_;
  // Decided once and captured, so the stop in the end callback matches the start even if the view
  // has left its window by then.
  const bool blocks = animation != 0 && transitionView_->window() != nullptr;
  auto item = Item::navigationControllerItem(*incoming);
  const platform::Size minimum = incoming->preferredMinimumSize();
  const platform::Size maximum = incoming->preferredMaximumSize();
  const double barHeight = navigationBar_->barHeightWithItem(item.get());
  // The children's preferred heights leave out the bar, so it is added before clamping. With a bar
  // of 40, a minimum of 0 by 0 becomes 1 by 40, and a maximum of 100000 by 100000 becomes 16384 by
  // 16384.
  const platform::Size minimumSize{clampSide(minimum.width), clampSide(minimum.height + barHeight)};
  const platform::Size maximumSize{clampSide(maximum.width), clampSide(maximum.height + barHeight)};
  // Lets go of the previous wrapper's constraint, so that later bar changes no longer move the
  // outgoing child.
  transitionViewTopConstraint_.reset();

  std::shared_ptr<platform::View> shown;
  if (Item::navigationContentInsetsSupported(*incoming)) {
    shown = incoming->view();
    // A skipping child already has its insets from presetSkippedContentInsets; writing the current
    // ones here could replace them with the old bar height.
    if (!item->skipContentInsetTransitionAnimations()) {
      Item::setNavigationContentInsets(*incoming, currentContentInsets());
    }
  } else {
    // The child sits below the bar and follows its height.
    shown = std::make_shared<platform::View>(platform::makeRect(0, 0, 32, 32));
    shown->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& child = incoming->view();
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    shown->addSubview(child);
    // Kept in a member because applyNavigationContentInsets changes its constant later. It starts
    // from the stored insets, so the child is placed correctly even if the bar does not change
    // again.
    transitionViewTopConstraint_ =
        child->topAnchor().constraintEqualToAnchor(shown->topAnchor(), currentContentInsets().top);
    LayoutConstraint::activateConstraints(
        {child->bottomAnchor().constraintEqualToAnchor(shown->bottomAnchor()),
         child->leftAnchor().constraintEqualToAnchor(shown->leftAnchor()),
         child->rightAnchor().constraintEqualToAnchor(shown->rightAnchor()),
         transitionViewTopConstraint_});
  }
  // From here on, inset changes reach the incoming child as well as the top one.
  transitioningTo_ = incoming;
  if (blocks) startBlockingEvents();

  // The controller owns the transition view, so callbacks holding a strong reference could form a
  // cycle.
  std::weak_ptr<QNNavigationViewController> weak = sharedSelf();
  auto sawPhase = std::make_shared<bool>(false);
  transitionView_->pushView(
      shown, minimumSize, maximumSize, static_cast<unsigned>(animation),
      [weak, outgoing, incoming, eventBlock, sawPhase](QNTransitionView&, unsigned phase) {
        auto self = weak.lock();
        if (!self) return;
        *sawPhase = true;
        // The controller's own work comes first, so an event block hearing phase 7 already finds
        // the new topViewController_ and transitionIsRunning_ false.
        self->handlePhase(outgoing, incoming, phase);
        if (eventBlock) eventBlock(*self, phase);
      },
      [weak, outgoing, incoming, blocks, eventBlock, completion, sawPhase] {
        auto self = weak.lock();
        if (!self) return;
        if (blocks) self->stopBlockingEvents();
        if (completion) completion(*self);
        // A view that was already shown gets no phases: finish here.
        if (!*sawPhase) {
          // Stands in for the missing phase 7, so the top controller is set. Passing the phase to
          // the event block as well lets a queued job end; otherwise the queue would wait on it.
          self->handlePhase(outgoing, incoming, kLastPhase);
          if (eventBlock) eventBlock(*self, kLastPhase);
        }
      });
}

// Turns phases into veil hooks and parent changes: the outgoing child is told and detached in 1
// and 3, the incoming one attached and told in 4 and 6, and 7 settles the state. Phases 2 and 5
// need no work. The outgoing child is null on the first push.
void QNNavigationViewController::handlePhase(const Controller& outgoing, const Controller& incoming,
                                             unsigned phase) {
  switch (phase) {
    case 1:
      if (outgoing) Item::viewWillVeil(*outgoing);
      return;
    case 3:
      if (outgoing) {
        Item::viewDidVeil(*outgoing);
        outgoing->removeFromParentViewController();
      }
      return;
    case 4:
      addChildViewController(incoming);
      return;
    case 6:
      Item::viewWillUnveil(*incoming);
      return;
    case kLastPhase: {
      if (auto window = view() ? view()->window() : nullptr) window->makeFirstResponder(incoming);
      topViewController_ = incoming;
      Item::viewDidUnveil(*incoming);
      // Cleared before the insets are applied below; while it is set, applyNavigationContentInsets
      // would pass over this very child.
      transitionIsRunning_ = false;
      // Catches up on bar changes that were withheld from a skipping child during the transition.
      if (skipsInsetAnimations(incoming)) applyNavigationContentInsets(currentContentInsets());
      transitioningTo_.reset();
      return;
    }
    default:
      return;
  }
}

// --- Queued operations ---------------------------------------------------------------

void QNNavigationViewController::enqueue(
    std::function<Outcome(QNNavigationViewController& self, EventBlock done)> operation) {
  // A waiting job holds the controller weakly, since the controller owns the queue that holds the
  // job.
  std::weak_ptr<QNNavigationViewController> weak = sharedSelf();
  asyncQueue_->addBlock([weak, operation](QNAsyncSequentialQueue::JobCompletion completion) {
    auto self = weak.lock();
    // The job still reports its end when the controller is gone, so the queue is not left waiting.
    if (!self) {
      completion();
      return;
    }
    // The job ends once: after the transition's last phase, or at once when
    // the operation started none.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto end = [ended, completion] {
      // The exchange returns the old value, so the first call completes the job and a repeated one
      // does nothing.
      if (!ended->exchange(true)) completion();
    };
    EventBlock endAfterLastPhase = [end](QNNavigationViewController&, unsigned phase) {
      if (phase == kLastPhase) end();
    };
    // Both outcomes without a transition bring no phase 7, so the job is ended here.
    if (operation(*self, endAfterLastPhase) != Outcome::kTransition) end();
  });
}

// The animation code is fixed at the time of the call: the child's own code, or the controller's
// if that is 0. Without animation it stays 0.
void QNNavigationViewController::pushViewController(const Controller& controller, bool animated) {
  std::uint64_t code = 0;
  if (animated && controller) {
    code = Item::navigationControllerItem(*controller)->pushAnimation();
    if (code == 0) code = pushAnimation_;
  }
  enqueue([controller, code](QNNavigationViewController& self, EventBlock done) {
    return self.push(controller, code, std::move(done), nullptr);
  });
}

// The pop code is read when the job runs, because it belongs to the child on top after the earlier
// jobs have finished.
void QNNavigationViewController::popToViewController(const Controller& controller, bool animated) {
  enqueue([controller, animated](QNNavigationViewController& self, EventBlock done) {
    return self.popTo(controller, animated ? self.topPopAnimation() : 0, std::move(done), nullptr);
  });
}

// The target is also found when the job runs. Two quick calls on A, B, C therefore go to B and
// then to A; a target found at call time would be B both times.
void QNNavigationViewController::popViewControllerAnimated(bool animated) {
  enqueue([animated](QNNavigationViewController& self, EventBlock done) {
    return self.popTo(self.previousViewController(), animated ? self.topPopAnimation() : 0,
                      std::move(done), nullptr);
  });
}

void QNNavigationViewController::popToRootViewControllerAnimated(bool animated) {
  enqueue([animated](QNNavigationViewController& self, EventBlock done) {
    return self.popTo(self.rootViewController(), animated ? self.topPopAnimation() : 0,
                      std::move(done), nullptr);
  });
}

// The code comes from the child being left, not from the one returned to; 0 falls back to the
// controller's own.
std::uint64_t QNNavigationViewController::topPopAnimation() const {
  std::uint64_t code = 0;
  if (topViewController_)
    code = Item::navigationControllerItem(*topViewController_)->popAnimation();
  return code != 0 ? code : popAnimation_;
}

// --- Event blocking ---------------------------------------------------------------

void QNNavigationViewController::startBlockingEvents() {
  // Only the step from 0 to 1 installs the monitor; nested starts just raise the count.
  if (eventBlockingCounter_++ == 0 && eventBlockingMonitor_ == 0) {
    eventBlockingMonitor_ =
        platform::Application::sharedApplication()->addLocalMonitorForEventsMatchingMask(
            kBlockedEventMask, [](const platform::UIEvent&) -> std::optional<platform::UIEvent> {
              // No event is handed back, which drops it before it is dispatched.
              return std::nullopt;
            });
  }
}

void QNNavigationViewController::stopBlockingEvents() {
  // A stop without a matching start is ignored, so the count does not go below zero.
  if (eventBlockingCounter_ == 0) return;
  // From 2 to 1 the blocking stays on; from 1 to 0 the monitor is removed and its token reset, so
  // that the next start can install a new one.
  if (--eventBlockingCounter_ == 0 && eventBlockingMonitor_ != 0) {
    platform::Application::sharedApplication()->removeMonitor(eventBlockingMonitor_);
    eventBlockingMonitor_ = 0;
  }
}

// --- Responder, bar and window -------------------------------------------------------

bool QNNavigationViewController::handleKeyCommand(std::string_view command,
                                                  const std::shared_ptr<platform::Object>& sender) {
  // The child on top is asked first, and the controller's own handler only if the child has none
  // or returns false. During a transition the child asked is still the outgoing one until phase 7.
  if (topViewController_) {
    auto handler = Item::navigationControllerItem(*topViewController_)->keyCommandHandler();
    if (handler && handler(*this, command, sender)) return true;
  }
  auto handler = keyCommandHandler();
  return handler && handler(*this, command, sender);
}

// A handler that returns true keeps the controller from going back. At the root the queued pop
// finds no previous child and ends at once.
void QNNavigationViewController::cancelOperation(const std::shared_ptr<platform::Object>& sender) {
  if (handleKeyCommand(kCancelOperation, sender)) return;
  popViewControllerAnimated(true);
}

bool QNNavigationViewController::navigationBarShouldAllowBackButtonPress(QNNavigationBar&) {
  popViewControllerAnimated(true);
  // The press is declined because popTo moves the bar itself, together with the stack and the
  // child's view.
  return false;
}

bool QNNavigationViewController::respondsToWindowOperation(
    platform::WindowDelegateOperation) const {
  return true;
}

// The first actual answer wins, even if it is false: a child that answers false keeps the
// controller's handler from being asked.
bool QNNavigationViewController::windowShouldClose(platform::Window& window) {
  if (topViewController_) {
    auto handler = Item::navigationControllerItem(*topViewController_)->windowShouldCloseHandler();
    if (handler) {
      if (auto answer = handler(*this, window)) return *answer;
    }
  }
  if (auto handler = windowShouldCloseHandler()) {
    if (auto answer = handler(*this, window)) return *answer;
  }
  // With no answer from either handler the window stays open.
  return false;
}

platform::Rect QNNavigationViewController::willPositionSheet(platform::Window&, platform::Window&,
                                                             const platform::Rect& proposed) {
  if (!navigationBar_) return proposed;
  // A null target view converts the bar's bounds to window coordinates, which is what the sheet's
  // rectangle uses.
  const platform::Rect bar = navigationBar_->convertRectToView(navigationBar_->bounds(), nullptr);
  // Takes position and width from the bar and height from the proposal: a bar at 0, 560 that is
  // 800 wide, with a proposed height of 0, gives 0, 560, 800, 0.
  return {{bar.origin.x, bar.origin.y}, {bar.size.width, proposed.size.height}};
}
