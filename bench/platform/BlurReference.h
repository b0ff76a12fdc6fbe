// The shadow blur in its plain form: three box passes (of the radii
// platform::blurBoxRadii gives) each way over the whole plane, a division
// for every sample, each column walked down on its own. platform::
// blurAlphaPlane must give the same samples faster: the blur benchmark
// measures it against this and its test compares the two. Not part of the
// product.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Blur.h"

namespace bench {

inline void referenceBoxLine(std::uint8_t* line, int count, int step, int radius,
                             std::vector<int>& scratch) {
  if (radius <= 0 || count <= 0) return;
  scratch.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) scratch[i] = line[i * step];
  const int window = 2 * radius + 1;
  int sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    if (i >= 0 && i < count) sum += scratch[i];
  }
  for (int i = 0; i < count; ++i) {
    line[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
    int out = i - radius, in = i + radius + 1;
    if (out >= 0) sum -= scratch[out];
    if (in < count) sum += scratch[in];
  }
}

inline void referenceBlurAlphaPlane(std::uint8_t* data, int width, int height, int stride,
                                    double sigma) {
  if (sigma < 0.5 || width <= 0 || height <= 0) return;
  std::vector<int> scratch;
  for (int radius : platform::blurBoxRadii(sigma)) {
    for (int y = 0; y < height; ++y) referenceBoxLine(data + y * stride, width, 1, radius, scratch);
    for (int x = 0; x < width; ++x) referenceBoxLine(data + x, height, stride, radius, scratch);
  }
}

}  // namespace bench
