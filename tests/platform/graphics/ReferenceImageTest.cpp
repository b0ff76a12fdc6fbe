#include "platform/testing/ReferenceImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/testing/TestEnvironment.h"

namespace platform::testing {
namespace {

// A 20 × 10 picture: grey, with `dots` pixels of the first row changed by `delta`.
std::shared_ptr<BitmapImageRep> picture(int dots = 0, double delta = 0) {
  auto rep = BitmapImageRep::make(20, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) rep->setColorAt(x, y, {0.5, 0.5, 0.5, 1});
  }
  for (int x = 0; x < dots; ++x) rep->setColorAt(x, 0, {0.5 + delta, 0.5, 0.5, 1});
  return rep;
}

// The reference's name as an absolute path: it lies in the test's own folder.
std::string referenceIn(const char* name) { return (currentStateRoot() / name).string(); }

TEST(ReferenceImageTest, ToleratesSmallDifferencesAndFewDifferingPixels) {
  ASSERT_TRUE(picture()->writePNG(referenceIn("reference.png")));
  const std::string reference = referenceIn("reference");
  const ReferenceImageTolerance onePercent{24, 0.01};
  EXPECT_TRUE(matchesReferenceImage(*picture(), reference, onePercent));
  // Every first-row pixel off by a little: within the channel tolerance.
  EXPECT_TRUE(matchesReferenceImage(*picture(20, 10.0 / 255), reference, onePercent));
  // Two of 200 pixels far off: within 1 %.
  EXPECT_TRUE(matchesReferenceImage(*picture(2, 0.4), reference, onePercent));
  // Three far off: beyond it.
  EXPECT_FALSE(matchesReferenceImage(*picture(3, 0.4), reference, onePercent));
  EXPECT_TRUE(matchesReferenceImage(*picture(3, 0.4), reference, {24, 0.02}));
}

TEST(ReferenceImageTest, OtherSizesAndMissingReferencesFail) {
  ASSERT_TRUE(picture()->writePNG(referenceIn("reference.png")));
  EXPECT_FALSE(matchesReferenceImage(*BitmapImageRep::make(10, 10), referenceIn("reference")));
  EXPECT_FALSE(matchesReferenceImage(*picture(), referenceIn("missing")));
}

}  // namespace
}  // namespace platform::testing
