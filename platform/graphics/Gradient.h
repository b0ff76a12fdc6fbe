// Gradients: colour stops at locations 0…1, drawn linearly in a rect or a
// path at an angle (0 runs left to right, 90 bottom to top in the current
// user space), between two points, or radially. Immutable.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

class BezierPath;
class Color;

struct GradientStop {
  std::shared_ptr<const Color> color;
  double location = 0;
};

enum GradientDrawingOptions : unsigned {
  kGradientDrawsBeforeStartingLocation = 1,
  kGradientDrawsAfterEndingLocation = 2,
};

class Gradient : public Object {
 public:
  // Stops are kept in the given order; a gradient needs at least one.
  explicit Gradient(std::vector<GradientStop> stops);
  static std::shared_ptr<Gradient> make(std::shared_ptr<const Color> start,
                                        std::shared_ptr<const Color> end);
  static std::shared_ptr<Gradient> make(std::vector<GradientStop> stops);

  std::size_t numberOfColorStops() const { return stops_.size(); }
  const GradientStop& colorStop(std::size_t index) const { return stops_[index]; }
  const std::vector<GradientStop>& stops() const { return stops_; }
  // The colour at a location, interpolated in RGB between the stops.
  std::array<double, 4> interpolatedColorAtLocation(double location) const;

  // Fills the rect (clipped to it) along the angle through its corners.
  void drawInRect(const Rect& rect, double angleDegrees) const;
  // Fills the path (clipped to it) along the angle through its bounds.
  void drawInBezierPath(const BezierPath& path, double angleDegrees) const;
  void drawFromPoint(Point start, Point end, unsigned options) const;
  // A radial fill of the rect: the centre at `relativeCenter` (−1…1 across the
  // rect), radius reaching the farthest corner.
  void drawInRect(const Rect& rect, Point relativeCenter) const;
  void drawFromCenter(Point startCenter, double startRadius, Point endCenter, double endRadius,
                      unsigned options) const;

 private:
  std::vector<GradientStop> stops_;
};

// The axis of a gradient drawn in `rect` at `angleDegrees`: from the corner
// farthest against the direction to the one farthest along it.
std::pair<Point, Point> gradientAxisForRect(const Rect& rect, double angleDegrees);

}  // namespace platform
