// Shape layers: a path filled and stroked over the layer's contents, in the
// layer's coordinates. The path, colours, line width, miter limit, dash
// phase and stroke range animate (paths between paths of the same elements).
// The stroke covers the part of the path between strokeStart and strokeEnd
// (fractions of its length, 0 and 1 by default); the fill is always whole.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/ui/Layer.h"

namespace platform {

inline constexpr std::string_view kLineCapButt = "butt";
inline constexpr std::string_view kLineCapRound = "round";
inline constexpr std::string_view kLineCapSquare = "square";
inline constexpr std::string_view kLineJoinMiter = "miter";
inline constexpr std::string_view kLineJoinRound = "round";
inline constexpr std::string_view kLineJoinBevel = "bevel";
inline constexpr std::string_view kFillRuleNonZero = "non-zero";
inline constexpr std::string_view kFillRuleEvenOdd = "even-odd";

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> layer();
  ShapeLayer();

  static const std::shared_ptr<Class>& runtimeClass();

  std::shared_ptr<BezierPath> path() const;
  void setPath(std::shared_ptr<const BezierPath> path);
  // Black by default; none fills nothing.
  std::shared_ptr<Color> fillColor() const;
  void setFillColor(std::shared_ptr<const Color> color);
  // None by default.
  std::shared_ptr<Color> strokeColor() const;
  void setStrokeColor(std::shared_ptr<const Color> color);
  double lineWidth() const;
  void setLineWidth(double width);
  std::string lineCap() const;
  void setLineCap(std::string_view cap);
  std::string lineJoin() const;
  void setLineJoin(std::string_view join);
  double miterLimit() const;
  void setMiterLimit(double limit);
  std::vector<double> lineDashPattern() const;
  void setLineDashPattern(const std::vector<double>& pattern);
  double lineDashPhase() const;
  void setLineDashPhase(double phase);
  double strokeStart() const;
  void setStrokeStart(double start);
  double strokeEnd() const;
  void setStrokeEnd(double end);
  std::string fillRule() const;
  void setFillRule(std::string_view rule);

  Value defaultValueForKey(std::string_view key) const override;
  bool isAnimatableKey(std::string_view key) const override;

 protected:
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void drawOwnContent(GraphicsContext& context) override;
};

}  // namespace platform
