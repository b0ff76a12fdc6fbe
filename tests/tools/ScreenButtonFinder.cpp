// Finds where a screenshot shows a colour: the centre (median) of the pixels
// within a tolerance of it, divided by the backing scale, so a test can move
// the pointer onto a button it knows only by its colour.
//
//   screen_button_finder SCREENSHOT.png RED GREEN BLUE TOLERANCE SCALE
//
// Prints "X Y" (screen points); prints nothing and exits 1 when fewer than
// a few pixels match.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: screen_button_finder PNG RED GREEN BLUE TOLERANCE SCALE\n");
    return 2;
  }
  const auto bytes = platform::readFileBytes(argv[1], nullptr, 256u << 20);
  const auto image = bytes ? platform::BitmapImageRep::imageRepWithData(*bytes) : nullptr;
  if (!image) return 1;
  const double wanted[3] = {std::atof(argv[2]) / 255, std::atof(argv[3]) / 255,
                            std::atof(argv[4]) / 255};
  const double tolerance = std::atof(argv[5]) / 255;
  const double scale = std::atof(argv[6]);
  std::vector<int> xs, ys;
  for (int y = 0; y < image->pixelsHigh(); ++y) {
    for (int x = 0; x < image->pixelsWide(); ++x) {
      const auto colour = image->colorAt(x, y);
      if (std::fabs(colour[0] - wanted[0]) <= tolerance &&
          std::fabs(colour[1] - wanted[1]) <= tolerance &&
          std::fabs(colour[2] - wanted[2]) <= tolerance) {
        xs.push_back(x);
        ys.push_back(y);
      }
    }
  }
  if (xs.size() < 20) return 1;
  std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
  std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
  std::printf("%d %d\n", static_cast<int>(xs[xs.size() / 2] / scale),
              static_cast<int>(ys[ys.size() / 2] / scale));
  return 0;
}
