// Views: rectangles in a window's tree with a frame (in the superview's
// coordinates) and bounds (their own), bottom-left origin unless flipped,
// subviews in back-to-front order, hidden and alpha, a needs-display mark and
// a display pass that calls drawRect into a cairo context, coordinate
// conversion and hit testing, and a tool tip.
//
// Capabilities that only some views have (highlighted, enabled, first
// responder) are virtual queries paired with an explicit "responds" query,
// so that callers can tell "answers no" from "does not answer".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform {

class GraphicsContext;
class Window;

class View : public Responder {
 public:
  explicit View(Rect frame = {});
  ~View() override;

  Rect frame() const { return frame_; }
  virtual void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  void setBoundsOrigin(Point origin) { bounds_.origin = origin; }

  virtual bool isFlipped() const { return flipped_; }
  // For plain views; subclasses may override isFlipped instead.
  void setFlipped(bool flipped) { flipped_ = flipped; }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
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

  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needsDisplay);
  void setNeedsDisplayInRect(const Rect& rect);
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
  // The deepest visible view under the point (in the superview's coordinates).
  View* hitTest(Point point);
  bool mouseInRect(Point point, const Rect& rect) const { return pointInRect(point, rect); }

  virtual bool respondsToIsHighlighted() const { return false; }
  virtual bool isHighlighted() const { return false; }
  virtual bool respondsToIsEnabled() const { return false; }
  virtual bool isEnabled() const { return true; }
  virtual bool respondsToIsFirstResponder() const { return false; }
  virtual bool isFirstResponder() const { return false; }

  // The transform from this view's coordinates to its window's base coordinates.
  AffineTransform transformToWindow() const;

  // Internal: the window sets itself on its content view.
  void setHostingWindow(const std::shared_ptr<Window>& window) { hostingWindow_ = window; }

 private:
  AffineTransform transformToSuperview() const;

  Rect frame_;
  Rect bounds_;
  bool flipped_ = false;
  View* superview_ = nullptr;  // the superview owns its subviews
  std::weak_ptr<Window> hostingWindow_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool needsDisplay_ = true;
  std::string toolTip_;
};

}  // namespace platform
