#include "platform/graphics/Blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

// Box widths for three passes that together approximate the Gaussian
// (the widths of the standard "boxes for Gauss" construction).
std::array<int, 3> blurBoxRadii(double sigma) {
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

namespace {

// A box of one radius: the rounded mean of every sum its window can hold,
// looked up instead of divided for each sample.
class BoxAverage {
 public:
  explicit BoxAverage(int radius) : radius_(radius) {
    int window = 2 * radius + 1;
    means_.resize(static_cast<std::size_t>(255 * window + 1));
    for (std::size_t sum = 0; sum < means_.size(); ++sum) {
      means_[sum] = static_cast<std::uint8_t>((static_cast<int>(sum) + window / 2) / window);
    }
  }
  int radius() const { return radius_; }
  std::uint8_t mean(int sum) const { return means_[static_cast<std::size_t>(sum)]; }

 private:
  int radius_;
  std::vector<std::uint8_t> means_;
};

// What the passes reuse: a copy of the samples they read and the running
// sums of the columns.
struct BlurScratch {
  std::vector<std::uint8_t> samples;
  std::vector<int> sums;
};

// One running-sum pass along each row. Samples past either end count as 0.
void boxRows(std::uint8_t* data, int width, int height, int stride, const BoxAverage& box,
             BlurScratch& scratch) {
  const int radius = box.radius();
  scratch.samples.resize(static_cast<std::size_t>(width));
  const std::uint8_t* in = scratch.samples.data();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
    std::memcpy(scratch.samples.data(), line, static_cast<std::size_t>(width));
    int sum = 0;
    for (int i = 0; i <= radius && i < width; ++i) sum += in[i];
    for (int i = 0; i < width; ++i) {
      line[i] = box.mean(sum);
      if (i - radius >= 0) sum -= in[i - radius];
      if (i + radius + 1 < width) sum += in[i + radius + 1];
    }
  }
}

// The same pass down each column, done a row at a time for all columns
// together (rows are contiguous; columns are a stride apart).
void boxColumns(std::uint8_t* data, int width, int height, int stride, const BoxAverage& box,
                BlurScratch& scratch) {
  const int radius = box.radius();
  const auto w = static_cast<std::size_t>(width);
  scratch.samples.resize(w * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(scratch.samples.data() + w * static_cast<std::size_t>(y),
                data + static_cast<std::ptrdiff_t>(y) * stride, w);
  }
  auto sourceRow = [&](int y) { return scratch.samples.data() + w * static_cast<std::size_t>(y); };
  scratch.sums.assign(w, 0);
  int* sums = scratch.sums.data();
  for (int y = 0; y <= radius && y < height; ++y) {
    const std::uint8_t* in = sourceRow(y);
    for (std::size_t x = 0; x < w; ++x) sums[x] += in[x];
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::size_t x = 0; x < w; ++x) line[x] = box.mean(sums[x]);
    if (y - radius >= 0) {
      const std::uint8_t* out = sourceRow(y - radius);
      for (std::size_t x = 0; x < w; ++x) sums[x] -= out[x];
    }
    if (y + radius + 1 < height) {
      const std::uint8_t* in = sourceRow(y + radius + 1);
      for (std::size_t x = 0; x < w; ++x) sums[x] += in[x];
    }
  }
}

// The first sample from `from` on that is not 0, `to` when none is; eight at
// a time where they are 0.
int firstNonZero(const std::uint8_t* line, int from, int to) {
  int i = from;
  for (; i + 8 <= to; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, line + i, sizeof word);
    if (word != 0) break;
  }
  while (i < to && line[i] == 0) ++i;
  return i;
}

// The last sample before `to` that is not 0, knowing the one at `from` is not.
int lastNonZero(const std::uint8_t* line, int from, int to) {
  int i = to;
  for (; i - 8 >= from; i -= 8) {
    std::uint64_t word;
    std::memcpy(&word, line + i - 8, sizeof word);
    if (word != 0) break;
  }
  while (i > from && line[i - 1] == 0) --i;
  return i - 1;
}

}  // namespace

int blurMargin(double sigma) {
  if (sigma < 0.5) return 0;
  auto radii = blurBoxRadii(sigma);
  return radii[0] + radii[1] + radii[2] + 1;
}

std::optional<PixelBounds> nonZeroBounds(const std::uint8_t* data, int width, int height,
                                         int stride) {
  std::optional<PixelBounds> bounds;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
    int first = firstNonZero(line, 0, width);
    if (first == width) continue;
    int last = lastNonZero(line, first, width) + 1;
    if (!bounds) {
      bounds = PixelBounds{first, y, last, y + 1};
    } else {
      bounds->x0 = std::min(bounds->x0, first);
      bounds->x1 = std::max(bounds->x1, last);
      bounds->y1 = y + 1;
    }
  }
  return bounds;
}

std::optional<PixelBounds> blurAlphaPlane(std::uint8_t* data, int width, int height, int stride,
                                          double sigma) {
  if (width <= 0 || height <= 0) return std::nullopt;
  auto bounds = nonZeroBounds(data, width, height, stride);
  if (sigma < 0.5 || !bounds) return bounds;
  // Outside the shape grown by every pass's reach the plane stays 0, and the
  // passes read samples beyond a line as 0 anyway: blurring only the grown
  // shape gives the same samples as blurring the whole plane.
  auto radii = blurBoxRadii(sigma);
  int reach = radii[0] + radii[1] + radii[2];
  PixelBounds area{std::max(0, bounds->x0 - reach), std::max(0, bounds->y0 - reach),
                   std::min(width, bounds->x1 + reach), std::min(height, bounds->y1 + reach)};
  std::uint8_t* origin = data + static_cast<std::ptrdiff_t>(area.y0) * stride + area.x0;
  int w = area.x1 - area.x0, h = area.y1 - area.y0;
  BlurScratch scratch;
  std::optional<BoxAverage> box;
  for (int radius : radii) {
    if (radius <= 0) continue;
    if (!box || box->radius() != radius) box.emplace(radius);
    boxRows(origin, w, h, stride, *box, scratch);
    boxColumns(origin, w, h, stride, *box, scratch);
  }
  return area;
}

}  // namespace platform
