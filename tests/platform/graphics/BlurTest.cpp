/*
 * Checks blurAlphaPlane(), which blurs a plane of one-byte samples in place and answers the area
 * it may have left non-zero. The table test runs each shape with each sigma against a reference
 * blur and demands identical bytes, then checks that samples outside the area are zero. The tests
 * after it pin down the area itself, the search for non-zero bounds and the overall effect of a
 * blur. Bounds are half open: x1 and y1 lie one past the last sample.
 */
#include "platform/graphics/Blur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/platform/BlurReference.h"

namespace platform {
namespace {

// A plane with a few bytes of padding after each row, which no blur may
// touch.
struct Plane {
  // Makes the stride differ from the width, so a blur that steps from row to row by the width
  // gives wrong samples.
  static constexpr int kPadding = 5;
  // Not zero, so that clearing the padding shows up when the bytes are compared.
  static constexpr std::uint8_t kPaddingByte = 0xA7;

  Plane(int width, int height)
      : width(width),
        height(height),
        stride(width + kPadding),
        bytes(static_cast<std::size_t>(stride * height), 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = width; x < stride; ++x) at(x, y) = kPaddingByte;
    }
  }
  std::uint8_t& at(int x, int y) { return bytes[static_cast<std::size_t>(y * stride + x)]; }
  // Fills a half-open box cut to the plane. On a 50 by 40 plane the box from (41, 30) to (60, 50)
  // sets columns 41 to 49 and rows 30 to 39, and leaves the padding alone.
  void fill(int x0, int y0, int x1, int y1, std::uint8_t value) {
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) at(x, y) = value;
    }
  }

  // Must stay declared before bytes, whose initialiser reads the stride.
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
};

struct BlurShape {
  const char* name;
  int width, height;
  std::function<void(Plane&)> draw;
};

const BlurShape kBlurShapes[] = {
    {"Empty", 40, 30, [](Plane&) {}},
    {"Full", 40, 30, [](Plane& p) { p.fill(0, 0, 40, 30, 255); }},
    {"SquareInTheMiddle", 64, 48, [](Plane& p) { p.fill(20, 14, 44, 34, 255); }},
    {"OnePixel", 33, 21, [](Plane& p) { p.at(16, 10) = 200; }},
    {"TouchesTheTopLeftCorner", 50, 40, [](Plane& p) { p.fill(0, 0, 12, 9, 255); }},
    {"CutByTheRightAndBottomEdges", 50, 40, [](Plane& p) { p.fill(41, 30, 60, 50, 180); }},
    {"ThinLineAcross", 70, 20, [](Plane& p) { p.fill(0, 9, 70, 10, 255); }},
    {"Disc", 60, 60,
     [](Plane& p) {
       for (int y = 0; y < 60; ++y) {
         for (int x = 0; x < 60; ++x) {
           // Squared distance from (31, 27). Within a radius of 12 the samples fall from 255 at
           // the centre but stay above 111, so the cast can't wrap.
           int d = (x - 31) * (x - 31) + (y - 27) * (y - 27);
           if (d < 144) p.at(x, y) = static_cast<std::uint8_t>(255 - d);
         }
       }
     }},
    // Two shapes far apart: the blurred area spans both.
    {"TwoSpecks", 90, 70,
     [](Plane& p) {
       p.at(3, 60) = 255;
       p.fill(80, 2, 84, 5, 90);
     }},
    {"Noise", 37, 29,
     [](Plane& p) {
       // The fixed seed gives the same noise on each run.
       std::mt19937 rng(11);
       for (int y = 4; y < 25; ++y) {
         for (int x = 6; x < 30; ++x) p.at(x, y) = static_cast<std::uint8_t>(rng() & 0xFF);
       }
     }},
};

const double kBlurSigmas[] = {0.3, 0.5, 1, 2, 3.7, 9};

class BlurTableTest : public ::testing::TestWithParam<std::tuple<BlurShape, double>> {};

TEST_P(BlurTableTest, GivesTheSamplesOfThePlainBlur) {
  const auto& [shape, sigma] = GetParam();
  Plane plane(shape.width, shape.height);
  shape.draw(plane);
  // Copied after drawing and before either blur, since both work in place.
  Plane expected = plane;
  bench::referenceBlurAlphaPlane(expected.bytes.data(), expected.width, expected.height,
                                 expected.stride, sigma);
  auto area = blurAlphaPlane(plane.bytes.data(), plane.width, plane.height, plane.stride, sigma);
  ASSERT_EQ(plane.bytes, expected.bytes);  // padding included
  // Every sample outside the answered area is 0, and none inside when there is none.
  for (int y = 0; y < plane.height; ++y) {
    for (int x = 0; x < plane.width; ++x) {
      // Without an area nothing counts as inside, so the whole plane then has to be zero.
      bool inside = area && x >= area->x0 && x < area->x1 && y >= area->y0 && y < area->y1;
      if (!inside) {
        ASSERT_EQ(plane.at(x, y), 0) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlurTableTest,
                         ::testing::Combine(::testing::ValuesIn(kBlurShapes),
                                            ::testing::ValuesIn(kBlurSigmas)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores. For 3.7 the
                           // text "3.700000" becomes "3_700000" and is then cut after the first
                           // decimal, giving "3_7".
                           std::string sigma = std::to_string(std::get<1>(info.param));
                           for (char& c : sigma) {
                             if (c == '.') c = '_';
                           }
                           return std::string(std::get<0>(info.param).name) + "_Sigma" +
                                  sigma.substr(0, sigma.find('_') + 2);
                         });

TEST(BlurTest, BlursOnlyTheShapeGrownByTheBlursReach) {
  Plane plane(200, 100);
  plane.fill(90, 40, 110, 50, 255);
  auto area = blurAlphaPlane(plane.bytes.data(), 200, 100, plane.stride, 2);
  ASSERT_TRUE(area.has_value());
  // The area grows on each side by one sample less than the margin.
  int reach = blurMargin(2) - 1;
  EXPECT_EQ(*area, (PixelBounds{90 - reach, 40 - reach, 110 + reach, 50 + reach}));
  // Grown past an edge, the area stops at it.
  Plane corner(30, 30);
  // This shape touches the left and bottom edges, so its area can grow only upwards and to the
  // right.
  corner.fill(0, 28, 2, 30, 255);
  EXPECT_EQ(blurAlphaPlane(corner.bytes.data(), 30, 30, corner.stride, 2),
            (PixelBounds{0, 28 - reach, 2 + reach, 30}));
}

TEST(BlurTest, NonZeroBoundsHoldEverySampleThatIsNotZero) {
  Plane plane(61, 9);
  EXPECT_EQ(nonZeroBounds(plane.bytes.data(), 61, 9, plane.stride), std::nullopt);
  plane.at(33, 2) = 1;
  EXPECT_EQ(nonZeroBounds(plane.bytes.data(), 61, 9, plane.stride), (PixelBounds{33, 2, 34, 3}));
  // Rows below with samples inside the columns found so far still count.
  plane.at(34, 6) = 1;
  plane.at(60, 4) = 7;
  plane.at(0, 5) = 9;
  // The samples in rows 5 and 4 widen the columns to 0 and 60, and the one in row 6 moves the
  // lower bound to 7.
  EXPECT_EQ(nonZeroBounds(plane.bytes.data(), 61, 9, plane.stride), (PixelBounds{0, 2, 61, 7}));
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
  // A blur moves coverage about without adding any. The square lies 15 samples from each edge,
  // five times sigma, so next to nothing is lost there, and the tolerance leaves room for rounding
  // to whole bytes.
  EXPECT_NEAR(static_cast<double>(after) / before, 1.0, 0.02);
  EXPECT_GT(plane[20 * 40 + 12], 0);    // spread past the edge
  EXPECT_LT(plane[20 * 40 + 20], 255);  // the middle softened
  EXPECT_EQ(plane[0], 0);
  std::vector<std::uint8_t> sharp = {0, 255, 0};
  blurAlphaPlane(sharp.data(), 3, 1, 3, 0.4);  // below half a pixel: unchanged
  EXPECT_EQ(sharp[1], 255);
  // A blur that changes nothing needs no margin.
  EXPECT_EQ(blurMargin(0.4), 0);
}

}  // namespace
}  // namespace platform
