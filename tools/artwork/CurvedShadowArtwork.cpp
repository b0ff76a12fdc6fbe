// Draws the four curved-shadow images of the QNKit framework's resources
// into the folder given as the only argument: a soft shadow that is darkest
// at the edge it belongs to and in the middle of that edge (where a curled
// surface lifts most), fading away from the edge.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "platform/graphics/BitmapImageRep.h"

namespace {

constexpr int kLength = 128;    // along the edge, in pixels (the image is stretched)
constexpr int kThickness = 12;  // away from the edge: the default thickness in points
constexpr double kDarkest = 0.55;

// Shadow opacity at `along` (0…1 along the edge) and `away` (0 at the edge, 1 inside).
double opacity(double along, double away) {
  double fade = std::pow(1 - away, 2.2);
  double curl = 0.55 + 0.45 * std::sin(std::numbers::pi * along);
  return kDarkest * fade * curl;
}

bool writeEdge(const std::filesystem::path& folder, const char* name, bool horizontal,
               bool edgeAtStart) {
  int w = horizontal ? kLength : kThickness, h = horizontal ? kThickness : kLength;
  auto rep = platform::BitmapImageRep::make(w, h);
  if (!rep) return false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double along = (horizontal ? x + 0.5 : y + 0.5) / kLength;
      double depth = (horizontal ? y + 0.5 : x + 0.5) / kThickness;
      double away = edgeAtStart ? depth : 1 - depth;
      rep->setColorAt(x, y, {0, 0, 0, opacity(along, away)});
    }
  }
  return rep->writePNG((folder / (std::string(name) + ".png")).string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  // Rows count from the top of the image: the top image is darkest in its
  // first row, the bottom image in its last; the left in its first column.
  bool ok = writeEdge(folder, "qnCurvedShadowTop", true, true) &&
            writeEdge(folder, "qnCurvedShadowBottom", true, false) &&
            writeEdge(folder, "qnCurvedShadowLeft", false, true) &&
            writeEdge(folder, "qnCurvedShadowRight", false, false);
  return ok ? 0 : 1;
}
