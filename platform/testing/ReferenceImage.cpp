/*
 * Compares a rendering pixel by pixel with a stored PNG and gives a gtest result. In update mode
 * it writes the rendering as the reference instead and compares nothing. Otherwise a missing
 * reference, a different size or too many differing pixels fails the check, and the rendering is
 * written to the output folder for a look.
 */
#include "platform/testing/ReferenceImage.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/core/Value.h"

namespace platform::testing {
namespace {

std::filesystem::path outputFolder() {
  if (const char* out = std::getenv("TARNWELL_TEST_OUTPUT")) return out;
  return std::filesystem::temp_directory_path();
}

// Only the exact value "1" turns updating on; "true" or an empty value does not.
bool updating() {
  const char* update = std::getenv("TARNWELL_UPDATE_REFERENCE_IMAGES");
  return update && std::string(update) == "1";
}

std::shared_ptr<BitmapImageRep> readPNG(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses keep this from being parsed as a function declaration.
  Data data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return BitmapImageRep::imageRepWithData(data);
}

// The largest difference over the four channels, scaled from 0…1 to 0…255 and rounded: 0.5 against
// 0.7 gives 51.
int channelDifference(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  double largest = 0;
  for (int c = 0; c < 4; ++c) largest = std::max(largest, std::fabs(a[c] - b[c]));
  return static_cast<int>(std::lround(largest * 255));
}

}  // namespace

std::filesystem::path referenceImageFolder() {
  return std::filesystem::path(TARNWELL_TEST_DATA_DIR) / "reference";
}

::testing::AssertionResult matchesReferenceImage(const BitmapImageRep& rendering,
                                                 const std::string& name,
                                                 ReferenceImageTolerance tolerance) {
  const auto referencePath = referenceImageFolder() / (name + ".png");
  if (updating()) {
    std::filesystem::create_directories(referencePath.parent_path());
    if (!rendering.writePNG(referencePath.string()))
      return ::testing::AssertionFailure() << "cannot write " << referencePath;
    return ::testing::AssertionSuccess();
  }
  const auto actualPath = outputFolder() / (name + "-actual.png");
  auto reference = readPNG(referencePath);
  if (!reference) {
    rendering.writePNG(actualPath.string());
    return ::testing::AssertionFailure() << "no reference image " << referencePath
                                         << " (rendering saved as " << actualPath << ")";
  }
  // Sizes must agree before the loop, which reads both images at the same coordinates.
  if (reference->pixelsWide() != rendering.pixelsWide() ||
      reference->pixelsHigh() != rendering.pixelsHigh()) {
    rendering.writePNG(actualPath.string());
    return ::testing::AssertionFailure()
           << "size " << rendering.pixelsWide() << "x" << rendering.pixelsHigh() << " against "
           << reference->pixelsWide() << "x" << reference->pixelsHigh() << " of " << referencePath;
  }
  std::size_t differing = 0;
  int worst = 0;
  for (int y = 0; y < rendering.pixelsHigh(); ++y) {
    for (int x = 0; x < rendering.pixelsWide(); ++x) {
      const int d = channelDifference(rendering.colorAt(x, y), reference->colorAt(x, y));
      worst = std::max(worst, d);
      // A difference equal to the tolerance still passes: with the default of 24, 24 is close
      // enough and 25 counts.
      if (d > tolerance.channel) ++differing;
    }
  }
  // With the default fraction of 0.005, a 100x100 image may have 50 differing pixels; 51 fail. The
  // product is taken in double so that large sizes cannot overflow an int.
  const double share = static_cast<double>(differing) /
                       (static_cast<double>(rendering.pixelsWide()) * rendering.pixelsHigh());
  if (share <= tolerance.differingFraction) return ::testing::AssertionSuccess();
  rendering.writePNG(actualPath.string());
  return ::testing::AssertionFailure()
         << differing << " pixels (" << share * 100 << "%) differ by more than "
         << tolerance.channel << " (worst " << worst << ") from " << referencePath
         << "; rendering saved as " << actualPath;
}

}  // namespace platform::testing
