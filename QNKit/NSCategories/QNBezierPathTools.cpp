/*
 * Copies paths, loads them into graphics contexts, and builds outlines, rounded rects and inner
 * shadows from them. Stroke outlines come from loading a path into a shared scratch context,
 * letting the context replace it with its stroked form, and copying that out.
 */
#include "QNKit/NSCategories/QNBezierPathTools.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/graphics/Color.h"

namespace QNBezierPathTools {

using platform::BezierPath;
using platform::PathElementType;

std::shared_ptr<BezierPath> bezierPathFromCGPath(const BezierPath* cgPath) {
  if (!cgPath) return nullptr;
  auto path = BezierPath::make();
  path->appendPath(*cgPath);
  return path;
}

std::shared_ptr<BezierPath> createCGPath(const BezierPath& path) {
  if (path.isEmpty()) return nullptr;
  auto cgPath = BezierPath::make();
  cgPath->appendPath(path);
  return cgPath;
}

std::shared_ptr<BezierPath> CGPath(const BezierPath& path) { return createCGPath(path); }

void setCGPathInContext(const BezierPath& path, platform::GraphicsContext* context,
                        bool appendToCurrentPath) {
  if (!context) return;
  auto cgPath = createCGPath(path);
  if (!cgPath) return;
  if (!appendToCurrentPath) context->beginPath();
  // Only the elements travel with the copy, so the stroke settings are read from the original path
  // below.
  context->currentPath().appendPath(*cgPath);
  context->setLineCap(path.lineCapStyle());
  context->setLineJoin(path.lineJoinStyle());
  context->setMiterLimit(path.miterLimit());
  context->setLineWidth(path.lineWidth());
  if (!path.lineDash().empty()) context->setLineDash(path.lineDash(), path.lineDashPhase());
}

std::shared_ptr<BezierPath> strokedPath(const BezierPath& path) {
  // One scratch context for every caller, guarded by one lock.
  static std::mutex mutex;
  static std::shared_ptr<platform::GraphicsContext> scratch;
  std::shared_ptr<BezierPath> copy;
  {
    // The lock covers loading, stroking and copying as one step, since another caller's path would
    // otherwise replace this one halfway. If the scratch context cannot be made, the next call
    // tries again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!scratch) {
      scratch = platform::GraphicsContext::bitmapContext({1, 1}, 1);
      if (!scratch) return nullptr;
    }
    // Saving and restoring keeps one path's dash from carrying over to the next path, which sets a
    // dash only if it has one.
    scratch->saveGraphicsState();
    setCGPathInContext(path, scratch.get(), false);
    scratch->replacePathWithStrokedPath();
    copy = scratch->copyPath();
    // An empty path returns from setCGPathInContext before clearing anything, so an outline left
    // here would be taken for its own.
    scratch->beginPath();
    scratch->restoreGraphicsState();
  }
  if (!copy || copy->isEmpty()) return nullptr;
  return bezierPathFromCGPath(copy.get());
}

std::shared_ptr<BezierPath> bezierPathWithRoundedRect(const platform::Rect& rect, double radius,
                                                      bool topLeft, bool topRight, bool bottomLeft,
                                                      bool bottomRight) {
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  auto path = BezierPath::make();
  // Starting in the middle of the top edge gives the first arc a straight edge to leave from. The
  // corners then follow by way of the left side, the bottom and the right side, and closing the
  // path completes the top edge.
  path->moveTo({x + 0.5 * w, y + h});
  auto corner = [&](bool rounded, platform::Point at, platform::Point towards) {
    if (rounded) {
      path->appendArcFromPoint(at, towards, radius);
    } else {
      path->lineTo(at);
    }
  };
  corner(topLeft, {x, y + h}, {x, y});
  corner(bottomLeft, {x, y}, {x + w, y});
  corner(bottomRight, {x + w, y}, {x + w, y + h});
  corner(topRight, {x + w, y + h}, {x, y + h});
  path->closePath();
  return path;
}

void drawInnerShadow(const BezierPath& path, const platform::Shadow& shadow) {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  context->saveGraphicsState();
  // A rect that covers everything the shadow can reach, with this path cut
  // out of it. The platform uses the largest finite rect; cairo's fixed
  // point cannot hold that, and the shadow reaches only as far as its blur
  // and offset from the path.
  platform::Rect bounds = path.bounds();
  // A blur of 5 with an offset of (0, -2) gives 15 + 0 + 2 + 100 = 117 on every side.
  double reach = shadow.shadowBlurRadius() * 3 + std::fabs(shadow.shadowOffset().width) +
                 std::fabs(shadow.shadowOffset().height) + 100;
  auto covering = BezierPath::rect(platform::insetRect(bounds, -reach, -reach));
  covering->appendPath(path);
  // Points inside a simple path are enclosed twice, by the rect and by the path, so even-odd
  // leaves them unfilled.
  covering->setWindingRule(platform::WindingRule::EvenOdd);
  context->setShadow(shadow);
  // The black fill lies outside this clip, so only the shadow it casts inwards shows.
  context->clipToPath(path);
  context->setFillColor(*platform::Color::blackColor());
  context->fillPath(*covering);
  context->restoreGraphicsState();
}

}  // namespace QNBezierPathTools
