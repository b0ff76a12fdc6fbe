// A shadow: colour, blur radius and offset in points, set on the current
// graphics context for the drawing that follows. A shadow without a colour
// turns shadows off. Offsets are in the base space: positive height is up on
// screen whether or not the context is flipped.
#pragma once

#include <memory>

#include "platform/core/Object.h"

namespace platform {

class Color;

class Shadow : public Object {
 public:
  Shadow() = default;
  Shadow(std::shared_ptr<const Color> color, double blurRadius, Size offset)
      : color_(std::move(color)), blurRadius_(blurRadius), offset_(offset) {}

  const std::shared_ptr<const Color>& shadowColor() const { return color_; }
  void setShadowColor(std::shared_ptr<const Color> color) { color_ = std::move(color); }
  double shadowBlurRadius() const { return blurRadius_; }
  void setShadowBlurRadius(double radius) { blurRadius_ = radius; }
  Size shadowOffset() const { return offset_; }
  void setShadowOffset(Size offset) { offset_ = offset; }

  // Makes this the current context's shadow.
  void set() const;
  std::shared_ptr<Object> copy() const override { return std::make_shared<Shadow>(*this); }

 private:
  std::shared_ptr<const Color> color_;
  double blurRadius_ = 0;
  Size offset_;
};

}  // namespace platform
