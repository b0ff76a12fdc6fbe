/*
 * Turns a bitmap into a grey one of the same pixel and point size, one pixel at a time. The source
 * is left unchanged, and null comes back when the result bitmap cannot be made.
 */
#include "platform/graphics/ImageEffects.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<BitmapImageRep> tonalEffect(const BitmapImageRep& source) {
  auto result = BitmapImageRep::make(source.pixelsWide(), source.pixelsHigh());
  if (!result) return nullptr;
  result->setSize(source.size());
  for (int y = 0; y < source.pixelsHigh(); ++y) {
    for (int x = 0; x < source.pixelsWide(); ++x) {
      auto c = source.colorAt(x, y);
      double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
      // A gentle S-curve: deeper shadows, brighter highlights.
      double toned = luma + 0.25 * luma * (1 - luma) * (2 * luma - 1) * 2;
      // The curve keeps 0, 0.5 and 1 in place; 0.25 drops to about 0.203.
      toned = std::clamp(toned, 0.0, 1.0);
      result->setColorAt(x, y, {toned, toned, toned, c[3]});
    }
  }
  return result;
}

}  // namespace platform
