/*
 * Keeps a shape's path and its fill and stroke settings as keyed layer values and draws them. The
 * accessors hold no fields of their own: they read and write through the layer's key-value store,
 * and the key strings must match those in the default and animatable lists below. Drawing reads
 * the same accessors, fills the whole path first and then strokes it, cutting it down beforehand
 * if only part of its length is wanted.
 */
#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

std::shared_ptr<ShapeLayer> ShapeLayer::layer() { return std::make_shared<ShapeLayer>(); }

ShapeLayer::ShapeLayer() { runtimeClass(); }

const std::shared_ptr<Class>& ShapeLayer::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<ShapeLayer>("ShapeLayer", Layer::runtimeClass()).commit();
  return cls;
}

std::shared_ptr<BezierPath> ShapeLayer::path() const {
  return valueForKey("path").asObject<BezierPath>();
}
void ShapeLayer::setPath(std::shared_ptr<const BezierPath> path) {
  // A copy: the caller may go on changing its path.
  setValueForKey("path", path ? Value(path->copy()) : Value());
}
std::shared_ptr<Color> ShapeLayer::fillColor() const {
  return valueForKey("fillColor").asObject<Color>();
}
void ShapeLayer::setFillColor(std::shared_ptr<const Color> color) {
  // None is stored as the null marker so that it does not read as the default.
  setValueForKey("fillColor", color ? Value(std::move(color)) : Value::null());
}
std::shared_ptr<Color> ShapeLayer::strokeColor() const {
  return valueForKey("strokeColor").asObject<Color>();
}
void ShapeLayer::setStrokeColor(std::shared_ptr<const Color> color) {
  setValueForKey("strokeColor", Value(std::move(color)));
}
double ShapeLayer::lineWidth() const { return valueForKey("lineWidth").doubleValue(); }
void ShapeLayer::setLineWidth(double width) { setValueForKey("lineWidth", width); }
std::string ShapeLayer::lineCap() const { return valueForKey("lineCap").asString(); }
void ShapeLayer::setLineCap(std::string_view cap) { setValueForKey("lineCap", Value(cap)); }
std::string ShapeLayer::lineJoin() const { return valueForKey("lineJoin").asString(); }
void ShapeLayer::setLineJoin(std::string_view join) { setValueForKey("lineJoin", Value(join)); }
double ShapeLayer::miterLimit() const { return valueForKey("miterLimit").doubleValue(); }
void ShapeLayer::setMiterLimit(double limit) { setValueForKey("miterLimit", limit); }
std::vector<double> ShapeLayer::lineDashPattern() const {
  std::vector<double> pattern;
  for (const auto& length : valueForKey("lineDashPattern").asArray()) {
    pattern.push_back(length.doubleValue());
  }
  return pattern;
}
// An empty pattern is stored as an empty value rather than an empty array.
void ShapeLayer::setLineDashPattern(const std::vector<double>& pattern) {
  Array lengths(pattern.begin(), pattern.end());
  setValueForKey("lineDashPattern", pattern.empty() ? Value() : Value(std::move(lengths)));
}
double ShapeLayer::lineDashPhase() const { return valueForKey("lineDashPhase").doubleValue(); }
void ShapeLayer::setLineDashPhase(double phase) { setValueForKey("lineDashPhase", phase); }
double ShapeLayer::strokeStart() const { return valueForKey("strokeStart").doubleValue(); }
void ShapeLayer::setStrokeStart(double start) { setValueForKey("strokeStart", start); }
double ShapeLayer::strokeEnd() const { return valueForKey("strokeEnd").doubleValue(); }
void ShapeLayer::setStrokeEnd(double end) { setValueForKey("strokeEnd", end); }
std::string ShapeLayer::fillRule() const { return valueForKey("fillRule").asString(); }
void ShapeLayer::setFillRule(std::string_view rule) { setValueForKey("fillRule", Value(rule)); }

// The literals must stay of the type their getter reads, numbers for doubleValue and strings for
// asString. Keys not named here, such as path, strokeColor and lineDashPattern, get whatever Layer
// answers.
Value ShapeLayer::defaultValueForKey(std::string_view key) const {
  if (key == "fillColor") return Value(Color::blackColor());
  if (key == "lineWidth") return 1.0;
  if (key == "lineCap") return Value(kLineCapButt);
  if (key == "lineJoin") return Value(kLineJoinMiter);
  if (key == "miterLimit") return 10.0;
  if (key == "lineDashPhase" || key == "strokeStart") return 0.0;
  if (key == "strokeEnd") return 1.0;
  if (key == "fillRule") return Value(kFillRuleNonZero);
  return Layer::defaultValueForKey(key);
}

// The cap, join, fill rule and dash pattern are not listed here, so Layer decides about them.
bool ShapeLayer::isAnimatableKey(std::string_view key) const {
  return key == "path" || key == "fillColor" || key == "strokeColor" || key == "lineWidth" ||
         key == "miterLimit" || key == "lineDashPhase" || key == "strokeStart" ||
         key == "strokeEnd" || Layer::isAnimatableKey(key);
}

// Gives a new layer with nothing copied into it; a subclass has to override this to get its own
// type.
std::shared_ptr<Layer> ShapeLayer::makeLayerOfSameClass() const {
  return std::make_shared<ShapeLayer>();
}

namespace {

// The part of the path between two fractions of its length, as lines.
std::shared_ptr<BezierPath> trimmedPath(const BezierPath& path, double start, double end) {
  std::vector<bool> closed;
  // The subpaths come back as runs of points, with one closed flag for each.
  auto subpaths = path.flattenedSubpaths(0.1, &closed);
  double total = 0;
  for (std::size_t i = 0; i < subpaths.size(); ++i) {
    // The first point is repeated so that the closing edge counts and can be stroked: a closed 10
    // by 10 square has four points and three listed sides, 30 long, and 40 with the point added.
    if (closed[i] && !subpaths[i].empty()) subpaths[i].push_back(subpaths[i].front());
    for (std::size_t j = 1; j < subpaths[i].size(); ++j)
      total += std::hypot(subpaths[i][j].x - subpaths[i][j - 1].x,
                          subpaths[i][j].y - subpaths[i][j - 1].y);
  }
  auto result = BezierPath::make();
  // Fractions become distances along the path: on a length of 40, 0.25 to 0.5 is 10 to 20.
  const double from = start * total, to = end * total;
  // Not reset between subpaths, because the fractions refer to the length of them all together.
  // With two lines of 10 each, 0 to 0.75 covers the first line and half of the second.
  double walked = 0;
  for (const auto& points : subpaths) {
    // Set anew for each subpath, so each visible one begins with its own moveTo and no line
    // bridges the gap between two.
    bool drawing = false;
    for (std::size_t j = 1; j < points.size(); ++j) {
      Point a = points[j - 1], b = points[j];
      double length = std::hypot(b.x - a.x, b.y - a.y);
      double segmentStart = walked, segmentEnd = walked + length;
      // Advanced before the skip below, so that segments outside the range still count towards the
      // distance.
      walked = segmentEnd;
      // Zero-length segments must be skipped, since the helper below divides by the length.
      if (segmentEnd < from || segmentStart > to || length <= 0) continue;
      auto at = [&](double distance) {
        double t = std::clamp((distance - segmentStart) / length, 0.0, 1.0);
        return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      };
      if (!drawing) {
        // Only the first visible segment can begin partway along; later ones carry on from the
        // previous end point.
        result->moveTo(at(std::max(from, segmentStart)));
        drawing = true;
      }
      result->lineTo(at(std::min(to, segmentEnd)));
    }
  }
  return result;
}

}  // namespace

void ShapeLayer::drawOwnContent(GraphicsContext& context) {
  auto shape = path();
  if (!shape || shape->isEmpty()) return;
  // The winding rule and line settings are put on a copy, so that drawing does not alter the
  // layer's path.
  auto path = std::static_pointer_cast<BezierPath>(shape->copy());
  // The fill comes before the trimming and the stroke: it covers the whole shape, and the stroke
  // lies on top of it along the edge.
  if (auto fill = fillColor()) {
    path->setWindingRule(fillRule() == kFillRuleEvenOdd ? WindingRule::EvenOdd
                                                        : WindingRule::NonZero);
    context.setFillColor(*fill);
    context.fillPath(*path);
  }
  auto stroke = strokeColor();
  if (!stroke || lineWidth() <= 0) return;
  const double start = std::clamp(strokeStart(), 0.0, 1.0), end = std::clamp(strokeEnd(), 0.0, 1.0);
  // An empty or reversed range strokes nothing; the fill is already drawn by then.
  if (start >= end) return;
  // Trimming turns curves into lines and leaves closed subpaths open, so a full range keeps the
  // original path with its curves and its join at the closing point.
  if (start > 0 || end < 1) path = trimmedPath(*path, start, end);
  std::string cap = lineCap(), join = lineJoin();
  // Set after the trimming, because trimmedPath returns a new path that carries none of these
  // settings.
  path->setLineWidth(lineWidth());
  // A cap name other than round or square draws as butt, and a join name other than round or bevel
  // as miter.
  path->setLineCapStyle(cap == kLineCapRound    ? LineCap::Round
                        : cap == kLineCapSquare ? LineCap::Square
                                                : LineCap::Butt);
  path->setLineJoinStyle(join == kLineJoinRound   ? LineJoin::Round
                         : join == kLineJoinBevel ? LineJoin::Bevel
                                                  : LineJoin::Miter);
  path->setMiterLimit(miterLimit());
  path->setLineDash(lineDashPattern(), lineDashPhase());
  context.setStrokeColor(*stroke);
  context.strokePath(*path);
}

}  // namespace platform
