#include "platform/graphics/Blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Box widths for three passes that together approximate the Gaussian
// (the widths of the standard "boxes for Gauss" construction).
std::array<int, 3> boxRadii(double sigma) {
  double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  int upper = lower + 2;
  double m =
      (12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
  int smaller = static_cast<int>(std::lround(m));
  std::array<int, 3> radii{};
  for (int i = 0; i < 3; ++i) radii[i] = ((i < smaller ? lower : upper) - 1) / 2;
  return radii;
}

// One running-sum box pass along a line of `count` samples `step` apart.
void boxLine(std::uint8_t* line, int count, int step, int radius, std::vector<int>& scratch) {
  if (radius <= 0 || count <= 0) return;
  scratch.resize(count);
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

}  // namespace

int blurMargin(double sigma) {
  if (sigma < 0.5) return 0;
  auto radii = boxRadii(sigma);
  return radii[0] + radii[1] + radii[2] + 1;
}

void blurAlphaPlane(std::uint8_t* data, int width, int height, int stride, double sigma) {
  if (sigma < 0.5 || width <= 0 || height <= 0) return;
  std::vector<int> scratch;
  for (int radius : boxRadii(sigma)) {
    for (int y = 0; y < height; ++y) boxLine(data + y * stride, width, 1, radius, scratch);
    for (int x = 0; x < width; ++x) boxLine(data + x, height, stride, radius, scratch);
  }
}

}  // namespace platform
