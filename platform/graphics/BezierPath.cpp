/*
 * Records a path as a list of elements plus the current point and the start of the open subpath.
 * The shape builders reduce rects, ovals, rounded rects and arcs to moveTo, lineTo, curveTo and
 * closePath, which alone keep those two points up to date. Bounds and hit testing work on the line
 * segments that flattenedSubpaths() derives. Painting and clipping hand over to the current
 * graphics context and do nothing when there is none.
 */
#include "platform/graphics/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PathStroker.h"

namespace platform {

namespace {

constexpr double kPathTwoPi = 2 * std::numbers::pi;
// The control-point distance that makes a quarter circle of radius 1.
constexpr double kQuarterKappa = 0.5522847498307936;

Point arcPointAt(Point c, double r, double angle) {
  return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// The cross product divided by the length of a–b gives the distance to the line through them. When
// both ends coincide there is no line, so the distance to the point is used instead of dividing by
// zero.
double distanceToLine(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len = std::hypot(dx, dy);
  if (len == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

// Halves the curve at its middle point `f` until both control points lie within the tolerance of
// the chord's line. Only end points are written, so the caller must already have put p0 in `out`.
// The depth limit caps one curve at 2^16 pieces.
void flattenCurve(Point p0, Point c1, Point c2, Point p3, double tolerance, int depth,
                  std::vector<Point>& out) {
  if (depth >= 16 ||
      std::max(distanceToLine(c1, p0, p3), distanceToLine(c2, p0, p3)) <= tolerance) {
    out.push_back(p3);
    return;
  }
  auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  Point a = mid(p0, c1), b = mid(c1, c2), c = mid(c2, p3);
  Point d = mid(a, b), e = mid(b, c), f = mid(d, e);
  flattenCurve(p0, a, d, f, tolerance, depth + 1, out);
  flattenCurve(f, e, c, p3, tolerance, depth + 1, out);
}

}  // namespace

std::shared_ptr<BezierPath> BezierPath::make() { return std::make_shared<BezierPath>(); }

std::shared_ptr<BezierPath> BezierPath::rect(const Rect& r) {
  auto path = make();
  path->appendRect(r);
  return path;
}

std::shared_ptr<BezierPath> BezierPath::oval(const Rect& r) {
  auto path = make();
  path->appendOval(r);
  return path;
}

std::shared_ptr<BezierPath> BezierPath::roundedRect(const Rect& r, double xr, double yr) {
  auto path = make();
  path->appendRoundedRect(r, xr, yr);
  return path;
}

void BezierPath::moveTo(Point p) {
  elements_.push_back({PathElementType::MoveTo, {p, {}, {}}});
  hasCurrentPoint_ = true;
  currentPoint_ = subpathStart_ = p;
}

void BezierPath::lineTo(Point p) {
  // With no current point there is nothing to draw from, so the line's end becomes the start of a
  // subpath.
  if (!hasCurrentPoint_) {
    moveTo(p);
    return;
  }
  elements_.push_back({PathElementType::LineTo, {p, {}, {}}});
  currentPoint_ = p;
}

void BezierPath::curveTo(Point end, Point c1, Point c2) {
  // A curve without a current point starts at its own first control point.
  if (!hasCurrentPoint_) moveTo(c1);
  elements_.push_back({PathElementType::CurveTo, {c1, c2, end}});
  currentPoint_ = end;
}

void BezierPath::closePath() {
  if (!hasCurrentPoint_) return;
  elements_.push_back({PathElementType::ClosePath, {}});
  // Drawing may go on after a close without a moveTo; it then continues from the subpath's start.
  currentPoint_ = subpathStart_;
}

void BezierPath::appendRect(const Rect& r) {
  moveTo(r.origin);
  lineTo({maxX(r), minY(r)});
  lineTo({maxX(r), maxY(r)});
  lineTo({minX(r), maxY(r)});
  closePath();
}

void BezierPath::appendOval(const Rect& r) {
  double rx = r.size.width / 2, ry = r.size.height / 2;
  double cx = midX(r), cy = midY(r);
  // For a 200 x 100 rect at the origin, ky is 50 * 0.5523 = 27.6, so the first quarter leaves
  // (200, 50) with its control point at (200, 77.6).
  double kx = rx * kQuarterKappa, ky = ry * kQuarterKappa;
  moveTo({cx + rx, cy});
  curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  closePath();
}

void BezierPath::appendRoundedRect(const Rect& r, double xr, double yr) {
  // Larger radii would make opposite corners overlap. In a 100 x 20 rect a radius of 15 stays 15
  // across but becomes 10 down.
  xr = std::clamp(xr, 0.0, std::fabs(r.size.width) / 2);
  yr = std::clamp(yr, 0.0, std::fabs(r.size.height) / 2);
  if (xr == 0 || yr == 0) {
    appendRect(r);
    return;
  }
  double x0 = minX(r), y0 = minY(r), x1 = maxX(r), y1 = maxY(r);
  // These offsets are measured from the rect's corner rather than from the corner's centre, hence
  // one minus the constant: a radius of 10 puts the control points 4.48 from the corner.
  double kx = xr * (1 - kQuarterKappa), ky = yr * (1 - kQuarterKappa);
  moveTo({x0 + xr, y0});
  lineTo({x1 - xr, y0});
  curveTo({x1, y0 + yr}, {x1 - kx, y0}, {x1, y0 + ky});
  lineTo({x1, y1 - yr});
  curveTo({x1 - xr, y1}, {x1, y1 - ky}, {x1 - kx, y1});
  lineTo({x0 + xr, y1});
  curveTo({x0, y1 - yr}, {x0 + kx, y1}, {x0, y1 - ky});
  lineTo({x0, y0 + yr});
  curveTo({x0 + xr, y0}, {x0, y0 + ky}, {x0 + kx, y0});
  closePath();
}

void BezierPath::appendArc(Point center, double radius, double start, double end, bool clockwise) {
  double sweep = end - start;
  // The sweep's sign must match the direction, and it covers at most one turn. Counter-clockwise
  // from 3π/2 to π/2 starts as -π and becomes +π; the clockwise branch mirrors this with negative
  // sweeps.
  if (!clockwise) {
    if (sweep < 0) sweep = std::fmod(sweep, kPathTwoPi) + kPathTwoPi;
    if (sweep > kPathTwoPi) sweep = kPathTwoPi;
  } else {
    if (sweep > 0) sweep = std::fmod(sweep, kPathTwoPi) - kPathTwoPi;
    if (sweep < -kPathTwoPi) sweep = -kPathTwoPi;
  }
  Point first = arcPointAt(center, radius, start);
  if (hasCurrentPoint_) {
    lineTo(first);
  } else {
    moveTo(first);
  }
  // One curve per quarter turn or part of it. The small subtraction keeps rounding from adding a
  // fifth piece to a full circle, and an empty sweep still yields one curve.
  int segments =
      std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPathTwoPi / 4) - 1e-9)));
  double step = sweep / segments;
  // Length of the control arms for a unit radius: 0.5523 for a quarter turn. It takes the sign of
  // `step`, so the formulas below serve both directions.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a0 = start;
  for (int i = 0; i < segments; ++i) {
    double a1 = a0 + step;
    Point p0 = arcPointAt(center, radius, a0), p1 = arcPointAt(center, radius, a1);
    Point c1{p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)};
    Point c2{p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)};
    curveTo(p1, c1, c2);
    a0 = a1;
  }
}

// Rounds the corner at p1. From (0, 0) with p1 (10, 0), p2 (10, 10) and radius 2, the tangent
// points are (8, 0) and (10, 2) and the centre is (8, 2). The current point ends at the second
// tangent point, not at p2.
void BezierPath::appendArcFromPoint(Point p1, Point p2, double radius) {
  if (!hasCurrentPoint_) {
    moveTo(p1);
    return;
  }
  Point p0 = currentPoint_;
  double ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (radius <= 0 || lu == 0 || lv == 0) {
    lineTo(p1);
    return;
  }
  ux /= lu, uy /= lu, vx /= lv, vy /= lv;
  double cross = ux * vy - uy * vx;
  double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
  // Points on one line leave no corner to round; going on would divide by a zero tangent or a
  // zero-length bisector.
  if (std::fabs(cross) < 1e-12) {
    lineTo(p1);
    return;
  }
  double theta = std::acos(cosTheta);
  double d = radius / std::tan(theta / 2);
  Point t1{p1.x + ux * d, p1.y + uy * d}, t2{p1.x + vx * d, p1.y + vy * d};
  double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
  double h = radius / std::sin(theta / 2);
  Point c{p1.x + bx / lb * h, p1.y + by / lb * h};
  double a0 = std::atan2(t1.y - c.y, t1.x - c.x), a1 = std::atan2(t2.y - c.y, t2.x - c.x);
  // Both angles come from atan2, so their difference can go the long way round; the loops bring it
  // within half a turn, and its sign then selects the direction.
  double sweep = a1 - a0;
  while (sweep > std::numbers::pi) sweep -= kPathTwoPi;
  while (sweep < -std::numbers::pi) sweep += kPathTwoPi;
  lineTo(t1);
  appendArc(c, radius, a0, a0 + sweep, sweep < 0);
}

// Replays the other path's elements through the builders so the current point and subpath start
// follow. Its stroke settings and winding rule are not taken over.
void BezierPath::appendPath(const BezierPath& other) {
  for (const PathElement& e : other.elements_) {
    switch (e.type) {
      case PathElementType::MoveTo:
        moveTo(e.points[0]);
        break;
      case PathElementType::LineTo:
        lineTo(e.points[0]);
        break;
      case PathElementType::CurveTo:
        curveTo(e.points[2], e.points[0], e.points[1]);
        break;
      case PathElementType::ClosePath:
        closePath();
        break;
    }
  }
}

// Stroke settings, dash and winding rule survive, so the emptied path can be refilled in the same
// style.
void BezierPath::removeAllPoints() {
  elements_.clear();
  hasCurrentPoint_ = false;
}

void BezierPath::setLineDash(std::vector<double> pattern, double phase) {
  dash_ = std::move(pattern);
  dashPhase_ = phase;
}

Rect BezierPath::controlPointBounds() const {
  if (elements_.empty()) return {};
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const PathElement& e : elements_) {
    // A close element's points are unused zeros; counting them would pull the origin into the box.
    int count = e.type == PathElementType::CurveTo     ? 3
                : e.type == PathElementType::ClosePath ? 0
                                                       : 1;
    for (int i = 0; i < count; ++i) {
      x0 = std::min(x0, e.points[i].x), x1 = std::max(x1, e.points[i].x);
      y0 = std::min(y0, e.points[i].y), y1 = std::max(y1, e.points[i].y);
    }
  }
  if (x0 > x1) return {};
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

Rect BezierPath::bounds() const {
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  // Flattened finely because the box is taken from points on the curves, whose extremes may fall
  // between two of them.
  for (const auto& sub : flattenedSubpaths(0.001)) {
    for (Point p : sub) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  if (x0 > x1) return {};
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

std::vector<std::vector<Point>> BezierPath::flattenedSubpaths(double tolerance,
                                                              std::vector<bool>* closed) const {
  std::vector<std::vector<Point>> result;
  std::vector<bool> isClosed;
  Point current, start;
  bool restartAfterClose = false;
  // Drawing after a close opens a new subpath at the old start: move A, line B, close, line C
  // gives {A, B} closed and {A, C} open. The flag list grows in step with the result.
  auto ensureSubpath = [&] {
    if (result.empty() || restartAfterClose) {
      result.push_back({current});
      isClosed.push_back(false);
      restartAfterClose = false;
    }
  };
  for (const PathElement& e : elements_) {
    switch (e.type) {
      case PathElementType::MoveTo:
        result.push_back({e.points[0]});
        isClosed.push_back(false);
        current = start = e.points[0];
        restartAfterClose = false;
        break;
      case PathElementType::LineTo:
        ensureSubpath();
        result.back().push_back(e.points[0]);
        current = e.points[0];
        break;
      case PathElementType::CurveTo:
        ensureSubpath();
        flattenCurve(current, e.points[0], e.points[1], e.points[2], tolerance, 0, result.back());
        current = e.points[2];
        break;
      case PathElementType::ClosePath:
        if (!isClosed.empty()) isClosed.back() = true;
        current = start;
        restartAfterClose = true;
        break;
    }
  }
  if (closed) *closed = std::move(isClosed);
  return result;
}

// Counts signed edge crossings at the point's height. An edge includes its lower end but not its
// upper one, so a vertex shared by two edges is not counted twice. The modulo joins last point to
// first, so open subpaths count as closed, as in filling.
bool BezierPath::containsPoint(Point p) const {
  int winding = 0;
  for (const auto& sub : flattenedSubpaths(0.05)) {
    for (std::size_t i = 0; i < sub.size(); ++i) {
      Point a = sub[i], b = sub[(i + 1) % sub.size()];
      if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  // The remainder of a negative winding can be -1, hence the comparison with zero instead of one.
  return windingRule_ == WindingRule::NonZero ? winding != 0 : (winding % 2) != 0;
}

void BezierPath::transform(const AffineTransform& t) {
  for (PathElement& e : elements_) {
    for (Point& p : e.points) p = t.apply(p);
  }
  // These must move with the elements, or the next line or close would continue from the old
  // position.
  currentPoint_ = t.apply(currentPoint_);
  subpathStart_ = t.apply(subpathStart_);
}

std::shared_ptr<BezierPath> BezierPath::strokedPath() const { return strokeOutline(*this); }

void BezierPath::fill() const {
  if (auto context = GraphicsContext::currentContext()) context->fillPath(*this);
}
void BezierPath::stroke() const {
  if (auto context = GraphicsContext::currentContext()) context->strokePath(*this);
}
void BezierPath::addClip() const {
  if (auto context = GraphicsContext::currentContext()) context->clipToPath(*this);
}
void BezierPath::fillRect(const Rect& r) {
  if (auto context = GraphicsContext::currentContext()) context->fillRect(r);
}
// The temporary path has default settings, so the stroke is one unit wide with mitred corners.
void BezierPath::strokeRect(const Rect& r) { BezierPath::rect(r)->stroke(); }
void BezierPath::clipRect(const Rect& r) {
  if (auto context = GraphicsContext::currentContext()) context->clipToRect(r);
}

}  // namespace platform
