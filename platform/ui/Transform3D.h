// Layer transforms: 4 x 4 matrices in the row-vector convention of the
// platform's layer transforms (a point is [x y z 1] times the matrix, so the
// translation sits in the last row), with the usual constructors, the affine
// subset that drawing uses, and an interpolation that turns rotations.
//
// Transforms travel in untyped values (animations, key-value coding) boxed
// as a TransformValue object.
#pragma once

#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"

namespace platform {

struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static Transform3D identity() { return {}; }
  static Transform3D translation(double tx, double ty, double tz = 0);
  static Transform3D scale(double sx, double sy, double sz = 1);
  // About the axis (x, y, z), counter-clockwise looking down the axis; a zero
  // axis gives the identity.
  static Transform3D rotation(double radians, double x, double y, double z);
  static Transform3D fromAffine(const AffineTransform& t);

  // This transform applied first, then `then`.
  Transform3D concatenating(const Transform3D& then) const;
  // `t` applied first, then this (the platform's "translate/scale/rotate the
  // transform" operations).
  Transform3D translated(double tx, double ty, double tz = 0) const;
  Transform3D scaled(double sx, double sy, double sz = 1) const;
  Transform3D rotated(double radians, double x, double y, double z) const;

  bool isIdentity() const { return *this == Transform3D{}; }
  // Whether the transform keeps z = 0 points in the plane without perspective,
  // so that it draws as an affine transform.
  bool isAffine() const;
  // The x/y part (z and perspective dropped).
  AffineTransform affine() const;
  Point apply(Point p) const;

  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

// The transform a fraction `t` of the way from `from` to `to`: affine
// transforms are split into translation, scale, shear and rotation, which
// are interpolated separately (so a rotation turns instead of shrinking);
// others move element by element.
Transform3D interpolateTransforms(const Transform3D& from, const Transform3D& to, double t);

// A transform as an object, for values.
class TransformValue : public Object {
 public:
  explicit TransformValue(const Transform3D& transform) : transform_(transform) {}
  const Transform3D& transform() const { return transform_; }
  std::string description() const override;

 private:
  const Transform3D transform_;
};

Value transformValue(const Transform3D& transform);
// The transform a value holds; the identity for anything else.
Transform3D transformFromValue(const Value& value);
bool isTransformValue(const Value& value);

}  // namespace platform
