/*
 * Runs colour values through HSB and RGB conversion in both directions and checks that a colour
 * reports the space it was made in until it is converted. The first test feeds a table to the free
 * functions; the second goes through Color's factories and component getters.
 */
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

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
    // Grey has no hue: {0.7, 0.7, 0.7} comes out of any hue at saturation 0, so the 0.5 put in
    // cannot be recovered.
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

}  // namespace
}  // namespace platform
