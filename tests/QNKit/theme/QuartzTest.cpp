/*
 * Checks the gradient class and the drawing helpers, first by the numbers they compute and then by
 * what they leave on a test canvas. A base colour becomes a start and a destination colour, these
 * feed a shading, and the shading is drawn into a rect. The helper tests cover size fitting, path
 * building, the star and progress clock, and image patterns. Canvas results are read back as
 * recorded operations, as the current path or as pixels.
 */
#include <gtest/gtest.h>

#include "QNKit/theme/QuartzGradient.h"
#include "QNKit/theme/QuartzTools.h"
#include "platform/testing/DrawingTestSupport.h"

namespace {

using platform::Color;
using platform::DrawingOpKind;
using platform::makeRect;
using platform::testing::DrawingCanvas;

TEST(QuartzGradientTest, ColoursFromABaseColour) {
  struct BaseCase {
    std::array<double, 3> base;
    int type;
    float start, destination, shift;  // first component
  };
  // The start is the base plus the shift and the destination the base minus it, so 0.5 with 0.1
  // gives 0.6 and 0.4. If an end leaves 0 to 1, both move by the excess and keep their distance:
  // 0.9 with 0.2 gives 1.1 and 0.7, moved down to 1.0 and 0.6; 0.1 with -0.2 gives -0.1 and 0.3,
  // moved up to 0.0 and 0.4.
  for (BaseCase c : {BaseCase{{0.5, 0.2, 0.2}, 1, 0.6f, 0.4f, 0.1f},
                     BaseCase{{0.9, 0.9, 0.9}, 3, 1.0f, 0.6f, 0.2f},
                     BaseCase{{0.1, 0.1, 0.1}, 6, 0.0f, 0.4f, -0.2f},
                     BaseCase{{0.3, 0.3, 0.3}, 0, 0.3f, 0.3f, 0.0f}}) {
    auto gradient = QuartzGradient::quartzGradientWithBaseColor(
        Color::deviceRGB(c.base[0], c.base[1], c.base[2]), c.type);
    EXPECT_NEAR(gradient->startComponents()[0], c.start, 1e-6) << c.type;
    EXPECT_NEAR(gradient->destinationComponents()[0], c.destination, 1e-6) << c.type;
    EXPECT_NEAR(gradient->shift(), c.shift, 1e-7) << c.type;
    // The base is given in device RGB, but the gradient's colours come back calibrated.
    EXPECT_EQ(gradient->startColor()->colorSpace(), platform::ColorSpace::CalibratedRGB);
  }
  // Only the largest component is corrected: (1, 0, 0) leaves negative components.
  auto red = QuartzGradient::quartzGradientWithBaseColor(Color::rgb(1, 0, 0), 1);
  // The shift gives 1.1 for red and -0.1 for green at the two ends; taking the excess 0.1 off
  // every component leaves 0.8 and -0.2 at the destination.
  EXPECT_NEAR(red->destinationComponents()[1], -0.2, 1e-6);
  EXPECT_NEAR(red->destinationComponents()[0], 0.8, 1e-6);
}

TEST(QuartzGradientTest, EvaluatorsAndTheShinyRamp) {
  // The first colour is reached at 1 and the second at 0, so 0.25 takes a quarter of white. This
  // is why the start colour ends up at the top when drawn.
  auto at = QuartzGradient::evaluate({1, 1, 1, 1}, {0, 0, 0, 1}, 0.25);
  EXPECT_NEAR(at[0], 0.25, 1e-7);
  struct RampCase {
    double t, level;
  };
  // The ramp is not monotonic: it falls from 75/255 to half of that at 0.11, is 0 at 0.3, and
  // jumps at 0.5 from about 0.108 to 65/255, about 0.255. The points on both sides of 0.5 pin the
  // jump down.
  for (RampCase c :
       {RampCase{0, 75 / 255.0}, RampCase{0.11, 37.5 / 255}, RampCase{0.3, 0},
        RampCase{0.499, 0.1079}, RampCase{0.5, 65 / 255.0}, RampCase{1, 242 / 255.0}}) {
    EXPECT_NEAR(QuartzGradient::evaluateShiny(c.t)[0], c.level, 2e-3) << c.t;
  }
  EXPECT_EQ(QuartzGradient::evaluateShiny(0.3)[3], 1);
}

TEST(QuartzGradientTest, ShadingIsRebuiltAndOutlivesItsGradient) {
  auto gradient = QuartzGradient::quartzGradientWithBaseColor(Color::rgb(0.5, 0.5, 0.5), 1);
  auto shading = gradient->shadingRef();
  // The shading is cached: a second call without a change returns the same object.
  EXPECT_EQ(shading, gradient->shadingRef());
  EXPECT_EQ(shading->end, (platform::Point{0, 1}));
  gradient->setShiny(true);
  // Changing a setting must drop the cached shading. The test still holds the old one, so the new
  // one cannot reuse its address and pass for it.
  EXPECT_NE(gradient->shadingRef(), shading);
  gradient.reset();
  // The old shading must work without its gradient and keep the look it was made with: at 1 it
  // gives the start colour, 0.5 + 0.1.
  EXPECT_NEAR(shading->function->evaluate(1)[0], 0.6, 1e-6);
}

TEST(QuartzGradientTest, DrawsLighterAtTheTop) {
  DrawingCanvas canvas({10, 100});
  auto gradient = QuartzGradient::quartzGradientWithBaseColor(Color::rgb(0.5, 0.5, 0.5), 3);
  gradient->drawRectInContext(&canvas.context(), makeRect(0, 0, 10, 100));
  EXPECT_GT(canvas.pixelAt({5, 98})[0], canvas.pixelAt({5, 2})[0]);
  // Half a unit below the top edge the colour is almost the start, 0.5 + 0.2; the tolerance covers
  // the small remainder and rounding.
  EXPECT_NEAR(canvas.pixelAt({5, 99.5})[0], 0.7 * 255, 3);
  auto shading = canvas.opsOfKind(DrawingOpKind::Shading).at(0);
  EXPECT_EQ(shading.ctm.d, 100);  // the unit square mapped onto the rect
}

TEST(QuartzToolsTest, FittingSizes) {
  struct FitCase {
    bool noIncrease, fillOut;
    platform::Size size, target, result;
  };
  // The smaller of the two scales is used, or the larger when filling out: 200x100 into 50x50 has
  // scales 0.25 and 0.5, giving 50x25 or 100x50, which overhangs the target. Without noIncrease
  // small sizes grow, so 20x10 becomes 50x25. A zero width gives an empty size instead of a
  // division by zero.
  for (FitCase c : {FitCase{false, false, {200, 100}, {50, 50}, {50, 25}},
                    FitCase{false, true, {200, 100}, {50, 50}, {100, 50}},
                    FitCase{true, false, {20, 10}, {50, 50}, {20, 10}},
                    FitCase{false, false, {20, 10}, {50, 50}, {50, 25}},
                    FitCase{false, false, {10, 30}, {50, 60}, {20, 60}},
                    FitCase{false, false, {0, 10}, {50, 50}, {0, 0}}}) {
    EXPECT_EQ(QuartzToolsFitSizeIntoSize(c.noIncrease, c.fillOut, c.size, c.target), c.result)
        << c.size.width << "x" << c.size.height;
  }
}

TEST(QuartzToolsTest, RoundBoxesAndBubbles) {
  DrawingCanvas canvas({20, 20});
  // The returned rect is the space inside the corners: it starts at 0 + 2 and is 9 - 2 * 2 + 1 = 6
  // wide, so both edge coordinates count as part of the box.
  EXPECT_EQ(QuartzToolsDrawRoundBox(&canvas.context(), 0, 0, 9, 9, 2), makeRect(2, 2, 6, 6));
  // Without a context nothing can be drawn, but the inner rect is still returned.
  EXPECT_EQ(QuartzToolsDrawRoundBox(nullptr, 0, 0, 9, 9, 2), makeRect(2, 2, 6, 6));
  EXPECT_EQ(canvas.context().currentPath().elements().back().type,
            platform::PathElementType::ClosePath);
  auto square = QuartzToolsCreateRoundBoxPathExtended(false, false, false, false, 0, 0, 10, 10, 2);
  // A square corner still starts one radius away from it, then runs a line into the corner itself.
  EXPECT_EQ(square->elementAt(0).points[0], (platform::Point{0, 2}));
  EXPECT_EQ(square->elementAt(1).points[0], (platform::Point{0, 0}));
  EXPECT_EQ(square->currentPoint(), (platform::Point{0, 2}));  // not closed
  auto bubble =
      QuartzToolsCreateRoundBubblePath(false, false, false, false, true, 0, 0, 40, 30, 0, 8, 10);
  // Corners, then the arrow: base 10 from the bottom and the top, tip at mid-height.
  const auto& e = bubble->elements();
  EXPECT_EQ(e[e.size() - 4].points[0], (platform::Point{0, 20}));
  EXPECT_EQ(e[e.size() - 3].points[0], (platform::Point{-8, 15}));
  EXPECT_EQ(e[e.size() - 2].points[0], (platform::Point{0, 10}));
}

TEST(QuartzToolsTest, StarDotAndProgressClock) {
  DrawingCanvas canvas({40, 20});
  QuartzToolsDrawStar(&canvas.context(), true, makeRect(0, 0, 40, 20));
  auto dot = canvas.context().copyPath()->bounds();
  EXPECT_NEAR(dot.size.width, 6, 1e-3);  // 0.15 * 20 = 3 is below the minimum
  // The dot is centred: 40 / 2 - 6 / 2 = 17.
  EXPECT_NEAR(dot.origin.x, 17, 1e-3);
  QuartzToolsDrawStar(&canvas.context(), false, makeRect(0, 0, 100, 100));
  EXPECT_EQ(canvas.context().currentPath().elementCount(), 12u);
  EXPECT_NEAR(canvas.context().currentPath().elementAt(5).points[0].x, 49, 1e-4);
  DrawingCanvas clock({40, 20});
  QuartzToolsDrawProgressClock(&clock.context(), 100, makeRect(0, 0, 40, 20));
  EXPECT_EQ(clock.opsOfKind(DrawingOpKind::Fill).size(), 1u);
  QuartzToolsDrawProgressClock(&clock.context(), 0, makeRect(0, 0, 40, 20));
  auto fills = clock.opsOfKind(DrawingOpKind::Fill);
  // The canvas keeps its operations, so the single fill of the full clock is still first and the
  // empty clock adds two more.
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_NEAR(fills[0].color[0], 145 / 255.0, 1e-12);
  EXPECT_EQ(clock.pixelAt({10, 10}), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(clock.pixelAt({30, 10})[3], 0);  // the disc sits in the min-x corner
  // Passes if it returns: a null context must be tolerated.
  QuartzToolsDrawProgressClock(nullptr, 50, makeRect(0, 0, 10, 10));
}

TEST(QuartzToolsTest, ImagePatternsTile) {
  EXPECT_EQ(QuartzToolsCreateCGPatternForCGImage(nullptr, 1, 1), nullptr);
  EXPECT_EQ(QuartzToolsCreateCGColorWithCGImagePattern(nullptr, 1, 1), nullptr);
  auto image = platform::BitmapImageRep::make(2, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) image->setColorAt(x, y, {1, 0, 0, 1});
  }
  auto pattern = QuartzToolsCreateCGPatternForCGImage(image, 3, 1);
  // The step is the image size plus the spacing, 2 + 3 across and 2 + 1 up.
  EXPECT_EQ(pattern->xStep, 5);
  EXPECT_EQ(pattern->yStep, 3);
  auto color = QuartzToolsCreateCGColorWithCGImagePattern(image, 3, 1);
  ASSERT_TRUE(color->isPattern());
  DrawingCanvas canvas({10, 6});
  canvas.context().setFillColor(*color);
  canvas.context().fillRect(makeRect(0, 0, 10, 6));
  // Tiles cover x from 0 to 2 and from 5 to 7, so 3.5 falls in the gap, which must stay
  // transparent.
  EXPECT_EQ(canvas.pixelAt({0.5, 0.5})[0], 255);
  EXPECT_EQ(canvas.pixelAt({3.5, 0.5})[3], 0);
  EXPECT_EQ(canvas.pixelAt({5.5, 0.5})[0], 255);
}

}  // namespace
