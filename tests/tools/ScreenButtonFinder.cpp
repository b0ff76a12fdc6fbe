// Finds the updater page's primary button (Install) in a screenshot of the
// simulated screen: the page fills it with a saturated blue that nothing
// else on the screen carries in quantity. Prints the middle (median) of
// those pixels ("X Y", screen points at the given backing scale); prints
// nothing and exits 1 when too few pixels have that colour.
//
//   screen_button_finder SCREENSHOT.png SCALE
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"

namespace {

constexpr std::size_t kMinimumPixels = 200;  // a button, not an icon's stroke

bool isButtonBlue(const std::array<double, 4>& colour) {
  return colour[0] < 0.25 && colour[1] > 0.3 && colour[1] < 0.6 && colour[2] > 0.75;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_button_finder SCREENSHOT.png SCALE\n");
    return 2;
  }
  const auto bytes = platform::readFileBytes(argv[1], nullptr, 256u << 20);
  const auto image = bytes ? platform::BitmapImageRep::imageRepWithData(*bytes) : nullptr;
  if (!image) return 1;
  const double scale = std::atof(argv[2]);
  std::vector<int> xs, ys;
  for (int y = 0; y < image->pixelsHigh(); ++y) {
    for (int x = 0; x < image->pixelsWide(); ++x) {
      if (!isButtonBlue(image->colorAt(x, y))) continue;
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  if (xs.size() < kMinimumPixels) return 1;
  std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
  std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
  std::printf("%d %d\n", static_cast<int>(xs[xs.size() / 2] / scale),
              static_cast<int>(ys[ys.size() / 2] / scale));
  return 0;
}
