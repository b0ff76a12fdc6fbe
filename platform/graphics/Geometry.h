// Geometry for drawing: affine transforms and the rectangle operations the
// drawing code shares (in the platform's semantics: a rect with a negative
// side is empty, intersections of disjoint rects are null).
#pragma once

#include <cmath>
#include <optional>

#include "platform/core/Value.h"

namespace platform {

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    double s = std::sin(radians), k = std::cos(radians);
    return {k, s, -s, k, 0, 0};
  }
  // This transform applied first, then `then`.
  AffineTransform concatenating(const AffineTransform& then) const {
    return {a * then.a + b * then.c,
            a * then.b + b * then.d,
            c * then.a + d * then.c,
            c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx,
            tx * then.b + ty * then.d + then.ty};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size applyToSize(Size s) const {
    return {a * s.width + c * s.height, b * s.width + d * s.height};
  }
  std::optional<AffineTransform> inverted() const {
    double det = a * d - b * c;
    if (det == 0) return std::nullopt;
    return AffineTransform{
        d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  bool isIdentity() const { return *this == AffineTransform{}; }
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

inline double minX(const Rect& r) { return r.origin.x; }
inline double minY(const Rect& r) { return r.origin.y; }
inline double maxX(const Rect& r) { return r.origin.x + r.size.width; }
inline double maxY(const Rect& r) { return r.origin.y + r.size.height; }
inline double midX(const Rect& r) { return r.origin.x + r.size.width * 0.5; }
inline double midY(const Rect& r) { return r.origin.y + r.size.height * 0.5; }
inline Rect makeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
inline bool isEmptyRect(const Rect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }
inline Rect insetRect(const Rect& r, double dx, double dy) {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
inline Rect offsetRect(const Rect& r, double dx, double dy) {
  return makeRect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}
inline bool pointInRect(Point p, const Rect& r) {
  return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}
// The overlap of two rects; none when they do not meet (touching edges meet
// in a rect with a zero side).
inline std::optional<Rect> rectIntersection(const Rect& r1, const Rect& r2) {
  double x0 = std::max(minX(r1), minX(r2)), y0 = std::max(minY(r1), minY(r2));
  double x1 = std::min(maxX(r1), maxX(r2)), y1 = std::min(maxY(r1), maxY(r2));
  if (x1 < x0 || y1 < y0) return std::nullopt;
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}
// Whether two rects share area; touching edges do not, and a rect with a zero
// side meets a rect it lies within.
inline bool rectsIntersect(const Rect& a, const Rect& b) {
  return minX(a) < maxX(b) && minX(b) < maxX(a) && minY(a) < maxY(b) && minY(b) < maxY(a);
}
inline Rect rectUnion(const Rect& r1, const Rect& r2) {
  if (isEmptyRect(r1)) return r2;
  if (isEmptyRect(r2)) return r1;
  double x0 = std::min(minX(r1), minX(r2)), y0 = std::min(minY(r1), minY(r2));
  double x1 = std::max(maxX(r1), maxX(r2)), y1 = std::max(maxY(r1), maxY(r2));
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}
// The bounding box of a rect mapped through a transform.
Rect transformRect(const AffineTransform& t, const Rect& r);
// Single-precision floor, as the drawing code that computes in float does.
inline double floorf32(double v) { return std::floor(static_cast<float>(v)); }

}  // namespace platform
