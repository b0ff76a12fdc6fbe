// Views: rectangles in a window's tree with a frame (in the superview's
// coordinates) and bounds (their own), bottom-left origin unless flipped,
// subviews in back-to-front order, hidden and alpha, a needs-display mark and
// a display pass that calls drawRect into a cairo context, coordinate
// conversion and hit testing, and a tool tip.
//
// Views also take part in auto layout (their block in the class):
// installed constraints and layout guides, intrinsic content size with
// hugging and compression resistance, the translation of the autoresizing
// mask into constraints, and the layout pass (LayoutEngine.h).
//
// Capabilities that only some views have (highlighted, enabled, first
// responder) are virtual queries paired with an explicit "responds" query,
// so that callers can tell "answers no" from "does not answer".
//
// A view may draw through a layer: layer-backed (wantsLayer; the view makes
// its layer with makeBackingLayer and is its delegate) or layer-hosting (a
// layer set before wantsLayer, drawn instead of drawRect). The layer keeps
// the view's bounds, frame, alpha and hidden state; its appearance (shadow,
// background, border, corner radius, masks to bounds, transform, sublayers)
// is drawn around the view's content as it shows now.
// Views also take events (as responders), keep tracking areas that their
// window serves, hear when they move into or out of a window, and answer
// key equivalents for their subtree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/LayerDelegate.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutItem.h"
#include "platform/ui/Responder.h"

namespace platform {

class GraphicsContext;
class Layer;
class LayoutEngine;
class LayoutGuide;
class ViewAnimator;
class TrackingArea;
class Transition;
class UIEvent;
class ViewController;
class Window;

// No intrinsic size in a dimension.
inline constexpr double kViewNoIntrinsicMetric = -1;

// Posted (object: the view) after a frame change of a view that posts them.
inline constexpr const char* kViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";
// Posted (object: the view) after a bounds change of a view that posts them.
inline constexpr const char* kViewBoundsDidChangeNotification = "NSViewBoundsDidChangeNotification";

class View : public Responder, public LayoutItem, public LayoutAnchors, public LayerDelegate {
 public:
  explicit View(Rect frame = {});
  ~View() override;

  Rect frame() const { return frame_; }
  virtual void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  // Off by default: whether setFrame posts kViewFrameDidChangeNotification.
  bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setPostsFrameChangedNotifications(bool posts) { postsFrameChanged_ = posts; }
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  void setBoundsOrigin(Point origin);
  // Off by default: whether setBounds and setBoundsOrigin post
  // kViewBoundsDidChangeNotification (a clip view's scrolling does).
  bool postsBoundsChangedNotifications() const { return postsBoundsChanged_; }
  void setPostsBoundsChangedNotifications(bool posts) { postsBoundsChanged_ = posts; }

  virtual bool isFlipped() const { return flipped_; }
  // For plain views; subclasses may override isFlipped instead.
  void setFlipped(bool flipped) { flipped_ = flipped; }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  // Directly below or above `relativeTo` among the subviews; without that
  // sibling, at the back (below) or the front (above). Every adding passes
  // here, so a view that follows what is added to it overrides this one.
  virtual void addSubview(const std::shared_ptr<View>& view, bool below, const View* relativeTo);
  void removeFromSuperview();
  // Reorders the subviews (stably) by `less`, keeping every constraint.
  void sortSubviews(const std::function<bool(const View& a, const View& b)>& less);
  // Puts `newView` where `oldView` (a subview) stands; nothing when it is not one.
  void replaceSubview(const std::shared_ptr<View>& oldView, const std::shared_ptr<View>& newView);
  bool isDescendantOf(const View& view) const;
  // The window of the view's tree; null when it is in none.
  std::shared_ptr<Window> window() const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  // Tool tips over parts of the view (in its coordinates), each showing its
  // text; the tag names one. A view of many parts moves or drops one tip by
  // its tag without going over the others.
  struct ToolTipRect {
    std::int64_t tag = 0;
    Rect rect;
    std::string text;
    Value userData;
  };
  std::int64_t addToolTipRect(const Rect& rect, std::string text, Value userData = {});
  // False when no tip has the tag (it was removed, or never added here).
  bool setToolTipRect(std::int64_t tag, const Rect& rect, std::string_view text);
  void removeToolTip(std::int64_t tag) { toolTipRects_.erase(tag); }
  void removeAllToolTips() { toolTipRects_.clear(); }
  // In the order they were added (by tag), after settleToolTipRects.
  std::vector<ToolTipRect> toolTipRects() const;
  // The user-interface identifier (empty: none).
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needsDisplay);
  // Marks the view for redrawing (whole: rects are not unioned); virtual so
  // that a view can follow which parts were asked for.
  virtual void setNeedsDisplayInRect(const Rect& rect);
  // Draws the view in its bounds; `dirtyRect` is the part that needs it.
  virtual void drawRect(const Rect& dirtyRect) {}
  // Draws the view and its subviews into the context, whose current user
  // space must be the view's superview's (or the window's) coordinates.
  void displayInContext(GraphicsContext& context);
  // The view and its subviews at `scale` pixels per point.
  std::shared_ptr<BitmapImageRep> renderToBitmap(double scale = 1);

  // Point and rect conversion; a null view means the window's base coordinates.
  Point convertPointFromView(Point point, const View* view) const;
  Point convertPointToView(Point point, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  // The part of the bounds its ancestors' bounds leave showing (empty when
  // none does); the bounds for a view without a superview.
  Rect visibleRect() const;
  // Scrolls the nearest enclosing clip view so that the point (in this
  // view's coordinates) lies at the clip view's bounds origin, as far as
  // the clip view allows; nothing outside a clip view.
  void scrollPoint(Point point);
  // The deepest visible view under the point (in the superview's coordinates).
  View* hitTest(Point point);
  // Whether the mouse at the point is in the rect: the edge at the top of
  // the screen belongs to it, the one at the bottom not (which edge that is
  // depends on the view's flipping).
  bool mouseInRect(Point point, const Rect& rect) const;

  virtual bool respondsToIsHighlighted() const { return false; }
  virtual bool isHighlighted() const { return false; }
  virtual bool respondsToIsEnabled() const { return false; }
  virtual bool isEnabled() const { return true; }
  virtual bool respondsToIsFirstResponder() const { return false; }
  virtual bool isFirstResponder() const { return false; }

  // The transform from this view's coordinates to its window's base coordinates.
  AffineTransform transformToWindow() const;

  // Internal: the controller whose view this is (it clears itself when it
  // goes); it then sits between the view and its superview in the
  // responder chain.
  ViewController* viewController() const { return viewController_; }
  void setViewController(ViewController* controller);

  // Internal: the window sets itself on the root of its tree.
  void setHostingWindow(const std::shared_ptr<Window>& window) { hostingWindow_ = window; }

  // --- Auto layout ---------------------------------------------------------

  // On by default: the autoresizing mask and frame become required
  // constraints, so code that sets frames keeps working in a laid-out tree.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask);
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
  // Springs and struts: what a frame-size change does to subviews that
  // translate their mask (AutoresizingMask.h).
  void resizeSubviewsWithOldSize(Size oldSize);
  virtual void resizeWithOldSuperviewSize(Size oldSize);

  const LayoutConstraints& constraints() const { return constraints_; }
  // Installs the constraint here (it leaves the view it was installed on).
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const LayoutConstraints& constraints);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void removeConstraints(const LayoutConstraints& constraints);

  const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return layoutGuides_; }
  void addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
  void removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);

  // kViewNoIntrinsicMetric in a dimension without one (the default).
  virtual Size intrinsicContentSize() const {
    return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
  }
  void invalidateIntrinsicContentSize();
  // Hugging keeps the view from growing past its intrinsic size (250 by
  // default), compression resistance from shrinking below it (750).
  LayoutPriority contentHuggingPriorityForOrientation(LayoutConstraintOrientation o) const;
  void setContentHuggingPriority(LayoutPriority priority, LayoutConstraintOrientation o);
  LayoutPriority contentCompressionResistancePriorityForOrientation(
      LayoutConstraintOrientation o) const;
  void setContentCompressionResistancePriority(LayoutPriority priority,
                                               LayoutConstraintOrientation o);
  // Baselines for the baseline attributes, measured from the bottom and top.
  virtual double baselineOffsetFromBottom() const { return 0; }
  virtual double firstBaselineOffsetFromTop() const { return 0; }
  // The smallest size the constraints within the view's subtree allow.
  Size fittingSize();

  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needsLayout);
  // Positions the subviews (and layout guides) as the solved constraints
  // say; subclasses that place subviews themselves override it.
  virtual void layout();
  // Brings constraints up to date, solves, and lays out this view and its
  // subtree (this view's own frame included when constraints decide it).
  void layoutSubtreeIfNeeded();
  bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
  void setNeedsUpdateConstraints(bool needs);
  // Called before a layout pass on views that need it; subclasses update
  // their constraints here and call the base.
  virtual void updateConstraints() { needsUpdateConstraints_ = false; }
  void updateConstraintsForSubtreeIfNeeded();

  View* layoutItemView() override { return this; }
  std::string layoutItemDescription() const override;

  // Internal to the layout engine: the engine of the tree this view is the
  // root of, and the pass that last laid the view out.
  LayoutEngine* layoutEngine() const { return layoutEngine_.get(); }
  // The root of the laid-out tree: the topmost superview, or in a window
  // its content view (the frame view around it follows the window's frame).
  View* layoutRoot();
  LayoutEngine& ensureLayoutEngine();
  // The engine that measures this view's fitting size, kept between
  // measurements so that a small change is solved, not the whole subtree.
  LayoutEngine& ensureFittingEngine();
  std::uint64_t layoutPass() const { return layoutPass_; }
  void markLaidOut(std::uint64_t pass) {
    layoutPass_ = pass;
    needsLayout_ = false;
  }

  // --- Layers and animation ---
  bool wantsLayer() const { return wantsLayer_; }
  // On: the view draws through a layer (its own from makeBackingLayer unless
  // one was set); off: a backing layer is dropped.
  void setWantsLayer(bool wantsLayer);
  const std::shared_ptr<Layer>& layer() const { return layer_; }
  // Before wantsLayer the view becomes layer-hosting; after, the layer backs it.
  void setLayer(std::shared_ptr<Layer> layer);
  bool isLayerHosting() const { return layer_ && hostsLayer_; }
  virtual std::shared_ptr<Layer> makeBackingLayer();
  // As its backing layer's delegate the view keeps its layer's changes from
  // animating, unless the current animation group allows implicit animation.
  bool respondsToLayerOperation(LayerDelegateOperation operation) const override;
  Value actionForLayer(Layer& layer, std::string_view key) override;
  // A proxy whose changes animate in the current animation group.
  ViewAnimator animator();
  // The transitions the animator runs for a key ("subviews", "hidden").
  std::shared_ptr<Transition> animationForKey(std::string_view key) const;
  void setAnimationForKey(std::shared_ptr<Transition> animation, std::string_view key);

  // --- Questions and notices for subclasses ---
  // Whether the view fills its bounds with opaque paint.
  virtual bool isOpaque() const { return false; }
  // Whether a press on the view may drag its window.
  virtual bool mouseDownCanMoveWindow() const { return !isOpaque(); }
  // After the view joined or left a superview.
  virtual void viewDidMoveToSuperview() {}

  // --- Events, tracking areas and window moves ---------------------------
  virtual bool allowsVibrancy() const { return false; }

  // Areas in the view's coordinates, served by its window while the view is
  // in one and visible.
  void addTrackingArea(const std::shared_ptr<TrackingArea>& area);
  void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
  const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
  // Run by the window after the view's geometry or window changed (before
  // it serves the next event); views replace their areas here.
  virtual void updateTrackingAreas() {}

  // Before and after the view (with its subtree) moves into another window
  // or out of one (null).
  virtual void viewWillMoveToWindow(Window* newWindow) {}
  virtual void viewDidMoveToWindow() {}

  // Whether `button`, a standard window button among the subviews, shows
  // its symbol: the group of buttons is hovered. No by default.
  virtual bool mouseInGroup(const View& button) const { return false; }

  // Offers a key equivalent to the subviews, front to back; true when one
  // of them took it.
  virtual bool performKeyEquivalent(const UIEvent& event);

 protected:
  std::shared_ptr<LayoutItem> anchorItem() override;
  // Told before the tool tips are read: a view that leaves some tips a move
  // behind brings them up to date here (tags and order stay).
  virtual void settleToolTipRects() {}

 private:
  AffineTransform transformToSuperview() const;
  void postBoundsChanged();
  // Drops constraints on the old ancestors that name this view or its subtree.
  void removeConstraintsReferencingSubtreeFrom(View* formerSuperview);
  void noteLayoutChange();
  void attachLayerDelegate();
  void syncLayer();
  void displayThroughLayer(GraphicsContext& context);
  void drawContentAndSubviews(GraphicsContext& context, bool drawSelf);
  void treeWillMoveToWindow(Window* newWindow);
  void treeDidMoveToWindow();
  // Tells the window that tracking areas must be brought up to date.
  void geometryChanged();
  // Points the responder chain at the superview, through the controller.
  void linkNextResponder(const std::shared_ptr<Responder>& superview);

  Rect frame_;
  Rect bounds_;
  bool flipped_ = false;
  bool postsFrameChanged_ = false;
  bool postsBoundsChanged_ = false;
  View* superview_ = nullptr;                 // the superview owns its subviews
  ViewController* viewController_ = nullptr;  // cleared by the controller
  std::weak_ptr<Window> hostingWindow_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool needsDisplay_ = true;
  std::string toolTip_;
  // Keyed by tag; ordered, so that the list answers in the order of adding.
  std::map<std::int64_t, ToolTipRect> toolTipRects_;
  std::int64_t nextToolTipTag_ = 1;
  std::string identifier_;

  // Auto layout.
  bool translatesMask_ = true;
  unsigned autoresizingMask_ = 0;
  bool autoresizesSubviews_ = true;
  LayoutConstraints constraints_;
  std::vector<std::shared_ptr<LayoutGuide>> layoutGuides_;
  LayoutPriority hugging_[2] = {kLayoutPriorityDefaultLow, kLayoutPriorityDefaultLow};
  LayoutPriority compression_[2] = {kLayoutPriorityDefaultHigh, kLayoutPriorityDefaultHigh};
  bool needsLayout_ = false;
  bool needsUpdateConstraints_ = false;
  std::uint64_t layoutPass_ = 0;
  std::unique_ptr<LayoutEngine> layoutEngine_;
  std::unique_ptr<LayoutEngine> fittingEngine_;

  // Layers.
  bool wantsLayer_ = false;
  bool hostsLayer_ = false;
  std::shared_ptr<Layer> layer_;
  std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
  std::map<std::string, std::shared_ptr<Transition>, std::less<>> animations_;
};

}  // namespace platform
