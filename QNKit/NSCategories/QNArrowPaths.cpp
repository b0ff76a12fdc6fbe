/*
 * Computes a three-point chevron: it shrinks the frame by scale and stroke width, fits a box of
 * the arrow's proportions into it, centres that box in the frame and joins two corners through the
 * apex.
 */
#include "QNKit/NSCategories/QNArrowPaths.h"

#include <cmath>

#include "QNKit/NSCategories/QNImageTools.h"

namespace QNArrowPaths {

std::shared_ptr<platform::BezierPath> arrowBezierPathOfType(unsigned type, double sw, double s,
                                                            const platform::Rect& frame) {
  if (type > 2) return nullptr;
  double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
  double x0 = std::floor(x + 0.5), y0 = std::floor(y + 0.5);
  // The stroke width and one more unit come off each side length, leaving room for the line, which
  // extends beyond its points.
  double W = std::floor(w * s - sw - 1), H = std::floor(s * h - sw - 1);
  // An upright chevron is twice as wide as high, a sideways one twice as high as wide.
  platform::Size shape = type == 0 ? platform::Size{2, 1} : platform::Size{1, 2};
  platform::Size box = QNImageTools::fitSize(shape, {W, H}, false, false);
  double bw = box.width, bh = box.height;
  double X = x0 + std::floor((w - bw) * 0.5), Y = y0 + std::floor((h - bh) * 0.5);
  auto path = platform::BezierPath::make();
  path->setLineJoinStyle(platform::LineJoin::Miter);
  path->setLineCapStyle(platform::LineCap::Square);
  path->setLineWidth(sw);
  if (type == 1) {
    path->moveTo({X, Y});
    path->lineTo({X + bw - 1, Y + (bh - 1) * 0.5});
    path->lineTo({X, Y + bh - 1});
  } else if (type == 2) {
    path->moveTo({X + bw - 1, Y});
    path->lineTo({X, Y + (bh - 1) * 0.5});
    path->lineTo({X + bw - 1, Y + bh - 1});
  } else {
    // An odd width keeps the apex on a whole point.
    double odd = bw - std::fmod(std::trunc(bw - 1), 2.0);
    path->moveTo({X, Y + bh - 1});
    path->lineTo({X + (odd - 1) * 0.5, Y});
    path->lineTo({X + odd - 1, Y + bh - 1});
  }
  return path;
}

}  // namespace QNArrowPaths
