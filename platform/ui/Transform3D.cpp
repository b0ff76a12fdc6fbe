/*
 * Builds, combines, applies and interpolates 4 x 4 transforms, and boxes them in values. Points
 * are rows multiplied from the left, which fixes where each constructor puts its numbers and makes
 * the left factor of a product act first. Interpolation takes one of two paths: two affine
 * transforms are decomposed, mixed part by part and composed again, while any other pair is mixed
 * element by element.
 */
#include "platform/ui/Transform3D.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace platform {

Transform3D Transform3D::translation(double tx, double ty, double tz) {
  Transform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
  Transform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

// The axis is scaled to unit length first, as the formula requires. A quarter turn about z has c =
// 0, s = 1 and k = 1, so m12 = 1 and m21 = -1, and the point (1, 0) goes to (0, 1).
Transform3D Transform3D::rotation(double radians, double x, double y, double z) {
  double length = std::sqrt(x * x + y * y + z * z);
  if (length == 0) return {};
  x /= length;
  y /= length;
  z /= length;
  double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
  Transform3D t;
  t.m11 = c + x * x * k;
  t.m12 = x * y * k + z * s;
  t.m13 = x * z * k - y * s;
  t.m21 = y * x * k - z * s;
  t.m22 = c + y * y * k;
  t.m23 = y * z * k + x * s;
  t.m31 = z * x * k + y * s;
  t.m32 = z * y * k - x * s;
  t.m33 = c + z * z * k;
  return t;
}

// The affine translation moves to the fourth row; the z and perspective elements keep their
// identity values.
Transform3D Transform3D::fromAffine(const AffineTransform& a) {
  Transform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

// Each element is a row of this transform times a column of b, so order matters: a translation by
// 10 followed by a scale of 2 gives m41 = 20, while the scale followed by the translation gives
// 10.
Transform3D Transform3D::concatenating(const Transform3D& b) const {
  const Transform3D& a = *this;
  Transform3D r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21 + a.m13 * b.m31 + a.m14 * b.m41;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22 + a.m13 * b.m32 + a.m14 * b.m42;
  r.m13 = a.m11 * b.m13 + a.m12 * b.m23 + a.m13 * b.m33 + a.m14 * b.m43;
  r.m14 = a.m11 * b.m14 + a.m12 * b.m24 + a.m13 * b.m34 + a.m14 * b.m44;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21 + a.m23 * b.m31 + a.m24 * b.m41;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22 + a.m23 * b.m32 + a.m24 * b.m42;
  r.m23 = a.m21 * b.m13 + a.m22 * b.m23 + a.m23 * b.m33 + a.m24 * b.m43;
  r.m24 = a.m21 * b.m14 + a.m22 * b.m24 + a.m23 * b.m34 + a.m24 * b.m44;
  r.m31 = a.m31 * b.m11 + a.m32 * b.m21 + a.m33 * b.m31 + a.m34 * b.m41;
  r.m32 = a.m31 * b.m12 + a.m32 * b.m22 + a.m33 * b.m32 + a.m34 * b.m42;
  r.m33 = a.m31 * b.m13 + a.m32 * b.m23 + a.m33 * b.m33 + a.m34 * b.m43;
  r.m34 = a.m31 * b.m14 + a.m32 * b.m24 + a.m33 * b.m34 + a.m34 * b.m44;
  r.m41 = a.m41 * b.m11 + a.m42 * b.m21 + a.m43 * b.m31 + a.m44 * b.m41;
  r.m42 = a.m41 * b.m12 + a.m42 * b.m22 + a.m43 * b.m32 + a.m44 * b.m42;
  r.m43 = a.m41 * b.m13 + a.m42 * b.m23 + a.m43 * b.m33 + a.m44 * b.m43;
  r.m44 = a.m41 * b.m14 + a.m42 * b.m24 + a.m43 * b.m34 + a.m44 * b.m44;
  return r;
}

// The new step goes on the left, so it acts in this transform's own coordinates: a scale of 2
// translated by 10 has m41 = 20.
Transform3D Transform3D::translated(double tx, double ty, double tz) const {
  return translation(tx, ty, tz).concatenating(*this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
  return scale(sx, sy, sz).concatenating(*this);
}

Transform3D Transform3D::rotated(double radians, double x, double y, double z) const {
  return rotation(radians, x, y, z).concatenating(*this);
}

// The comparisons are exact, with no tolerance. The elements m31, m32, m33 and m43 are not tested,
// which is why interpolateTransforms mixes them separately on its affine path.
bool Transform3D::isAffine() const {
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m34 == 0 && m44 == 1;
}

AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

// Treats the point as having z = 0 and divides by w for perspective: with m14 = 0.01 and otherwise
// identity, (100, 0) has w = 2 and lands on (50, 0). A w of zero skips the division.
Point Transform3D::apply(Point p) const {
  double x = p.x * m11 + p.y * m21 + m41;
  double y = p.x * m12 + p.y * m22 + m42;
  double w = p.x * m14 + p.y * m24 + m44;
  if (w != 0 && w != 1) return {x / w, y / w};
  return {x, y};
}

namespace {

// An affine transform as scale, then shear, then rotation, then translation.
struct TransformParts {
  // interpolateTransforms fills these by position, so their order must match its initializer.
  double scaleX = 1, scaleY = 1, shear = 0, angle = 0, tx = 0, ty = 0;
};

// Splits the 2 x 2 part by making its rows perpendicular. For {0, 2, -3, 0, 0, 0} the first row
// has length 2 and direction (0, 1), the shear is 0, the second row has length 3, and the angle is
// atan2(1, 0), a quarter turn.
TransformParts decomposeAffine(const AffineTransform& m) {
  TransformParts p;
  double a = m.a, b = m.b, c = m.c, d = m.d;
  p.tx = m.tx;
  p.ty = m.ty;
  p.scaleX = std::hypot(a, b);
  // A row collapsed to zero length is left undivided, which avoids NaN in the parts.
  if (p.scaleX != 0) {
    a /= p.scaleX;
    b /= p.scaleX;
  }
  // The shear is the second row's share along the first row's direction; subtracting it leaves the
  // perpendicular rest.
  p.shear = a * c + b * d;
  c -= a * p.shear;
  d -= b * p.shear;
  p.scaleY = std::hypot(c, d);
  if (p.scaleY != 0) {
    c /= p.scaleY;
    d /= p.scaleY;
    // composeAffine scales before it shears, which multiplies the shear by scaleY again.
    p.shear /= p.scaleY;
  }
  // A mirror is kept in the x scale so that the rotation stays a rotation.
  if (a * d - b * c < 0) {
    a = -a;
    b = -b;
    p.shear = -p.shear;
    p.scaleX = -p.scaleX;
  }
  p.angle = std::atan2(b, a);
  return p;
}

// This order must stay the reverse of the split in decomposeAffine, or the end points would not be
// reproduced.
AffineTransform composeAffine(const TransformParts& p) {
  return AffineTransform::scaling(p.scaleX, p.scaleY)
      .concatenating(AffineTransform{1, 0, p.shear, 1, 0, 0})
      .concatenating(AffineTransform::rotation(p.angle))
      .concatenating(AffineTransform::translation(p.tx, p.ty));
}

double mixTransformPart(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// Halfway from the identity to a quarter turn, mixing the angles gives 45 degrees at full size;
// mixing elements would give a first row of (0.5, 0.5), shrunk to about 0.71.
Transform3D interpolateTransforms(const Transform3D& from, const Transform3D& to, double t) {
  if (from.isAffine() && to.isAffine()) {
    TransformParts a = decomposeAffine(from.affine()), b = decomposeAffine(to.affine());
    TransformParts p{
        mixTransformPart(a.scaleX, b.scaleX, t), mixTransformPart(a.scaleY, b.scaleY, t),
        mixTransformPart(a.shear, b.shear, t),   mixTransformPart(a.angle, b.angle, t),
        mixTransformPart(a.tx, b.tx, t),         mixTransformPart(a.ty, b.ty, t)};
    Transform3D r = Transform3D::fromAffine(composeAffine(p));
    // fromAffine left these at identity values, so they are mixed directly to keep z scaling and
    // offsets.
    r.m31 = mixTransformPart(from.m31, to.m31, t);
    r.m32 = mixTransformPart(from.m32, to.m32, t);
    r.m33 = mixTransformPart(from.m33, to.m33, t);
    r.m43 = mixTransformPart(from.m43, to.m43, t);
    return r;
  }
  // Lists all sixteen elements as member pointers, so one loop can mix them; an element left out
  // would stay at its identity value.
  static constexpr double Transform3D::*kTransformElements[] = {
      &Transform3D::m11, &Transform3D::m12, &Transform3D::m13, &Transform3D::m14,
      &Transform3D::m21, &Transform3D::m22, &Transform3D::m23, &Transform3D::m24,
      &Transform3D::m31, &Transform3D::m32, &Transform3D::m33, &Transform3D::m34,
      &Transform3D::m41, &Transform3D::m42, &Transform3D::m43, &Transform3D::m44};
  Transform3D r;
  for (auto element : kTransformElements)
    r.*element = mixTransformPart(from.*element, to.*element, t);
  return r;
}

std::string TransformValue::description() const {
  const Transform3D& m = transform_;
  return fmt::format("[{} {} {} {}; {} {} {} {}; {} {} {} {}; {} {} {} {}]", m.m11, m.m12, m.m13,
                     m.m14, m.m21, m.m22, m.m23, m.m24, m.m31, m.m32, m.m33, m.m34, m.m41, m.m42,
                     m.m43, m.m44);
}

Value transformValue(const Transform3D& transform) {
  return Value(std::make_shared<TransformValue>(transform));
}

Transform3D transformFromValue(const Value& value) {
  auto boxed = value.asObject<TransformValue>();
  return boxed ? boxed->transform() : Transform3D{};
}

// Tells a boxed identity from a value that holds no transform, which transformFromValue cannot do
// because it returns the identity for both.
bool isTransformValue(const Value& value) { return value.asObject<TransformValue>() != nullptr; }

}  // namespace platform
