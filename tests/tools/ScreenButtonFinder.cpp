// Finds the first button the updater page draws in a screenshot of the
// simulated screen: the page draws its buttons as labels in a dark frame,
// so the topmost long horizontal run of dark pixels is the top edge of the
// first one. Prints the middle of that button ("X Y", screen points at the
// given backing scale); prints nothing and exits 1 when there is none.
//
//   screen_button_finder SCREENSHOT.png SCALE
#include <cstdio>
#include <cstdlib>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/PropertyList.h"

namespace {

constexpr int kMinimumRun = 30;        // pixels: longer than any glyph's stroke
constexpr double kDark = 0.3;          // every component below this
constexpr int kHalfButtonHeight = 10;  // from the top edge to the label's middle

bool isDark(const platform::BitmapImageRep& image, int x, int y) {
  const auto colour = image.colorAt(x, y);
  return colour[0] < kDark && colour[1] < kDark && colour[2] < kDark;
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
  for (int y = 0; y < image->pixelsHigh(); ++y) {
    int run = 0;
    for (int x = 0; x < image->pixelsWide(); ++x) {
      run = isDark(*image, x, y) ? run + 1 : 0;
      if (run < kMinimumRun) continue;
      int end = x;
      while (end + 1 < image->pixelsWide() && isDark(*image, end + 1, y)) ++end;
      const int start = x - run + 1;
      std::printf("%d %d\n", static_cast<int>((start + end) / 2 / scale),
                  static_cast<int>((y + kHalfButtonHeight * scale) / scale));
      return 0;
    }
  }
  return 1;
}
