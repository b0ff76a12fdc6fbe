/*
 * Holds colour stops, interpolates between them and passes drawing on to the thread's current
 * graphics context; without one, the draw methods do nothing. Linear fills of a rect or path leave
 * the axis to the context, which gets it from gradientAxisForRect, while the radial fill works out
 * its centre and radius here.
 */
#include "platform/graphics/Gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

Gradient::Gradient(std::vector<GradientStop> stops) : stops_(std::move(stops)) {}

std::shared_ptr<Gradient> Gradient::make(std::shared_ptr<const Color> start,
                                         std::shared_ptr<const Color> end) {
  return std::make_shared<Gradient>(
      std::vector<GradientStop>{{std::move(start), 0.0}, {std::move(end), 1.0}});
}

// Returns null for an empty list or a stop without a colour, so later code can dereference the
// colours.
std::shared_ptr<Gradient> Gradient::make(std::vector<GradientStop> stops) {
  if (stops.empty()) return nullptr;
  for (const GradientStop& stop : stops) {
    if (!stop.color) return nullptr;
  }
  return std::make_shared<Gradient>(std::move(stops));
}

// Stops are scanned in the given order, so locations should ascend. Outside the stops the nearest
// end colour holds.
std::array<double, 4> Gradient::interpolatedColorAtLocation(double location) const {
  if (stops_.empty()) return {0, 0, 0, 0};
  if (location <= stops_.front().location) return stops_.front().color->rgba();
  for (std::size_t i = 1; i < stops_.size(); ++i) {
    const GradientStop& a = stops_[i - 1];
    const GradientStop& b = stops_[i];
    if (location <= b.location) {
      double span = b.location - a.location;
      // With stops at 0 and 0.5, location 0.25 gives 0.5, an even mix. A zero span takes the later
      // colour instead of dividing by zero.
      double t = span > 0 ? (location - a.location) / span : 1;
      std::array<double, 4> c{};
      for (int k = 0; k < 4; ++k) c[k] = a.color->rgba()[k] * (1 - t) + b.color->rgba()[k] * t;
      return c;
    }
  }
  return stops_.back().color->rgba();
}

std::pair<Point, Point> gradientAxisForRect(const Rect& rect, double angleDegrees) {
  double radians = angleDegrees * std::numbers::pi / 180;
  double dx = std::cos(radians), dy = std::sin(radians);
  // Snap the exact axes so that 90 degrees runs exactly along y.
  if (std::fabs(dx) < 1e-12) dx = 0;
  if (std::fabs(dy) < 1e-12) dy = 0;
  double cx = midX(rect), cy = midY(rect);
  // Half the rect's extent projected on the direction. A 100 by 50 rect at the origin gives 25 at
  // 90 degrees, so the axis runs from (50, 0) to (50, 50).
  double half = std::fabs(dx) * rect.size.width / 2 + std::fabs(dy) * rect.size.height / 2;
  return {Point{cx - dx * half, cy - dy * half}, Point{cx + dx * half, cy + dy * half}};
}

void Gradient::drawInRect(const Rect& rect, double angleDegrees) const {
  if (auto context = GraphicsContext::currentContext()) {
    context->drawGradientInRect(*this, rect, angleDegrees);
  }
}

void Gradient::drawInBezierPath(const BezierPath& path, double angleDegrees) const {
  if (auto context = GraphicsContext::currentContext()) {
    context->drawGradientInPath(*this, path, angleDegrees);
  }
}

void Gradient::drawFromPoint(Point start, Point end, unsigned options) const {
  if (auto context = GraphicsContext::currentContext()) {
    context->drawLinearGradient(*this, start, end, options);
  }
}

void Gradient::drawInRect(const Rect& rect, Point relativeCenter) const {
  // A relative centre of (0, 0) is the middle and (1, 1) the corner at max x and max y.
  Point center{midX(rect) + relativeCenter.x * rect.size.width / 2,
               midY(rect) + relativeCenter.y * rect.size.height / 2};
  double radius = 0;
  for (Point corner : {rect.origin, Point{maxX(rect), minY(rect)}, Point{minX(rect), maxY(rect)},
                       Point{maxX(rect), maxY(rect)}}) {
    radius = std::max(radius, std::hypot(corner.x - center.x, corner.y - center.y));
  }
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // The clip to the rect can only be undone by restoring a saved state, so the pair brackets the
  // drawing.
  context->saveGraphicsState();
  context->clipToRect(rect);
  context->drawRadialGradient(
      *this, center, 0, center, radius,
      kGradientDrawsBeforeStartingLocation | kGradientDrawsAfterEndingLocation);
  context->restoreGraphicsState();
}

void Gradient::drawFromCenter(Point c0, double r0, Point c1, double r1, unsigned options) const {
  if (auto context = GraphicsContext::currentContext()) {
    context->drawRadialGradient(*this, c0, r0, c1, r1, options);
  }
}

}  // namespace platform
