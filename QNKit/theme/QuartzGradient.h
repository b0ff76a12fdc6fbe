// A two-colour vertical axial shading derived from one base colour (lighter
// at the top for the normal types 1-3, darker for the inverted types 4-6),
// or a glossy grey ramp when shiny. Drawn into a context's rect or clipped
// to the context's current path.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

// The evaluation function: t in 0…1 to RGBA.
struct QN_KIT_EXPORT QuartzGradientFunction {
  std::function<std::array<double, 4>(double)> evaluate;
};

// An axial shading through a function between two points of unit space.
struct QN_KIT_EXPORT QuartzGradientShading {
  platform::Point start;
  platform::Point end;
  std::shared_ptr<const QuartzGradientFunction> function;
};

class QN_KIT_EXPORT QuartzGradient : public platform::Object {
 public:
  QuartzGradient();
  static std::shared_ptr<QuartzGradient> quartzGradientWithBaseColor(
      const std::shared_ptr<const platform::Color>& baseColor, std::int32_t gradientType);

  std::shared_ptr<const platform::Color> startColor() const { return startColor_; }
  void setStartColor(const std::shared_ptr<const platform::Color>& color);
  std::shared_ptr<const platform::Color> destinationColor() const { return destinationColor_; }
  void setDestinationColor(const std::shared_ptr<const platform::Color>& color);
  void setColorsUsingBaseColor(const std::shared_ptr<const platform::Color>& baseColor,
                               std::int32_t gradientType);
  bool shiny() const { return shiny_; }
  void setShiny(bool shiny);
  float shift() const { return shift_; }
  std::shared_ptr<const platform::Color> baseColor() const { return baseColor_; }
  // The cached components, start then destination.
  std::array<float, 4> startComponents() const { return start_; }
  std::array<float, 4> destinationComponents() const { return destination_; }

  void drawRectInContext(platform::GraphicsContext* context, const platform::Rect& bounds);
  // Clips to the context's current path (consuming it) instead of the rect.
  void drawClippedToPathInContext(platform::GraphicsContext* context, const platform::Rect& bounds);

  // Made on first use. The function holds a copy of the components, not the
  // gradient, so a shading stays valid without keeping the gradient alive.
  std::shared_ptr<const QuartzGradientFunction> functionRef();
  std::shared_ptr<const QuartzGradientShading> shadingRef();
  void setFunctionRef(std::shared_ptr<const QuartzGradientFunction> function);
  void setShadingRef(std::shared_ptr<const QuartzGradientShading> shading);
  void rebuild();

  // The two evaluators.
  static std::array<double, 4> evaluate(const std::array<float, 4>& start,
                                        const std::array<float, 4>& destination, double t);
  static std::array<double, 4> evaluateShiny(double t);

 private:
  void draw(platform::GraphicsContext* context, const platform::Rect& bounds, bool clipToPath);

  std::shared_ptr<const platform::Color> startColor_;
  std::array<float, 4> start_{};
  std::shared_ptr<const platform::Color> destinationColor_;
  std::array<float, 4> destination_{};
  float shift_ = 0;
  bool shiny_ = false;
  std::shared_ptr<const platform::Color> baseColor_;
  platform::Point startPoint_{0, 0};
  platform::Point destinationPoint_{0, 1};
  std::uint32_t colorSpaceComponents_ = 4;  // generic RGB plus alpha
  std::shared_ptr<const QuartzGradientFunction> functionRef_;
  std::shared_ptr<const QuartzGradientShading> shadingRef_;
};
