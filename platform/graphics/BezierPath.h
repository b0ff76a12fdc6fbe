// Paths: move, line, cubic curve and close elements with their stroke
// settings (width, cap, join, miter limit, dash) and winding rule; rects,
// ovals, rounded rects, arcs about a centre and tangent arcs; bounds, hit
// testing, transforms, the outline of the stroke, and fill, stroke and clip
// on the current graphics context.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"

namespace platform {

enum class PathElementType { MoveTo, LineTo, CurveTo, ClosePath };
enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class WindingRule { NonZero = 0, EvenOdd = 1 };

// A curve's points are its two control points, then its end point.
struct PathElement {
  PathElementType type = PathElementType::MoveTo;
  std::array<Point, 3> points{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

class BezierPath : public Object {
 public:
  static std::shared_ptr<BezierPath> make();
  static std::shared_ptr<BezierPath> rect(const Rect& rect);
  static std::shared_ptr<BezierPath> oval(const Rect& rect);
  static std::shared_ptr<BezierPath> roundedRect(const Rect& rect, double xRadius, double yRadius);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void closePath();
  void appendRect(const Rect& rect);
  void appendOval(const Rect& rect);
  // Radii are limited to half the rect's sides; zero radii append a plain rect.
  void appendRoundedRect(const Rect& rect, double xRadius, double yRadius);
  // An arc about `center` from `startRadians` to `endRadians`, counter-clockwise
  // (in y-up space) unless `clockwise`. Joined to the current point by a line,
  // or starting a subpath when there is none.
  void appendArc(Point center, double radius, double startRadians, double endRadians,
                 bool clockwise);
  // A tangent arc: a line from the current point towards `p1`, then an arc of
  // `radius` that turns towards `p2`. With no current point it moves to p1.
  void appendArcFromPoint(Point p1, Point p2, double radius);
  void appendPath(const BezierPath& other);
  void removeAllPoints();

  bool isEmpty() const { return elements_.empty(); }
  std::size_t elementCount() const { return elements_.size(); }
  const PathElement& elementAt(std::size_t index) const { return elements_[index]; }
  const std::vector<PathElement>& elements() const { return elements_; }
  bool hasCurrentPoint() const { return hasCurrentPoint_; }
  Point currentPoint() const { return currentPoint_; }

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }
  LineCap lineCapStyle() const { return lineCap_; }
  void setLineCapStyle(LineCap cap) { lineCap_ = cap; }
  LineJoin lineJoinStyle() const { return lineJoin_; }
  void setLineJoinStyle(LineJoin join) { lineJoin_ = join; }
  double miterLimit() const { return miterLimit_; }
  void setMiterLimit(double limit) { miterLimit_ = limit; }
  const std::vector<double>& lineDash() const { return dash_; }
  double lineDashPhase() const { return dashPhase_; }
  void setLineDash(std::vector<double> pattern, double phase);
  WindingRule windingRule() const { return windingRule_; }
  void setWindingRule(WindingRule rule) { windingRule_ = rule; }

  // The box of all points, control points included; zero for an empty path.
  Rect controlPointBounds() const;
  // The box of the curves themselves.
  Rect bounds() const;
  // Whether filling the path (with its winding rule) covers the point.
  bool containsPoint(Point p) const;
  void transform(const AffineTransform& t);

  // The outline of the stroke with this path's own settings (dashes
  // included), as a non-zero-winding path; null for an empty path.
  std::shared_ptr<BezierPath> strokedPath() const;
  // The path with curves replaced by lines no farther than `tolerance` away.
  std::vector<std::vector<Point>> flattenedSubpaths(double tolerance,
                                                    std::vector<bool>* closed = nullptr) const;

  // On the current graphics context.
  void fill() const;
  void stroke() const;
  void addClip() const;
  static void fillRect(const Rect& rect);
  static void strokeRect(const Rect& rect);
  static void clipRect(const Rect& rect);

  std::shared_ptr<Object> copy() const override { return std::make_shared<BezierPath>(*this); }

 private:
  std::vector<PathElement> elements_;
  bool hasCurrentPoint_ = false;
  Point currentPoint_;
  Point subpathStart_;
  double lineWidth_ = 1;
  LineCap lineCap_ = LineCap::Butt;
  LineJoin lineJoin_ = LineJoin::Miter;
  double miterLimit_ = 10;
  std::vector<double> dash_;
  double dashPhase_ = 0;
  WindingRule windingRule_ = WindingRule::NonZero;
};

}  // namespace platform
