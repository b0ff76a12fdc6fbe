/*
 * Keeps a tree of views and carries geometry, drawing, events and layout through it. A superview
 * owns its subviews, while the pointer back up is raw, so the code that links or unlinks a view
 * updates both sides together. Subviews are ordered back to front: drawing walks the list
 * forwards, hit testing and key equivalents backwards. Changes that affect layout end in
 * noteLayoutChange, which asks the window for a pass, and changes to frame, bounds, alpha or
 * hiding are copied to the layer, if there is one. Coordinate conversion, hit testing and
 * layerless drawing share transformToSuperview.
 */
#include "platform/ui/View.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/host/ScreenChanges.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

// Bounds start at the origin with the frame's size, so a new view's own coordinates begin at its
// corner.
View::View(Rect frame) : frame_(frame), bounds_{{0, 0}, frame.size} {}

View::~View() {
  // Subviews, constraints and guides are shared and may outlive this view. Their raw pointers back
  // to it are cleared here, or they would dangle.
  for (const auto& subview : subviews_) subview->superview_ = nullptr;
  for (const auto& constraint : constraints_) constraint->setInstalledView(nullptr);
  for (const auto& guide : layoutGuides_) guide->setOwningView(nullptr);
}

void View::setFrame(const Rect& frame) {
  // Marked before the comparison, so setting an equal frame still asks for a redraw, though it
  // does nothing else.
  needsDisplay_ = true;
  if (frame == frame_) return;
  ScreenChanges::note();
  Size oldSize = frame_.size;
  frame_ = frame;
  // The size follows the frame but the bounds origin stays, so a scrolled view keeps its scroll
  // position when resized.
  bounds_.size = frame.size;
  if (oldSize != frame.size) {
    needsLayout_ = true;
    // The bounds must hold the new size by now: the subviews work out the change as the
    // superview's current bounds minus this old size. A pure move skips the step.
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(oldSize);
  }
  // Frames the layout pass sets are its results, not changes to lay out.
  if (!isApplyingLayout()) noteLayoutChange();
  syncLayer();
  geometryChanged();
  if (postsFrameChanged_) {
    // The sender is null when no shared_ptr owns the view, as during construction;
    // shared_from_this would throw there.
    NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification,
                                             weak_from_this().lock());
  }
}

void View::setBounds(const Rect& bounds) {
  const bool changed = bounds != bounds_;
  if (changed) ScreenChanges::note();
  // The frame is left alone, so bounds and frame may differ in size after this. Coordinate
  // conversion shifts and flips but does not scale to make up for it.
  bounds_ = bounds;
  syncLayer();
  if (changed) postBoundsChanged();
}

void View::setBoundsOrigin(Point origin) {
  const bool changed = origin != bounds_.origin;
  if (changed) ScreenChanges::note();
  bounds_.origin = origin;
  syncLayer();
  // Posted last, so observers find the new origin in place and the layer already in step.
  if (changed) postBoundsChanged();
}

void View::postBoundsChanged() {
  if (!postsBoundsChanged_) return;
  NotificationCenter::defaultCenter().post(kViewBoundsDidChangeNotification,
                                           weak_from_this().lock());
}

void View::sortSubviews(const std::function<bool(const View& a, const View& b)>& less) {
  // Sorting changes the stacking: the last view is in front. The stable sort keeps views that
  // compare equal in their present order.
  std::stable_sort(subviews_.begin(), subviews_.end(),
                   [&less](const auto& a, const auto& b) { return less(*a, *b); });
  needsDisplay_ = true;
  ScreenChanges::note();
}

void View::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }
void View::setFrameSize(Size size) { setFrame(Rect{frame_.origin, size}); }

void View::addSubview(const std::shared_ptr<View>& view) { addSubview(view, false, nullptr); }

void View::addSubview(const std::shared_ptr<View>& view, bool below, const View* relativeTo) {
  // Refusing a view that is this one or one of its ancestors keeps the tree free of cycles, on
  // which the loops that climb superview_ depend to end.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  ScreenChanges::note();
  const auto oldWindow = view->window();
  const auto newWindow = window();
  const bool windowChanges = oldWindow != newWindow;
  // Told while the view still hangs in its old place, so viewWillMoveToWindow can still reach the
  // old window and superview.
  if (windowChanges) view->treeWillMoveToWindow(newWindow.get());
  if (view->superview_) {
    // Moved without leaving a window in between: no window change is told.
    View* parent = view->superview_;
    std::erase(parent->subviews_, view);
    parent->needsDisplay_ = true;
    // Constraints that ancestors hold between the moved subtree and other views are dropped, even
    // when the view stays under the same superview.
    view->removeConstraintsReferencingSubtreeFrom(parent);
    parent->noteLayoutChange();
  }
  view->superview_ = this;
  // shared_from_this needs the receiver to be owned by a shared_ptr, so a view cannot add subviews
  // in its own constructor.
  view->linkNextResponder(std::static_pointer_cast<Responder>(shared_from_this()));
  view->attachLayerDelegate();
  // Next to the sibling when it is one; otherwise at the back or the front.
  auto sibling = std::find_if(subviews_.begin(), subviews_.end(),
                              [relativeTo](const auto& v) { return v.get() == relativeTo; });
  // The search runs after the view left its old list, so the position is right for reordering too.
  // With A, B, C, placing a view below B gives A, new, B, C, and above B gives A, B, new, C.
  if (sibling != subviews_.end()) {
    subviews_.insert(below ? sibling : sibling + 1, view);
  } else if (relativeTo == nullptr && below) {
    subviews_.insert(subviews_.begin(), view);
  } else {
    // Also reached when relativeTo is not a subview of this view: the new view then goes to the
    // front, even if below was asked for.
    subviews_.push_back(view);
  }
  // The new view is drawn; the receiver itself is not marked, as on the
  // platform: a view whose drawing depends on its subviews marks itself.
  view->needsDisplay_ = true;
  // The tree it joins has an engine of its own; the view keeps its engine
  // for when it stands alone again (a collection view's reused item is laid
  // out on its own before it is shown): that engine then solves only what
  // changed in between.
  noteLayoutChange();
  // The callbacks come once the links, the order and the layout note are in place, so an override
  // may query or change the tree.
  view->viewDidMoveToSuperview();
  if (windowChanges) view->treeDidMoveToWindow();
  if (newWindow) newWindow->invalidateTrackingAreas();
}

void View::scrollPoint(Point point) {
  for (View* ancestor = superview_; ancestor; ancestor = ancestor->superview_) {
    auto* clip = dynamic_cast<ClipView*>(ancestor);
    // The nearest enclosing clip view does the scrolling and ends the search. Without one the call
    // has no effect.
    if (!clip) continue;
    clip->scrollToPoint(convertPointToView(point, clip));
    // The scroll view is told separately because moving the clip view's bounds is a step of its
    // own. A clip view may also stand without a scroll view.
    if (auto* scroll = dynamic_cast<ScrollView*>(clip->superview())) {
      scroll->reflectScrolledClipView();
    }
    return;
  }
}

void View::setViewController(ViewController* controller) {
  // A raw pointer that does not keep the controller alive. The responder chain is rebuilt at once,
  // since the controller takes a place in it.
  viewController_ = controller;
  std::shared_ptr<Responder> next;
  // A superview that is being freed (its controllers' items let go of their
  // views as it goes) is no next responder any more.
  if (superview_) next = std::static_pointer_cast<Responder>(superview_->weak_from_this().lock());
  linkNextResponder(next);
}

void View::linkNextResponder(const std::shared_ptr<Responder>& superview) {
  std::shared_ptr<Responder> controller;
  if (viewController_) {
    // The lock gives null when no shared_ptr owns the controller any more; the view then links
    // straight to its superview.
    controller = std::dynamic_pointer_cast<Responder>(viewController_->weak_from_this().lock());
  }
  if (!controller) {
    setNextResponder(superview);
    return;
  }
  // The chain runs from the view to its controller and on to the superview, so an event the view
  // passes on reaches the controller first.
  controller->setNextResponder(superview);
  setNextResponder(controller);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  ScreenChanges::note();
  // Keep the view alive while it leaves its superview's list.
  auto self = std::static_pointer_cast<View>(shared_from_this());
  // Read before unlinking: window() climbs through superview_ and would find nothing afterwards.
  const auto oldWindow = window();
  if (oldWindow) treeWillMoveToWindow(nullptr);
  std::erase(parent->subviews_, self);
  superview_ = nullptr;
  linkNextResponder(nullptr);
  parent->needsDisplay_ = true;
  // The former superview is passed in because superview_ is already null and the ancestors can no
  // longer be reached from here.
  removeConstraintsReferencingSubtreeFrom(parent);
  parent->noteLayoutChange();
  viewDidMoveToSuperview();
  if (oldWindow) {
    treeDidMoveToWindow();
    oldWindow->invalidateTrackingAreas();
  }
}

void View::replaceSubview(const std::shared_ptr<View>& oldView,
                          const std::shared_ptr<View>& newView) {
  if (!oldView || oldView->superview_ != this) return;
  // The new view goes in just behind the old one, which then leaves, so it takes over the same
  // place: A, old, B becomes A, new, old, B and then A, new, B. A null new view simply removes the
  // old one.
  if (newView && newView != oldView) addSubview(newView, true, oldView.get());
  if (newView != oldView) oldView->removeFromSuperview();
}

std::shared_ptr<Transition> View::animationForKey(std::string_view key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void View::setAnimationForKey(std::shared_ptr<Transition> animation, std::string_view key) {
  // Setting null removes the key's entry, so animationForKey returns null for it again.
  if (animation) {
    animations_.insert_or_assign(std::string(key), std::move(animation));
  } else if (auto it = animations_.find(key); it != animations_.end()) {
    animations_.erase(it);
  }
}

void View::treeWillMoveToWindow(Window* newWindow) {
  viewWillMoveToWindow(newWindow);
  // The walk uses a copy because a callback may add or remove subviews, which would invalidate
  // iterators into the list. The copy also keeps them alive meanwhile. A superview is told before
  // its subviews.
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    subview->treeWillMoveToWindow(newWindow);
  }
}

void View::treeDidMoveToWindow() {
  viewDidMoveToWindow();
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    subview->treeDidMoveToWindow();
  }
}

void View::geometryChanged() {
  // Tracking areas depend on where views lie in the window, so a frame change makes the window
  // work them out again. Outside a window there is nothing to do.
  if (auto w = window()) w->invalidateTrackingAreas();
}

void View::addTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  // Null areas and areas already in the list are ignored, so adding one twice still takes a single
  // removal.
  if (!area ||
      std::find(trackingAreas_.begin(), trackingAreas_.end(), area) != trackingAreas_.end())
    return;
  trackingAreas_.push_back(area);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  std::erase(trackingAreas_, area);
}

bool View::performKeyEquivalent(const UIEvent& event) {
  // The front view is asked first, and the first one to answer true ends the search. Hidden views
  // are passed over together with their subtrees.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto subview = *it;  // kept alive while it answers
    if (!subview->isHidden() && subview->performKeyEquivalent(event)) return true;
  }
  return false;
}

bool View::isDescendantOf(const View& view) const {
  // The walk starts at this view, so a view counts as its own descendant; addSubview and the
  // constraint clean-up rely on that.
  for (const View* v = this; v; v = v->superview_) {
    if (v == &view) return true;
  }
  return false;
}

std::shared_ptr<Window> View::window() const {
  const View* top = this;
  while (top->superview_) top = top->superview_;
  auto window = top->hostingWindow_.lock();
  // The top view may remember a window that has since taken another frame view. Checking from the
  // window's side keeps such a detached tree from claiming it.
  if (!window || window->frameView().get() != top) return nullptr;
  return window;
}

void View::setHidden(bool hidden) {
  if (hidden != hidden_) ScreenChanges::note();
  hidden_ = hidden;
  // The superview is marked, not this view: it has to repaint the area that the view covers or
  // uncovers.
  if (superview_) superview_->needsDisplay_ = true;
  syncLayer();
}

std::int64_t View::addToolTipRect(const Rect& rect, std::string text, Value userData) {
  const std::int64_t tag = nextToolTipTag_++;
  // Tags only grow: the new tip goes at the end.
  toolTipRects_.emplace_hint(toolTipRects_.end(), tag,
                             ToolTipRect{tag, rect, std::move(text), std::move(userData)});
  return tag;
}

bool View::setToolTipRect(std::int64_t tag, const Rect& rect, std::string_view text) {
  const auto it = toolTipRects_.find(tag);
  // An unknown tag changes nothing and returns false, so the caller can tell that it has to add
  // the tip anew.
  if (it == toolTipRects_.end()) return false;
  it->second.rect = rect;
  if (it->second.text != text) it->second.text = text;
  return true;
}

std::vector<View::ToolTipRect> View::toolTipRects() const {
  // Settling moves tips the view already owns; what a reader gets is the
  // settled list.
  const_cast<View*>(this)->settleToolTipRects();
  std::vector<ToolTipRect> tips;
  tips.reserve(toolTipRects_.size());
  for (const auto& [tag, tip] : toolTipRects_) tips.push_back(tip);
  return tips;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  // Starts at the view itself, so its own hidden flag counts as well.
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::setAlphaValue(double alpha) {
  // The clamped value is compared: setting 1.7 on an opaque view becomes 1.0 and is not noted as a
  // screen change, though the view is still marked for display.
  if (std::clamp(alpha, 0.0, 1.0) != alpha_) ScreenChanges::note();
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  needsDisplay_ = true;
  syncLayer();
}

void View::setNeedsDisplay(bool needsDisplay) {
  if (needsDisplay) ScreenChanges::note();
  needsDisplay_ = needsDisplay;
}
// Cuts the bounds down by the bounds of each ancestor in turn, in this view's coordinates. A view
// 100 wide at x 60 in a superview 100 wide shows x 0 to 40. Hidden flags play no part.
Rect View::visibleRect() const {
  Rect visible = bounds_;
  for (const View* ancestor = superview_; ancestor; ancestor = ancestor->superview_) {
    const Rect shown = convertRectFromView(ancestor->bounds(), ancestor);
    const auto overlap = rectIntersection(visible, shown);
    // Once nothing is left in one ancestor, the ones further up cannot bring it back.
    if (!overlap) return {};
    visible = *overlap;
  }
  return visible;
}

// The rectangle is ignored and the whole view is marked, since dirtiness is a single flag.
void View::setNeedsDisplayInRect(const Rect&) {
  ScreenChanges::note();
  needsDisplay_ = true;
}

// Removes the bounds origin, mirrors y if the two views disagree on direction, then adds the frame
// origin. For a flipped view 100 high at (10, 20) in an unflipped superview, with bounds at the
// origin, (0, 30) becomes (0, 70) and then (10, 90).
AffineTransform View::transformToSuperview() const {
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  AffineTransform t = AffineTransform::translation(-bounds_.origin.x, -bounds_.origin.y);
  if (isFlipped() != parentFlipped) {
    t = t.concatenating(AffineTransform{1, 0, 0, -1, 0, frame_.size.height});
  }
  return t.concatenating(AffineTransform::translation(frame_.origin.x, frame_.origin.y));
}

AffineTransform View::transformToWindow() const {
  AffineTransform t;
  // Steps are joined from the inside out, so a point passes through the innermost view first. In a
  // tree without a window the result is in the space around the topmost view.
  for (const View* v = this; v; v = v->superview_) t = t.concatenating(v->transformToSuperview());
  return t;
}

Point View::convertPointFromView(Point point, const View* view) const {
  // A null view stands for window coordinates, here and in the other three conversions.
  Point inWindow = view ? view->transformToWindow().apply(point) : point;
  // Should the transform have no inverse, the identity is used and the point comes back in window
  // coordinates.
  return transformToWindow().inverted().value_or(AffineTransform{}).apply(inWindow);
}

Point View::convertPointToView(Point point, const View* view) const {
  Point inWindow = transformToWindow().apply(point);
  return view ? view->transformToWindow().inverted().value_or(AffineTransform{}).apply(inWindow)
              : inWindow;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  AffineTransform toWindow = view ? view->transformToWindow() : AffineTransform{};
  AffineTransform fromWindow = transformToWindow().inverted().value_or(AffineTransform{});
  // The two transforms are joined first, so the rectangle is converted once.
  return transformRect(toWindow.concatenating(fromWindow), rect);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  AffineTransform fromWindow =
      view ? view->transformToWindow().inverted().value_or(AffineTransform{}) : AffineTransform{};
  return transformRect(transformToWindow().concatenating(fromWindow), rect);
}

bool View::mouseInRect(Point point, const Rect& rect) const {
  // One edge of each pair is left out so that adjoining rectangles do not both claim a point.
  // Unflipped, a rectangle from y 0 to 10 holds 10 but not 0, and the one above it, from 10 to 20,
  // does not hold 10. Flipped, it is the other way round.
  if (point.x < minX(rect) || point.x >= maxX(rect)) return false;
  return isFlipped() ? point.y >= minY(rect) && point.y < maxY(rect)
                     : point.y > minY(rect) && point.y <= maxY(rect);
}

View* View::hitTest(Point point) {
  if (hidden_) return nullptr;
  // The point arrives in the superview's coordinates. It is turned into the view's own, which is
  // just what the subviews expect in turn.
  Point local = transformToSuperview().inverted().value_or(AffineTransform{}).apply(point);
  // A point outside the bounds ends the search here, so parts of subviews that stick out cannot be
  // hit.
  if (!pointInRect(local, bounds_)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    // Front to back: the first subview hit hides those behind it. With no hit among them the view
    // itself is the answer.
    if (View* hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

void View::displayInContext(GraphicsContext& context) {
  // Skips the whole subtree, since subviews are drawn from here.
  if (hidden_) return;
  if (layer_) {
    displayThroughLayer(context);
    return;
  }
  context.saveGraphicsState();
  // The context has to arrive in the superview's space. The surrounding save and restore hand it
  // back unchanged for the next sibling.
  context.concatCTM(transformToSuperview());
  context.setFlipped(isFlipped());
  context.clipToRect(bounds_);
  bool layered = alpha_ < 1;
  if (layered) {
    // Multiplied, not replaced: 0.5 inside an alpha of 0.5 gives 0.25. The transparency layer
    // fades the view and its subviews as one picture, so overlapping parts do not show through
    // each other.
    context.setAlpha(context.alpha() * alpha_);
    context.beginTransparencyLayer();
  }
  drawContentAndSubviews(context, true);
  if (layered) context.endTransparencyLayer();
  context.restoreGraphicsState();
}

void View::drawContentAndSubviews(GraphicsContext& context, bool drawSelf) {
  if (drawSelf) {
    // drawRect takes no context argument, so the scope supplies one for its duration. It closes
    // before the subviews are displayed.
    GraphicsContext::Scope scope(
        std::static_pointer_cast<GraphicsContext>(context.shared_from_this()));
    drawRect(bounds_);
  }
  // Cleared after drawRect and before the subviews: a mark set inside drawRect is lost, while one
  // set as the subviews draw remains.
  needsDisplay_ = false;
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    subview->displayInContext(context);
  }
}

std::shared_ptr<BitmapImageRep> View::renderToBitmap(double scale) {
  auto context = GraphicsContext::bitmapContext(bounds_.size, scale, false);
  if (!context) return nullptr;
  // The superview's space placed so that this view's frame fills the bitmap.
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  // Cancels the frame position that displayInContext will add. For a frame at (10, 20) of height
  // 50 in a flipped superview, y becomes 70 - y: the top edge at 20 lands on 50 and the bottom
  // edge at 70 on 0.
  context->concatCTM(
      parentFlipped
          ? AffineTransform{1, 0, 0, -1, -frame_.origin.x, frame_.origin.y + frame_.size.height}
          : AffineTransform::translation(-frame_.origin.x, -frame_.origin.y));
  context->setFlipped(parentFlipped);
  displayInContext(*context);
  context->flush();
  return context->bitmap();
}

// --- Auto layout -----------------------------------------------------------

void View::noteLayoutChange() {
  // The generation is advanced even without a window, so a tree laid out on its own also learns
  // that it is out of date.
  noteLayoutGenerationChange();
  if (auto window = this->window()) window->setNeedsLayoutPass();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  if (translates == translatesMask_) return;
  translatesMask_ = translates;
  noteLayoutChange();
}

void View::setAutoresizingMask(unsigned mask) {
  if (mask == autoresizingMask_) return;
  autoresizingMask_ = mask;
  noteLayoutChange();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    // Subviews that turned the translation off get their frames from constraints, so the mask must
    // not move them.
    if (subview->translatesAutoresizingMaskIntoConstraints()) {
      subview->resizeWithOldSuperviewSize(oldSize);
    }
  }
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!superview_ || autoresizingMask_ == kViewNotSizable) return;
  Rect bounds = superview_->bounds();
  Rect frame = frame_;
  // Margins are measured from the bounds origin, so a scrolled superview does not distort them.
  // The far margin is what the old size leaves over.
  double lowX = frame.origin.x - bounds.origin.x;
  AutoresizingShares x =
      autoresizingShares(lowX, frame.size.width, oldSize.width - lowX - frame.size.width,
                         autoresizingMask_ & kViewMinXMargin, autoresizingMask_ & kViewWidthSizable,
                         autoresizingMask_ & kViewMaxXMargin);
  double lowY = frame.origin.y - bounds.origin.y;
  AutoresizingShares y = autoresizingShares(
      lowY, frame.size.height, oldSize.height - lowY - frame.size.height,
      autoresizingMask_ & kViewMinYMargin, autoresizingMask_ & kViewHeightSizable,
      autoresizingMask_ & kViewMaxYMargin);
  // The shares split the change in size between low margin, size and high margin. When the
  // superview goes from 200 to 300 wide, dx is 100, and shares of 0.25 and 0.5 move the view by 25
  // and widen it by 50.
  double dx = bounds.size.width - oldSize.width;
  double dy = bounds.size.height - oldSize.height;
  frame.origin.x += x.lowShare * dx;
  frame.size.width += x.sizeShare * dx;
  frame.origin.y += y.lowShare * dy;
  frame.size.height += y.sizeShare * dy;
  setFrame(frame);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint || constraint->installedView() == this) return;
  // A constraint is installed in one view at a time: it leaves its previous holder first, so two
  // lists do not both contain it.
  if (View* previous = constraint->installedView()) previous->removeConstraint(constraint);
  constraints_.push_back(constraint);
  constraint->setInstalledView(this);
  setNeedsLayout(true);
}

void View::addConstraints(const LayoutConstraints& constraints) {
  for (const auto& constraint : constraints) addConstraint(constraint);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  // A constraint held by another view is left there, so its list and its installed view stay in
  // agreement.
  if (!constraint || constraint->installedView() != this) return;
  std::erase(constraints_, constraint);
  constraint->setInstalledView(nullptr);
  setNeedsLayout(true);
}

void View::removeConstraints(const LayoutConstraints& constraints) {
  for (const auto& constraint : constraints) removeConstraint(constraint);
}

void View::removeConstraintsReferencingSubtreeFrom(View* formerSuperview) {
  // An item counts through the view it stands for. A constraint with no second item is judged by
  // its first alone.
  auto inSubtree = [this](const std::shared_ptr<LayoutItem>& item) {
    View* view = item ? item->layoutItemView() : nullptr;
    return view && view->isDescendantOf(*this);
  };
  for (View* ancestor = formerSuperview; ancestor; ancestor = ancestor->superview_) {
    // Gathered first and removed afterwards, because removeConstraint erases from the very list
    // being walked. Constraints held inside the leaving subtree are not looked at and go with it.
    LayoutConstraints leaving;
    for (const auto& constraint : ancestor->constraints_) {
      if (inSubtree(constraint->firstItem()) || inSubtree(constraint->secondItem())) {
        leaving.push_back(constraint);
      }
    }
    ancestor->removeConstraints(leaving);
  }
}

void View::addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
  if (!guide || guide->owningView() == this) return;
  // As with constraints, a guide has one owner, and it leaves the previous one before joining this
  // view.
  if (View* previous = guide->owningView()) previous->removeLayoutGuide(guide);
  layoutGuides_.push_back(guide);
  guide->setOwningView(this);
  setNeedsLayout(true);
}

void View::removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
  if (!guide || guide->owningView() != this) return;
  std::erase(layoutGuides_, guide);
  guide->setOwningView(nullptr);
  setNeedsLayout(true);
}

void View::invalidateIntrinsicContentSize() { setNeedsLayout(true); }

LayoutPriority View::contentHuggingPriorityForOrientation(LayoutConstraintOrientation o) const {
  // The comparison serves as the index: 1 for vertical, 0 otherwise.
  return hugging_[o == LayoutConstraintOrientation::Vertical];
}

void View::setContentHuggingPriority(LayoutPriority priority, LayoutConstraintOrientation o) {
  // Kept within 1 to 1000, so 0 is stored as 1 and 1200 as 1000.
  hugging_[o == LayoutConstraintOrientation::Vertical] = std::clamp(priority, 1.0, 1000.0);
  setNeedsLayout(true);
}

LayoutPriority View::contentCompressionResistancePriorityForOrientation(
    LayoutConstraintOrientation o) const {
  return compression_[o == LayoutConstraintOrientation::Vertical];
}

void View::setContentCompressionResistancePriority(LayoutPriority priority,
                                                   LayoutConstraintOrientation o) {
  compression_[o == LayoutConstraintOrientation::Vertical] = std::clamp(priority, 1.0, 1000.0);
  setNeedsLayout(true);
}

Size View::fittingSize() { return LayoutEngine::fittingSize(*this); }

void View::setNeedsLayout(bool needsLayout) {
  needsLayout_ = needsLayout;
  // Clearing the flag asks for no new pass; setting it does, even if it was set already.
  if (needsLayout) noteLayoutChange();
}

void View::layout() {
  // The frames were solved by the root's engine for the whole tree; this step hands the subviews
  // their share. Without an engine they stay where they are.
  if (LayoutEngine* engine = layoutRoot()->layoutEngine()) engine->applyFramesToSubviews(*this);
}

View* View::layoutRoot() {
  auto window = this->window();
  View* root = this;
  // Stops at the window's content view, so the frame view above it is not laid out with the
  // content. In a tree without a window the topmost view is the root.
  while (root->superview_ && !(window && window->contentView().get() == root)) {
    root = root->superview_;
  }
  return root;
}

void View::layoutSubtreeIfNeeded() { LayoutEngine::layoutSubtree(*this); }

void View::setNeedsUpdateConstraints(bool needs) {
  needsUpdateConstraints_ = needs;
  if (needs) noteLayoutChange();
}

void View::updateConstraintsForSubtreeIfNeeded() {
  // Bottom up: subviews settle their constraints before their superview.
  for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
    subview->updateConstraintsForSubtreeIfNeeded();
  }
  // Subviews have been visited regardless of this view's flag, so a marked view under an unmarked
  // one is still reached.
  if (needsUpdateConstraints_) updateConstraints();
}

std::string View::layoutItemDescription() const {
  // The address tells apart views of the same class.
  return fmt::format("{}:{}", className(), static_cast<const void*>(this));
}

LayoutEngine& View::ensureLayoutEngine() {
  if (!layoutEngine_) layoutEngine_ = std::make_unique<LayoutEngine>();
  return *layoutEngine_;
}

LayoutEngine& View::ensureFittingEngine() {
  // A separate engine from the layout one, built on first use and then kept.
  if (!fittingEngine_) fittingEngine_ = std::make_unique<LayoutEngine>();
  return *fittingEngine_;
}

std::shared_ptr<LayoutItem> View::anchorItem() {
  return std::static_pointer_cast<View>(shared_from_this());
}

// Layers.

void View::setWantsLayer(bool wantsLayer) {
  if (wantsLayer_ == wantsLayer) return;
  wantsLayer_ = wantsLayer;
  // A layer given through setLayer beforehand is kept and still counts as hosted; a backing layer
  // is made only when there is none.
  if (wantsLayer && !layer_) {
    layer_ = makeBackingLayer();
    hostsLayer_ = false;
  } else if (!wantsLayer && !hostsLayer_) {
    layer_.reset();
  }
  attachLayerDelegate();
  syncLayer();
  needsDisplay_ = true;
}

void View::setLayer(std::shared_ptr<Layer> layer) {
  layer_ = std::move(layer);
  // The order of calls decides: a layer set before wantsLayer is hosted and supplies its own
  // content, while one set afterwards replaces the backing layer and the view draws into it.
  hostsLayer_ = layer_ && !wantsLayer_;
  attachLayerDelegate();
  syncLayer();
  needsDisplay_ = true;
}

std::shared_ptr<Layer> View::makeBackingLayer() { return Layer::layer(); }

void View::attachLayerDelegate() {
  // A view made inside a constructor is not owned yet: the delegate is set
  // once it is (when it joins a superview or is displayed).
  if (!layer_ || hostsLayer_ || layer_->delegate()) return;
  if (auto self = std::static_pointer_cast<View>(weak_from_this().lock())) {
    layer_->setDelegate(self);
  }
}

void View::syncLayer() {
  if (!layer_) return;
  // The view's own changes never animate its layer; a hosted layer has a
  // delegate of its own, so the transaction says so.
  Transaction::begin();
  Transaction::setDisableActions(true);
  Point anchor = layer_->anchorPoint();
  layer_->setBounds(bounds_);
  // A layer is placed by its anchor point, not its corner. A frame at (10, 20) of 100 by 50 with
  // the anchor at (0.5, 0.5) gives the position (60, 45).
  layer_->setPosition({frame_.origin.x + anchor.x * frame_.size.width,
                       frame_.origin.y + anchor.y * frame_.size.height});
  layer_->setOpacity(alpha_);
  layer_->setHidden(hidden_);
  // Pairs with the begin above. Without it, actions would stay disabled for layer changes that
  // follow.
  Transaction::commit();
}

bool View::respondsToLayerOperation(LayerDelegateOperation operation) const {
  return operation == LayerDelegateOperation::ActionForLayerForKey;
}

Value View::actionForLayer(Layer& layer, std::string_view key) {
  (void)key;
  // A null value tells the view's own layer to run no action, so it changes at once unless the
  // current context allows implicit animation. The empty value below leaves the choice to the
  // layer's usual lookup.
  if (&layer == layer_.get() && !AnimationContext::currentContext().allowsImplicitAnimation()) {
    return Value::null();
  }
  return {};
}

ViewAnimator View::animator() {
  return ViewAnimator(std::static_pointer_cast<View>(shared_from_this()));
}

void View::displayThroughLayer(GraphicsContext& context) {
  // A view that got its layer inside its constructor could not be made delegate then; by now it
  // normally has an owner.
  attachLayerDelegate();
  auto window = this->window();
  if (window && layer_->contentsScale() != window->backingScaleFactor()) {
    layer_->inheritContentsScaleFromWindow(window->backingScaleFactor(), window.get());
  }
  // While animations run, the in-between state decides on hiding, anchor and transform; otherwise
  // the layer itself does.
  std::shared_ptr<Layer> look = layer_->hasAnimations() ? layer_->presentationLayer() : layer_;
  if (look->isHidden()) return;
  context.saveGraphicsState();
  // The frame's box in the superview, with the layer's transform about its
  // anchor point; then the layer's bounds space (y up).
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  Point anchor = look->anchorPoint();
  double ax = anchor.x * frame_.size.width, ay = anchor.y * frame_.size.height;
  AffineTransform box = AffineTransform::translation(-bounds_.origin.x, -bounds_.origin.y);
  // Depends on the superview's direction alone, because the layer's space has y pointing up. The
  // view's own flip follows in toView, and in a flipped view under a flipped superview the two
  // cancel out.
  if (parentFlipped) box = box.concatenating(AffineTransform{1, 0, 0, -1, 0, frame_.size.height});
  // The anchor is moved to the origin and back so that the transform turns about it: for 100 by 50
  // and a centred anchor, about (50, 25). With an identity transform the two shifts cancel and the
  // plain frame position remains.
  box = box.concatenating(AffineTransform::translation(-ax, -ay))
            .concatenating(look->transform().affine())
            .concatenating(AffineTransform::translation(ax, ay))
            .concatenating(AffineTransform::translation(frame_.origin.x, frame_.origin.y));
  context.concatCTM(box);
  // From the layer's y-up bounds to the view's own coordinates.
  AffineTransform toView =
      isFlipped() ? AffineTransform{1, 0, 0, -1, 0, 2 * bounds_.origin.y + bounds_.size.height}
                  : AffineTransform{};
  // A hosted layer brings its own content, so drawRect is skipped, but the subviews are still
  // drawn.
  bool drawSelf = !hostsLayer_;
  layer_->renderPresentationInContext(context, [this, toView, drawSelf](GraphicsContext& c) {
    c.saveGraphicsState();
    // The context arrives in the layer's y-up space and needs the view's coordinates before
    // clipping, as bounds_ is given in them.
    c.concatCTM(toView);
    c.setFlipped(isFlipped());
    c.clipToRect(bounds_);
    drawContentAndSubviews(c, drawSelf);
    c.restoreGraphicsState();
  });
  context.restoreGraphicsState();
}

}  // namespace platform
