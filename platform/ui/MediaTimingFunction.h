// Timing functions: the cubic Bezier curve from (0, 0) to (1, 1) through two
// control points that maps the elapsed fraction of an animation to the
// fraction of its change, and the named ones of the platform.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kMediaTimingFunctionLinear = "linear";
inline constexpr std::string_view kMediaTimingFunctionEaseIn = "easeIn";
inline constexpr std::string_view kMediaTimingFunctionEaseOut = "easeOut";
inline constexpr std::string_view kMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr std::string_view kMediaTimingFunctionDefault = "default";

class MediaTimingFunction : public Object {
 public:
  // One of the names above; an unknown name gives the linear function.
  static std::shared_ptr<MediaTimingFunction> functionWithName(std::string_view name);
  static std::shared_ptr<MediaTimingFunction> functionWithControlPoints(double c1x, double c1y,
                                                                        double c2x, double c2y);
  MediaTimingFunction(Point control1, Point control2, std::string name = {});

  Point controlPoint1() const { return control1_; }
  Point controlPoint2() const { return control2_; }
  // The name it was made with; empty for one made from control points.
  const std::string& name() const { return name_; }

  // The change reached after `fraction` (clamped to 0...1) of the time.
  double valueAt(double fraction) const;

  std::string description() const override;

 private:
  Point control1_;
  Point control2_;
  std::string name_;
};

}  // namespace platform
