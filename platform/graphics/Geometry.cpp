/*
 * Maps a rect through an affine transform and returns the upright box around the result.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>

namespace platform {

Rect transformRect(const AffineTransform& t, const Rect& r) {
  Point corners[] = {t.apply(r.origin), t.apply({maxX(r), minY(r)}), t.apply({minX(r), maxY(r)}),
                     t.apply({maxX(r), maxY(r)})};
  // Under rotation any corner can be the extreme one, so all four are compared.
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace platform
