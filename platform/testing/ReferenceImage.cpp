#include "platform/testing/ReferenceImage.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {

namespace {

std::shared_ptr<BitmapImageRep> readPNG(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const Data data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return BitmapImageRep::imageRepWithData(data);
}

std::string keepActual(const BitmapImageRep& actual, const std::filesystem::path& reference) {
  const char* folder = std::getenv("TARNWELL_TEST_OUTPUT");
  const std::filesystem::path dir = folder ? folder : std::filesystem::temp_directory_path();
  const std::filesystem::path path = dir / (reference.stem().string() + "-actual.png");
  actual.writePNG(path.string());
  return path.string();
}

}  // namespace

::testing::AssertionResult matchesReferenceImage(const BitmapImageRep& actual,
                                                 const std::filesystem::path& reference,
                                                 ReferenceImageTolerance tolerance) {
  if (const char* update = std::getenv("TARNWELL_UPDATE_REFERENCE_IMAGES");
      update && std::string(update) == "1") {
    std::filesystem::create_directories(reference.parent_path());
    if (!actual.writePNG(reference.string())) {
      return ::testing::AssertionFailure() << "cannot write " << reference;
    }
    return ::testing::AssertionSuccess() << "wrote " << reference;
  }
  auto expected = readPNG(reference);
  if (!expected) {
    return ::testing::AssertionFailure()
           << "no reference picture " << reference << " (actual: " << keepActual(actual, reference)
           << "; TARNWELL_UPDATE_REFERENCE_IMAGES=1 makes it)";
  }
  if (expected->pixelsWide() != actual.pixelsWide() ||
      expected->pixelsHigh() != actual.pixelsHigh()) {
    return ::testing::AssertionFailure()
           << "size " << actual.pixelsWide() << "x" << actual.pixelsHigh() << ", reference "
           << expected->pixelsWide() << "x" << expected->pixelsHigh()
           << " (actual: " << keepActual(actual, reference) << ")";
  }
  long differing = 0;
  for (int y = 0; y < actual.pixelsHigh(); ++y) {
    for (int x = 0; x < actual.pixelsWide(); ++x) {
      const auto a = pixelOf(actual, x, y), e = pixelOf(*expected, x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(a[c] - e[c]) > tolerance.channelDelta) {
          ++differing;
          break;
        }
      }
    }
  }
  const double total = static_cast<double>(actual.pixelsWide()) * actual.pixelsHigh();
  if (differing > tolerance.differingShare * total) {
    return ::testing::AssertionFailure()
           << differing << " of " << static_cast<long>(total) << " pixels differ from " << reference
           << " (actual: " << keepActual(actual, reference) << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace platform::testing
