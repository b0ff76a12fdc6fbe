/*
 * Builds the outline of a stroked path as many simple closed pieces in one BezierPath.
 * strokeOutline flattens the path, lets applyDash cut the lines when the dash pattern is usable,
 * and passes each polyline to strokePolyline, which emits segment quads, then joins, then caps for
 * open lines. Pieces may overlap freely, so what matters is that polygons go through addPolygon,
 * which gives them one winding.
 */
#include "platform/graphics/PathStroker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/graphics/BezierPath.h"

namespace platform {

namespace {

using StrokePolyline = std::vector<Point>;

struct StrokeVector {
  double x, y;
};
// The points must differ, or the length is zero and the division gives no direction.
// strokePolyline drops near-duplicates before calling this.
StrokeVector strokeDirection(Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  return {dx / len, dy / len};
}
Point strokeOffset(Point p, StrokeVector v, double s) { return {p.x + v.x * s, p.y + v.y * s}; }
StrokeVector strokeLeftNormal(StrokeVector d) { return {-d.y, d.x}; }

// Appends a closed polygon wound counter-clockwise (positive area, y up).
void addPolygon(BezierPath& out, std::vector<Point> points) {
  if (points.size() < 3) return;
  double area = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    // The shoelace sum gives twice the signed area; only its sign and zero matter here.
    area += a.x * b.y - b.x * a.y;
  }
  if (area == 0) return;
  // Under the non-zero rule opposite windings cancel, so a reversed piece would cut a hole where
  // it overlaps another.
  if (area < 0) std::reverse(points.begin(), points.end());
  out.moveTo(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) out.lineTo(points[i]);
  out.closePath();
}

void addDisc(BezierPath& out, Point center, double radius) {
  // Starts at the arc's first point, so no line connects the disc to the piece before it.
  out.moveTo({center.x + radius, center.y});
  out.appendArc(center, radius, 0, 2 * std::numbers::pi, false);
  out.closePath();
}

void addJoin(BezierPath& out, const BezierPath& style, Point p, StrokeVector in, StrokeVector out_,
             double hw) {
  double cross = in.x * out_.y - in.y * out_.x;
  double dot = in.x * out_.x + in.y * out_.y;
  // A straight continuation leaves no gap. A full reversal also has a cross product near zero, but
  // its dot product is negative, so it goes on and can still get a round join.
  if (std::fabs(cross) < 1e-12 && dot > 0) return;
  if (style.lineJoinStyle() == LineJoin::Round) {
    addDisc(out, p, hw);
    return;
  }
  // The outer side of a left turn (y up) is on the right.
  double side = cross > 0 ? -1 : 1;
  StrokeVector nIn = strokeLeftNormal(in), nOut = strokeLeftNormal(out_);
  // The outer corners of the two segment quads; the join fills the wedge between them and p.
  Point a = strokeOffset(p, nIn, side * hw), b = strokeOffset(p, nOut, side * hw);
  if (style.lineJoinStyle() == LineJoin::Miter) {
    StrokeVector m{nIn.x + nOut.x, nIn.y + nOut.y};
    double lm = std::hypot(m.x, m.y);
    if (lm > 1e-12) {
      m = {m.x / lm, m.y / lm};
      // This is the cosine of half the turning angle, and its inverse is the ratio of miter length
      // to line width that the limit bounds. Turning from (1, 0) to (0, 1) at the origin with hw 1
      // gives a = (0, -1), b = (1, 0), a ratio of about 1.414 and the tip (1, -1).
      double cosHalf = m.x * nIn.x + m.y * nIn.y;
      if (cosHalf > 1e-12 && 1 / cosHalf <= style.miterLimit()) {
        addPolygon(out, {p, a, strokeOffset(p, m, side * hw / cosHalf), b});
        return;
      }
    }
  }
  // Bevels end here, as do miters over the limit. For an exact reversal the three points lie on
  // one line, and addPolygon drops them.
  addPolygon(out, {p, a, b});
}

// outward points away from the line, so a square cap reaches hw past the end. A butt cap adds
// nothing, since the segment quad already stops at p.
void addCap(BezierPath& out, LineCap cap, Point p, StrokeVector outward, double hw) {
  if (cap == LineCap::Round) {
    addDisc(out, p, hw);
  } else if (cap == LineCap::Square) {
    StrokeVector n = strokeLeftNormal(outward);
    addPolygon(out, {strokeOffset(p, n, hw), strokeOffset(strokeOffset(p, n, hw), outward, hw),
                     strokeOffset(strokeOffset(p, n, -hw), outward, hw), strokeOffset(p, n, -hw)});
  }
}

void strokePolyline(BezierPath& out, const BezierPath& style, StrokePolyline line, bool closed,
                    double hw) {
  StrokePolyline points;
  for (Point p : line) {
    if (points.empty() || std::hypot(p.x - points.back().x, p.y - points.back().y) > 1e-9) {
      points.push_back(p);
    }
  }
  // A closed line that repeats its start would otherwise have a last segment of no length. A
  // square given as five points becomes four points, four segments and four joins.
  if (closed && points.size() > 1 &&
      std::hypot(points.front().x - points.back().x, points.front().y - points.back().y) <= 1e-9) {
    points.pop_back();
  }
  if (points.size() == 1) {
    // A zero-length subpath shows only its caps.
    if (style.lineCapStyle() == LineCap::Round) addDisc(out, points[0], hw);
    if (style.lineCapStyle() == LineCap::Square) {
      addPolygon(out, {{points[0].x - hw, points[0].y - hw},
                       {points[0].x + hw, points[0].y - hw},
                       {points[0].x + hw, points[0].y + hw},
                       {points[0].x - hw, points[0].y + hw}});
    }
    return;
  }
  std::size_t count = points.size();
  std::size_t segments = closed ? count : count - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    Point a = points[i], b = points[(i + 1) % count];
    StrokeVector n = strokeLeftNormal(strokeDirection(a, b));
    addPolygon(out, {strokeOffset(a, n, hw), strokeOffset(b, n, hw), strokeOffset(b, n, -hw),
                     strokeOffset(a, n, -hw)});
  }
  // Open lines join only at inner points; closed ones also join at the first and last. Adding
  // count before subtracting 1 below keeps the unsigned index from wrapping at 0.
  for (std::size_t i = closed ? 0 : 1; i < (closed ? count : count - 1); ++i) {
    Point prev = points[(i + count - 1) % count], p = points[i], next = points[(i + 1) % count];
    addJoin(out, style, p, strokeDirection(prev, p), strokeDirection(p, next), hw);
  }
  if (!closed) {
    addCap(out, style.lineCapStyle(), points.front(), strokeDirection(points[1], points[0]), hw);
    addCap(out, style.lineCapStyle(), points.back(),
           strokeDirection(points[count - 2], points[count - 1]), hw);
  }
}

// Cuts polylines into the "on" pieces of the dash pattern.
std::vector<StrokePolyline> applyDash(const std::vector<StrokePolyline>& lines,
                                      const std::vector<bool>& closed,
                                      const std::vector<double>& pattern, double phase) {
  std::vector<StrokePolyline> pieces;
  double total = 0;
  for (double d : pattern) total += d;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    StrokePolyline line = lines[li];
    // Repeating the first point lets the dashes run along the closing segment too. The pieces are
    // stroked as open lines, so each gets caps.
    if (closed[li] && !line.empty()) line.push_back(line.front());
    std::size_t index = 0;
    double left = pattern[0];
    // The phase starts afresh for each subpath. With pattern {4, 2}, phase 5 uses up the 4, then 1
    // of the 2, and starts in a gap with 1 left. Phase -1 wraps to 5 and gives the same.
    double skip = std::fmod(phase, total);
    if (skip < 0) skip += total;
    while (skip > 0) {
      if (skip >= left) {
        skip -= left;
        index = (index + 1) % pattern.size();
        left = pattern[index];
      } else {
        left -= skip;
        skip = 0;
      }
    }
    bool on = index % 2 == 0;
    StrokePolyline current;
    if (on && !line.empty()) current.push_back(line[0]);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      Point a = line[i], b = line[i + 1];
      double len = std::hypot(b.x - a.x, b.y - a.y), pos = 0;
      // Pattern {4, 2} on a segment of 10 cuts at 4 and 6, giving pieces 0 to 4 and 6 to 10. A
      // dash that ends exactly at the segment's end is not cut here but at the start of the next
      // segment, which repeats a point that strokePolyline merges.
      while (len - pos > left) {
        pos += left;
        Point cut{a.x + (b.x - a.x) * pos / len, a.y + (b.y - a.y) * pos / len};
        if (on) {
          current.push_back(cut);
          pieces.push_back(std::move(current));
          current.clear();
        } else {
          current = {cut};
        }
        on = !on;
        index = (index + 1) % pattern.size();
        left = pattern[index];
      }
      // What remains of the dash or gap carries round the corner, so a dash can bend over several
      // segments.
      left -= len - pos;
      if (on) current.push_back(b);
    }
    if (on && current.size() > 1) pieces.push_back(std::move(current));
  }
  return pieces;
}

}  // namespace

std::shared_ptr<BezierPath> strokeOutline(const BezierPath& path) {
  if (path.isEmpty()) return nullptr;
  auto out = BezierPath::make();
  double hw = path.lineWidth() / 2;
  // An empty path gives null, but a stroke without width gives an outline with no pieces.
  if (hw <= 0) return out;
  std::vector<bool> closed;
  auto lines = path.flattenedSubpaths(0.05, &closed);
  const auto& dash = path.lineDash();
  double dashTotal = 0;
  bool dashValid = !dash.empty();
  for (double d : dash) {
    if (d < 0) dashValid = false;
    dashTotal += d;
  }
  // A pattern with a negative length, or one adding up to zero, is stroked solid. With a zero
  // total the cutting loop in applyDash would never advance.
  if (dashValid && dashTotal > 0) {
    for (StrokePolyline& piece : applyDash(lines, closed, dash, path.lineDashPhase())) {
      strokePolyline(*out, path, std::move(piece), false, hw);
    }
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      strokePolyline(*out, path, std::move(lines[i]), closed[i], hw);
    }
  }
  return out;
}

}  // namespace platform
