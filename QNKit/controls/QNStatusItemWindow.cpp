/*
 * Builds a panel from an arrow view above a rounded container, places it under another view and
 * runs its transitions. frameRect() computes the resting place for setFrame(), the transitions and
 * the notices of the other window's moves, and arrowPath() shifts the tip when the screen's edge
 * pushed the panel sideways. autoTransformFrame_ turns the re-placing off while a slide holds the
 * panel away from that place. Showing and hiding share animateWindowTransitionIn(), which wraps
 * the change of open_ in key-value notices and in hooks to the content view controller. An
 * animated transition ends after the call returns, so the completion is what tells a caller that
 * the next may start.
 */
#include "QNKit/controls/QNStatusItemWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/WindowAnimator.h"

using platform::Point;
using platform::Rect;

namespace {

constexpr double kStatusWindowSideMargin = 10;
constexpr double kStatusWindowGapBelowView = 2;
constexpr double kStatusWindowSlide = 10;
constexpr double kStatusWindowAnimationDuration = 0.2;
// Can join all spaces, ignores the window cycle, full-screen auxiliary.
constexpr std::uint64_t kStatusWindowCollectionBehavior = 321;
constexpr unsigned kStatusWindowAllEdgesAntialiased = 15;

// The view's bounds in screen coordinates; zero outside a window.
Rect statusWindowScreenRectOfView(const platform::View& view) {
  auto window = view.window();
  if (!window) return Rect{};
  // A null target view means window coordinates, which the window then converts to the screen's.
  return window->convertRectToScreen(view.convertRectToView(view.bounds(), nullptr));
}

enum class StatusWindowHook { WillUnveil, DidUnveil, WillVeil, DidVeil };

// Passes a visibility step to the controller's navigation item; a controller for which of() finds
// none hears nothing.
void sendStatusWindowHook(const std::shared_ptr<platform::ViewController>& controller,
                          StatusWindowHook hook) {
  auto* item = QNNavigationViewControllerItem::of(controller.get());
  if (!item) return;
  switch (hook) {
    case StatusWindowHook::WillUnveil:
      item->viewWillUnveil();
      break;
    case StatusWindowHook::DidUnveil:
      item->viewDidUnveil();
      break;
    case StatusWindowHook::WillVeil:
      item->viewWillVeil();
      break;
    case StatusWindowHook::DidVeil:
      item->viewDidVeil();
      break;
  }
}

}  // namespace

std::shared_ptr<QNStatusItemWindow> QNStatusItemWindow::statusItemWindow() {
  auto window =
      std::make_shared<QNStatusItemWindow>(Rect{}, platform::kWindowStyleMaskNonactivatingPanel);
  window->setUpWindow();
  // Kept out of the constructor because it calls shared_from_this(), which needs the shared_ptr
  // made above.
  window->setUpStatusItemWindow();
  return window;
}

QNStatusItemWindow::QNStatusItemWindow(Rect frame, platform::WindowStyleMask styleMask)
    : platform::Panel(frame, styleMask),
      arrowColor_(platform::Color::windowBackgroundColor()),
      containerBackgroundColor_(platform::Color::windowBackgroundColor()) {}

QNStatusItemWindow::~QNStatusItemWindow() {
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // Takes the content view out of the container and, if the window is still open, gives the
  // controller its veil hooks.
  setItemWindowContentViewController(nullptr);
}

void QNStatusItemWindow::setUpStatusItemWindow() {
  setLevel(platform::kStatusWindowLevel);
  setHasShadow(true);
  // Not opaque and with a clear background, so that only the arrow and the rounded container are
  // seen and the areas beside them show what lies behind.
  setOpaque(false);
  setBackgroundColor(platform::Color::clearColor());
  setCollectionBehavior(kStatusWindowCollectionBehavior);

  arrowView_ = std::make_shared<QNBlockView>();
  arrowView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The window owns the arrow view, which owns the draw block; a strong pointer in the block would
  // close a cycle and the window would never be freed.
  std::weak_ptr<QNStatusItemWindow> weak =
      std::static_pointer_cast<QNStatusItemWindow>(shared_from_this());
  arrowView_->setDrawRectBlock([weak](QNBlockView&, const Rect&) {
    auto self = weak.lock();
    if (!self || !self->arrowColor_) return;
    self->arrowColor_->setFill();
    self->arrowPath()->fill();
  });

  containerView_ = std::make_shared<platform::View>();
  containerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  containerView_->setWantsLayer(true);
  if (const auto& layer = containerView_->layer()) {
    layer->setCornerRadius(cornerRadius_);
    layer->setMasksToBounds(true);
    layer->setEdgeAntialiasingMask(kStatusWindowAllEdgesAntialiased);
    layer->setBackgroundColor(containerBackgroundColor_);
  }
  // Required priority keeps the container from being squeezed narrower than its content.
  containerView_->setContentCompressionResistancePriority(
      platform::kLayoutPriorityRequired, platform::LayoutConstraintOrientation::Horizontal);

  const auto& content = contentView();
  content->addSubview(arrowView_);
  content->addSubview(containerView_);
  const std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"arrowView", arrowView_}, {"containerView", containerView_}};
  const std::map<std::string, double> metrics = {{"arrowHeight", arrowHeight_}};
  // The arrow strip has a fixed height and the container takes the rest: with the default 10, a
  // content height of 210 leaves 200 for the container. Both span the full width.
  for (const char* format :
       {"V:|[arrowView(arrowHeight)][containerView]|", "H:|[arrowView]|", "H:|[containerView]|"}) {
    content->addConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views));
  }

  // The position view's window moving or resizing moves this one.
  platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
  for (const char* name :
       {platform::kWindowDidMoveNotification, platform::kWindowDidResizeNotification}) {
    // Registered for any sender; positionViewWindowMoved() picks out the window that counts.
    center.addObserver(
        name, nullptr,
        [weak](const platform::Notification& notification) {
          if (auto self = weak.lock()) self->positionViewWindowMoved(notification);
        },
        this);
  }
}

// Only stores the view. The window moves at the next setFrame(), transition or notice from the
// view's window.
void QNStatusItemWindow::setPositionRelativeToView(std::shared_ptr<platform::View> view) {
  positionView_ = std::move(view);
}

void QNStatusItemWindow::positionViewWindowMoved(const platform::Notification& notification) {
  if (!positionView_ || !notification.object) return;
  auto window = positionView_->window();
  if (!window || notification.object.get() != window.get()) return;
  // Passing the current frame keeps the size; frameRect() works out a new origin.
  setFrame(frameRect(frame(), positionView_.get()), false);
}

// Uses only the size of `rect`; its origin is ignored once there is a view. Example: a view
// centred at x 1015 with its lower edge at 877 and a 300 by 200 window give x = 1015 - 150 = 865
// and y = 877 - 200 - 2 = 675.
Rect QNStatusItemWindow::frameRect(const Rect& rect, const platform::View* view) const {
  if (!view) return rect;
  const Rect anchor = statusWindowScreenRectOfView(*view);
  Rect screenFrame;
  if (auto window = view->window()) {
    if (auto screen = window->screen()) screenFrame = screen->frame();
  }
  const double width = rect.size.width;
  const double height = rect.size.height;
  double x = std::floor(platform::midX(anchor) - std::floor(width / 2));
  const double y = std::floor(platform::minY(anchor) - height - kStatusWindowGapBelowView);
  // With the screen's right edge at 1100, 865 + 300 + 10 = 1175 is too far, so x becomes 1100 -
  // 300 - 10 = 790.
  if (x + width + kStatusWindowSideMargin > platform::maxX(screenFrame)) {
    x = platform::maxX(screenFrame) - width - kStatusWindowSideMargin;
  }
  // The left margin wins when both cannot be kept.
  if (x - kStatusWindowSideMargin < platform::minX(screenFrame)) {
    x = platform::minX(screenFrame) + kStatusWindowSideMargin;
  }
  return Rect{{x, y}, {width, height}};
}

void QNStatusItemWindow::setFrame(const Rect& frame, bool display) {
  // In the normal state whatever origin the caller gives is replaced by the place under the
  // position view.
  if (autoTransformFrame_) {
    Panel::setFrame(frameRect(frame, positionView_.get()), display);
  } else if (frame.size == this->frame().size) {
    // A pure move, as during the slide.
    Panel::setFrame(frame, display);
  } else {
    // A change of size during a slide cannot keep the old origin, so the window is placed anew and
    // re-placing is switched back on before the slide ends.
    Panel::setFrame(frameRect(frame, positionView_.get()), display);
    autoTransformFrame_ = true;
  }
  // The tip depends on where the window stands relative to the position view, so a plain move
  // needs a redraw too.
  if (arrowView_) arrowView_->setNeedsDisplay(true);
}

std::shared_ptr<platform::BezierPath> QNStatusItemWindow::arrowPath() const {
  const Rect bounds = arrowView_ ? arrowView_->bounds() : Rect{};
  const double a = arrowWidth_;
  double cx = platform::midX(bounds);
  if (positionView_ && arrowView_) {
    // The tip points at the centre of the position view, wherever the
    // window had to stop at the screen's edge.
    cx += platform::midX(statusWindowScreenRectOfView(*positionView_)) -
          platform::midX(statusWindowScreenRectOfView(*arrowView_));
  }
  // The base stays on the straight part of the container's edge: an arrow
  // pointing past it would be cut by the window and notch the rounded
  // corner, so near the screen's edge the tip stops where the base still fits.
  const double low = platform::minX(bounds) + cornerRadius_ + a / 2;
  const double high = platform::maxX(bounds) - cornerRadius_ - a / 2;
  // With the default sizes and a width of 300 the limits are 25 and 275, so 225 stays and 295
  // becomes 275. Below a width of 50 the limits cross, which std::clamp does not allow, and the
  // arrow is centred instead.
  cx = low <= high ? std::clamp(cx, low, high) : platform::midX(bounds);
  const double y0 = platform::minY(bounds);
  const double y1 = platform::maxY(bounds);
  auto path = platform::BezierPath::make();
  path->moveTo({cx - a / 2, y0});
  // The control points lie level with the ends of each curve, so the outline leaves the base flat
  // and meets the tip flat, giving a flared foot and a rounded tip. At cx 225 and width 40 the
  // base runs from 205 to 245.
  path->curveTo({cx, y1}, {cx - a / 4, y0}, {cx - a / 7, y1});
  path->curveTo({cx + a / 2, y0}, {cx + a / 7, y1}, {cx + a / 4, y0});
  path->lineTo({cx - a / 2, y0});
  path->closePath();
  return path;
}

void QNStatusItemWindow::setArrowColor(std::shared_ptr<const platform::Color> color) {
  arrowColor_ = std::move(color);
  // The draw block reads arrowColor_ when it runs, so a new colour shows only after a redraw.
  if (arrowView_) arrowView_->setNeedsDisplay(true);
}

void QNStatusItemWindow::setContainerBackgroundColor(std::shared_ptr<const platform::Color> color) {
  containerBackgroundColor_ = std::move(color);
  if (containerView_ && containerView_->layer()) {
    containerView_->layer()->setBackgroundColor(containerBackgroundColor_);
  }
}

void QNStatusItemWindow::showWindowWithCompletionHandler(Completion completion) {
  animateWindowTransitionIn(true, std::move(completion));
}

void QNStatusItemWindow::hideWindowWithCompletionHandler(Completion completion) {
  animateWindowTransitionIn(false, std::move(completion));
}

// Sends no key-value notices itself; callers must put willChangeValueForKey() and
// didChangeValueForKey() around it.
void QNStatusItemWindow::setOpen(bool open) { open_ = open; }

// Transitions must not overlap. A hide clears open_ only at its end, so the test of open_ below
// cannot tell that one is already running; QNStatusItem keeps to this by queuing its requests one
// at a time.
void QNStatusItemWindow::animateWindowTransitionIn(bool in, Completion completion) {
  auto finish = [completion = std::move(completion)] {
    if (completion) completion();
  };
  // Already in the wanted state: no hooks or notices, but the completion still runs, so a waiting
  // queue moves on.
  if (in == open_) {
    finish();
    return;
  }
  // Layout comes first so that the place is worked out from the laid-out size.
  contentView()->layoutSubtreeIfNeeded();
  const Rect placed = frameRect(frame(), positionView_.get());
  const double px = placed.origin.x;
  const double py = placed.origin.y;
  // Held by the blocks below, so the window lives until its animation has completed.
  auto self = std::static_pointer_cast<QNStatusItemWindow>(shared_from_this());

  if (transition_ == kTransitionNone) {
    // An earlier fade out leaves alpha at 0, which would keep a window shown without a transition
    // invisible.
    setAlphaValue(1);
    platform::KeyValueObserving::willChangeValueForKey(*this, "open");
    if (in) {
      sendStatusWindowHook(contentViewController_, StatusWindowHook::WillUnveil);
      orderFront();
      makeKeyWindow();
      setOpen(true);
      sendStatusWindowHook(contentViewController_, StatusWindowHook::DidUnveil);
    } else {
      sendStatusWindowHook(contentViewController_, StatusWindowHook::WillVeil);
      orderOut();
      close();
      setOpen(false);
      sendStatusWindowHook(contentViewController_, StatusWindowHook::DidVeil);
    }
    platform::KeyValueObserving::didChangeValueForKey(*this, "open");
    finish();
    return;
  }

  const bool slides = transition_ == kTransitionFadeSlide;
  const bool fades = slides || transition_ == kTransitionFade;
  // Screen y grows upwards, so the window drops into place and rises away. With a resting y of
  // 675, a show runs from 685 to 675 and a hide from 675 to 685. A transition value outside the
  // enum neither slides nor fades but still takes this path.
  const double startY = slides && in ? py + kStatusWindowSlide : py;
  const double endY = slides && !in ? py + kStatusWindowSlide : py;
  double startAlpha = 1;
  double endAlpha = 1;
  if (fades) {
    startAlpha = in ? (slides ? 0.01 : 0) : 1;
    endAlpha = in ? 1 : 0;
  }
  // Must come before the first offset move: while re-placing is on, setFrame() would put the
  // window back at its resting place.
  if (slides) autoTransformFrame_ = false;
  setFrameOrigin(Point{px, startY});
  setAlphaValue(startAlpha);
  // For a show the matching notice follows within this call. For a hide it comes after the
  // animation, so observers see the window as open until it is gone.
  platform::KeyValueObserving::willChangeValueForKey(*this, "open");
  if (in) {
    sendStatusWindowHook(contentViewController_, StatusWindowHook::WillUnveil);
    orderFront();
    setOpen(true);
    platform::KeyValueObserving::didChangeValueForKey(*this, "open");
  } else {
    sendStatusWindowHook(contentViewController_, StatusWindowHook::WillVeil);
  }

  // The animation starts in a later turn of the main queue, when the starting origin and alpha are
  // set and this call has returned.
  platform::DispatchQueue::main()->async([self, in, slides, px, endY, endAlpha, finish] {
    auto completed = [self, in, slides, finish] {
      if (in) {
        sendStatusWindowHook(self->contentViewController_, StatusWindowHook::DidUnveil);
        // The window becomes key only at the end of the animation; from then on, losing key status
        // makes QNStatusItem ask for a hide.
        self->makeKeyWindow();
      } else {
        self->orderOut();
        self->close();
        // Changed after the window has left the screen, so neither observers nor the DidVeil hook
        // hear of a hide that is still in progress.
        self->setOpen(false);
        platform::KeyValueObserving::didChangeValueForKey(*self, "open");
        sendStatusWindowHook(self->contentViewController_, StatusWindowHook::DidVeil);
      }
      if (slides) {
        // Re-placing goes back on, and setFrame() with the current frame returns the window to its
        // resting place. After a hide this takes back the 10 points; after a show it also picks up
        // a changed position view.
        self->autoTransformFrame_ = true;
        self->setFrame(self->frame(), false);
      }
      // Last, so that a queued next transition starts with open_ and the frame settled.
      finish();
    };
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(kStatusWindowAnimationDuration);
          context.setTimingFunction(platform::MediaTimingFunction::functionWithName(
              in ? platform::kMediaTimingFunctionEaseOut : platform::kMediaTimingFunctionEaseIn));
          platform::WindowAnimator animator(self);
          animator.setAlphaValue(endAlpha);
          if (slides) animator.setFrameOrigin(Point{px, endY});
        },
        completed);
  });
}

// Swaps the content while keeping the hooks balanced: in an open window the old controller is
// veiled and the new one unveiled, while in a closed one neither hears anything. Null leaves the
// container empty.
void QNStatusItemWindow::setItemWindowContentViewController(
    std::shared_ptr<platform::ViewController> controller) {
  if (contentViewController_) {
    if (open_) sendStatusWindowHook(contentViewController_, StatusWindowHook::WillVeil);
    // Asking for view() could load a view just to remove it.
    if (contentViewController_->isViewLoaded()) {
      contentViewController_->view()->removeFromSuperview();
    }
    if (open_) sendStatusWindowHook(contentViewController_, StatusWindowHook::DidVeil);
  }
  contentViewController_ = std::move(controller);
  if (!contentViewController_) return;
  if (auto view = contentViewController_->view(); view && containerView_) {
    if (open_) sendStatusWindowHook(contentViewController_, StatusWindowHook::WillUnveil);
    containerView_->addSubview(view);
    if (open_) sendStatusWindowHook(contentViewController_, StatusWindowHook::DidUnveil);
    // Placed by the container's constraints only.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Pins the view to the container's four edges, so the two share one size.
    const std::map<std::string, std::shared_ptr<platform::View>> views = {{"contentView", view}};
    for (const char* format : {"V:|[contentView]|", "H:|[contentView]|"}) {
      containerView_->addConstraints(
          platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
    }
    view->setNeedsLayout(true);
    containerView_->setNeedsLayout(true);
    // Layout runs from the content outwards, through the container and then the window, so each
    // step works with the sizes settled inside it.
    view->layoutSubtreeIfNeeded();
    containerView_->layoutSubtreeIfNeeded();
  }
  layoutIfNeeded();
}
