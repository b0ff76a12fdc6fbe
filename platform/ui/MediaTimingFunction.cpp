/*
 * Maps a fraction of elapsed time to eased progress along a cubic Bézier curve from (0, 0) to (1,
 * 1). The factories take the two inner control points from a table or from the caller, and the
 * constructor limits their x to 0...1, which valueAt relies on. valueAt first searches for the
 * parameter s whose x matches the fraction, then returns the curve's y at that s.
 */
#include "platform/ui/MediaTimingFunction.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace platform {

namespace {

struct NamedTimingCurve {
  std::string_view name;
  Point control1, control2;
};

// With the linear points, x and y are both 3s² − 2s³, so the value equals the fraction although s
// does not.
constexpr std::array<NamedTimingCurve, 5> kNamedTimingCurves{{
    {kMediaTimingFunctionLinear, {0, 0}, {1, 1}},
    {kMediaTimingFunctionEaseIn, {0.42, 0}, {1, 1}},
    {kMediaTimingFunctionEaseOut, {0, 0}, {0.58, 1}},
    {kMediaTimingFunctionEaseInEaseOut, {0.42, 0}, {0.58, 1}},
    {kMediaTimingFunctionDefault, {0.25, 0.1}, {0.25, 1}},
}};

// One coordinate of the cubic from 0 to 1 with inner control values p1, p2.
double cubicAt(double p1, double p2, double s) {
  double k = 1 - s;
  return 3 * k * k * s * p1 + 3 * k * s * s * p2 + s * s * s;
}

// Derivative of cubicAt by s, the divisor in valueAt's Newton step.
double cubicSlopeAt(double p1, double p2, double s) {
  double k = 1 - s;
  return 3 * k * k * p1 + 6 * k * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

}  // namespace

std::shared_ptr<MediaTimingFunction> MediaTimingFunction::functionWithName(std::string_view name) {
  for (const auto& curve : kNamedTimingCurves) {
    if (curve.name == name) {
      return std::make_shared<MediaTimingFunction>(curve.control1, curve.control2,
                                                   std::string(name));
    }
  }
  // An unknown name gives the linear curve, which also carries the linear name; the recursion ends
  // because the table holds it.
  return functionWithName(kMediaTimingFunctionLinear);
}

std::shared_ptr<MediaTimingFunction> MediaTimingFunction::functionWithControlPoints(double c1x,
                                                                                    double c1y,
                                                                                    double c2x,
                                                                                    double c2y) {
  return std::make_shared<MediaTimingFunction>(Point{c1x, c1y}, Point{c2x, c2y});
}

// Only x is limited: y may lie outside 0...1, which lets a curve overshoot.
MediaTimingFunction::MediaTimingFunction(Point control1, Point control2, std::string name)
    : control1_{std::clamp(control1.x, 0.0, 1.0), control1.y},
      control2_{std::clamp(control2.x, 0.0, 1.0), control2.y},
      name_(std::move(name)) {}

double MediaTimingFunction::valueAt(double fraction) const {
  double x = std::clamp(fraction, 0.0, 1.0);
  if (x == 0 || x == 1) return x;
  // The curve's x is monotonic for control x in 0...1: Newton steps from x,
  // then bisection where the slope is too flat for them.
  double s = x;
  for (int i = 0; i < 8; ++i) {
    double error = cubicAt(control1_.x, control2_.x, s) - x;
    if (std::abs(error) < 1e-9) return cubicAt(control1_.y, control2_.y, s);
    double slope = cubicSlopeAt(control1_.x, control2_.x, s);
    if (std::abs(slope) < 1e-6) break;
    s -= error / slope;
    // Outside 0...1 the cubic need not be monotonic, so the search starts over by bisection.
    if (s < 0 || s > 1) break;
  }
  // Also reached when eight Newton steps miss the tolerance. As x rises with s, the root stays
  // between lo and hi.
  double lo = 0, hi = 1;
  s = x;
  for (int i = 0; i < 60; ++i) {
    double value = cubicAt(control1_.x, control2_.x, s);
    if (std::abs(value - x) < 1e-12) break;
    (value < x ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return cubicAt(control1_.y, control2_.y, s);
}

std::string MediaTimingFunction::description() const {
  if (!name_.empty()) return std::string(name_);
  return fmt::format("({}, {}) ({}, {})", control1_.x, control1_.y, control2_.x, control2_.y);
}

}  // namespace platform
