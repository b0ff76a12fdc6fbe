#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

#include "platform/graphics/Blur.h"

namespace platform {
namespace {

TEST(ColorTest, HSBConvertsBothWays) {
  struct HsbCase {
    std::array<double, 3> hsb, rgb;
  };
  for (HsbCase c :
       {HsbCase{{0, 1, 1}, {1, 0, 0}}, HsbCase{{1.0 / 3, 1, 1}, {0, 1, 0}},
        HsbCase{{2.0 / 3, 1, 0.5}, {0, 0, 0.5}}, HsbCase{{0.5, 0, 0.7}, {0.7, 0.7, 0.7}},
        HsbCase{{1.0 / 12, 1, 1}, {1, 0.5, 0}}}) {
    auto rgb = rgbFromHSB(c.hsb[0], c.hsb[1], c.hsb[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-9);
    auto back = hsbFromRGB(c.rgb[0], c.rgb[1], c.rgb[2]);
    EXPECT_NEAR(back[2], c.hsb[2], 1e-9);
    if (c.hsb[1] > 0) {
      EXPECT_NEAR(back[0], c.hsb[0], 1e-9);
    }
  }
}

TEST(ColorTest, SpacesAreKeptAndConverted) {
  auto white = Color::calibratedWhite(0.4, 0.5);
  EXPECT_EQ(white->colorSpace(), ColorSpace::CalibratedWhite);
  EXPECT_EQ(white->numberOfComponents(), 2);
  EXPECT_EQ(white->redComponent(), 0.4);
  auto rgb = white->colorUsingColorSpace(ColorSpace::CalibratedRGB);
  EXPECT_EQ(rgb->numberOfComponents(), 4);
  EXPECT_EQ(rgb->blueComponent(), 0.4);
  EXPECT_EQ(rgb->alphaComponent(), 0.5);
  auto hsb = Color::deviceHSB(0, 0.5, 0.8);
  EXPECT_EQ(hsb->colorSpace(), ColorSpace::DeviceRGB);
  EXPECT_NEAR(hsb->saturationComponent(), 0.5, 1e-9);
  EXPECT_NEAR(hsb->brightnessComponent(), 0.8, 1e-9);
  EXPECT_EQ(Color::patternColor(nullptr), nullptr);
  EXPECT_EQ(Color::whiteColor(), Color::whiteColor());
}

TEST(BlurTest, SpreadsAnEdgeAndKeepsTheMass) {
  std::vector<std::uint8_t> plane(40 * 40, 0);
  for (int y = 15; y < 25; ++y) {
    for (int x = 15; x < 25; ++x) plane[y * 40 + x] = 255;
  }
  long before = 0, after = 0;
  for (auto v : plane) before += v;
  blurAlphaPlane(plane.data(), 40, 40, 40, 3);
  for (auto v : plane) after += v;
  EXPECT_NEAR(static_cast<double>(after) / before, 1.0, 0.02);
  EXPECT_GT(plane[20 * 40 + 12], 0);    // spread past the edge
  EXPECT_LT(plane[20 * 40 + 20], 255);  // the middle softened
  EXPECT_EQ(plane[0], 0);
  std::vector<std::uint8_t> sharp = {0, 255, 0};
  blurAlphaPlane(sharp.data(), 3, 1, 3, 0.4);  // below half a pixel: unchanged
  EXPECT_EQ(sharp[1], 255);
  EXPECT_EQ(blurMargin(0.4), 0);
}

}  // namespace
}  // namespace platform
