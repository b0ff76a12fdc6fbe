#include "platform/ui/ShapeLayer.h"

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
void ShapeLayer::setLineDashPattern(const std::vector<double>& pattern) {
  Array lengths(pattern.begin(), pattern.end());
  setValueForKey("lineDashPattern", pattern.empty() ? Value() : Value(std::move(lengths)));
}
double ShapeLayer::lineDashPhase() const { return valueForKey("lineDashPhase").doubleValue(); }
void ShapeLayer::setLineDashPhase(double phase) { setValueForKey("lineDashPhase", phase); }
std::string ShapeLayer::fillRule() const { return valueForKey("fillRule").asString(); }
void ShapeLayer::setFillRule(std::string_view rule) { setValueForKey("fillRule", Value(rule)); }

Value ShapeLayer::defaultValueForKey(std::string_view key) const {
  if (key == "fillColor") return Value(Color::blackColor());
  if (key == "lineWidth") return 1.0;
  if (key == "lineCap") return Value(kLineCapButt);
  if (key == "lineJoin") return Value(kLineJoinMiter);
  if (key == "miterLimit") return 10.0;
  if (key == "lineDashPhase") return 0.0;
  if (key == "fillRule") return Value(kFillRuleNonZero);
  return Layer::defaultValueForKey(key);
}

bool ShapeLayer::isAnimatableKey(std::string_view key) const {
  return key == "path" || key == "fillColor" || key == "strokeColor" || key == "lineWidth" ||
         key == "miterLimit" || key == "lineDashPhase" || Layer::isAnimatableKey(key);
}

std::shared_ptr<Layer> ShapeLayer::makeLayerOfSameClass() const {
  return std::make_shared<ShapeLayer>();
}

void ShapeLayer::drawOwnContent(GraphicsContext& context) {
  auto shape = path();
  if (!shape || shape->isEmpty()) return;
  auto path = std::static_pointer_cast<BezierPath>(shape->copy());
  if (auto fill = fillColor()) {
    path->setWindingRule(fillRule() == kFillRuleEvenOdd ? WindingRule::EvenOdd
                                                        : WindingRule::NonZero);
    context.setFillColor(*fill);
    context.fillPath(*path);
  }
  auto stroke = strokeColor();
  if (!stroke || lineWidth() <= 0) return;
  std::string cap = lineCap(), join = lineJoin();
  path->setLineWidth(lineWidth());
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
