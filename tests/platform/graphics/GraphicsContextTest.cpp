/*
 * Draws small shapes offscreen and checks the resulting pixels, the recorded operations and the
 * context's state. A DrawingCanvas supplies the context; pixelAt reads back in the canvas's own
 * coordinates, while pixelOf reads bitmap pixels counted from the top row, which is how
 * orientation is told apart. Graphics state carries over from one call to the next within a test,
 * so the order of setters and fills matters. The last test works on the current context shared by
 * the whole process and clears it when done.
 */
#include "platform/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Shadow.h"
#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

using ContextPixel = std::array<int, 4>;
const ContextPixel kContextRed{255, 0, 0, 255};
const ContextPixel kContextClear{0, 0, 0, 0};

// Leaves red as the context's fill colour, so a caller that wants another colour afterwards has to
// set it again.
void fillRed(GraphicsContext& context, const Rect& rect) {
  context.setFillColor(*Color::rgb(1, 0, 0));
  context.fillRect(rect);
}

TEST(GraphicsContextTest, UnflippedSpaceHasItsOriginAtTheBottomLeft) {
  // At scale 2 the 20 x 10 points become 40 x 20 pixels, so the bottom row is 19 and the 5-point
  // fill covers rows 10 to 19.
  DrawingCanvas canvas({20, 10}, 2, false);
  fillRed(canvas.context(), makeRect(0, 0, 5, 5));
  EXPECT_EQ(canvas.pixelAt({1, 1}), kContextRed);
  EXPECT_EQ(canvas.pixelAt({1, 8}), kContextClear);
  // The bitmap's first row is the top: the fill is in its last rows.
  EXPECT_EQ(pixelOf(*canvas.context().bitmap(), 0, 19), kContextRed);
  EXPECT_EQ(canvas.context().bitmap()->pixelsWide(), 40);
}

TEST(GraphicsContextTest, FlippedSpaceHasItsOriginAtTheTopLeft) {
  DrawingCanvas canvas({20, 10}, 1, true);
  fillRed(canvas.context(), makeRect(0, 0, 5, 5));
  EXPECT_EQ(pixelOf(*canvas.context().bitmap(), 0, 0), kContextRed);
  EXPECT_EQ(pixelOf(*canvas.context().bitmap(), 0, 9), kContextClear);
}

TEST(GraphicsContextTest, RestoreBringsBackColourClipAndTransform) {
  DrawingCanvas canvas({20, 20});
  GraphicsContext& c = canvas.context();
  c.setFillColor(*Color::rgb(0, 0, 1));
  c.saveGraphicsState();
  c.setFillColor(*Color::rgb(1, 0, 0));
  c.clipToRect(makeRect(0, 0, 5, 5));
  c.translateCTM(2, 0);
  c.restoreGraphicsState();
  // The rect lies outside the 5 x 5 clip, so a clip that outlived the restore would leave the
  // pixel clear, and a leftover colour would make it red. A leftover shift of 2 would still cover
  // (12, 12), which is why the transform is checked separately.
  c.fillRect(makeRect(10, 10, 5, 5));
  EXPECT_EQ(canvas.pixelAt({12, 12}), (ContextPixel{0, 0, 255, 255}));
  EXPECT_TRUE(c.ctm().isIdentity());
}

TEST(GraphicsContextTest, ClipKeepsDrawingInside) {
  DrawingCanvas canvas({20, 20});
  canvas.context().clipToPath(*BezierPath::oval(makeRect(0, 0, 20, 20)));
  fillRed(canvas.context(), makeRect(0, 0, 20, 20));
  EXPECT_EQ(canvas.pixelAt({10, 10}), kContextRed);
  // This point is about 13.4 from the centre (9.5 across and 9.5 up), beyond the oval's radius of
  // 10.
  EXPECT_EQ(canvas.pixelAt({0.5, 0.5}), kContextClear);
}

TEST(GraphicsContextTest, ShadowFallsAtItsOffsetAndSpreadsWithItsBlur) {
  // Positive height is up on screen in both orientations.
  for (bool flipped : {false, true}) {
    DrawingCanvas canvas({60, 60}, 1, flipped);
    GraphicsContext& c = canvas.context();
    c.setShadow(Shadow(Color::rgb(0, 0, 0, 1), 0, {10, 10}));
    // Unflipped, the square at y 10 to 20 throws its shadow to y 20 to 30. Flipped, up means
    // smaller y, so the square at 40 to 50 throws it to 30 to 40. In both cases x goes from 20 to
    // 30, clear of the square itself.
    fillRed(c, makeRect(10, flipped ? 40 : 10, 10, 10));
    // The hard shadow sits 10 right and 10 up (on screen) of the square.
    ContextPixel shadow = flipped ? canvas.pixelAt({25, 35}) : canvas.pixelAt({25, 25});
    EXPECT_EQ(shadow, (ContextPixel{0, 0, 0, 255})) << "flipped " << flipped;
  }
  DrawingCanvas blurred({60, 60});
  blurred.context().setShadow(Shadow(Color::rgb(0, 0, 0, 1), 6, {0, 0}));
  fillRed(blurred.context(), makeRect(20, 20, 20, 20));
  // Two points left of the square's edge at x 20. With no offset, ink here can come from the blur
  // alone; (2, 2) is 18 points away on both axes and out of its reach.
  ContextPixel outside = blurred.pixelAt({18, 30});
  EXPECT_GT(outside[3], 20);   // the blur spreads past the edge
  EXPECT_LT(outside[3], 235);  // and softens it
  EXPECT_EQ(blurred.pixelAt({2, 2})[3], 0);
  ASSERT_TRUE(blurred.ops().back().shadow.has_value());
  EXPECT_EQ(blurred.ops().back().shadow->blurRadius, 6);
}

TEST(GraphicsContextTest, ShadowWithoutColourIsNoShadow) {
  DrawingCanvas canvas({30, 30});
  canvas.context().setShadow(Shadow());
  EXPECT_FALSE(canvas.context().shadow().has_value());
}

TEST(GraphicsContextTest, CopyReplacesAndSourceAtopKeepsAlpha) {
  DrawingCanvas canvas({20, 10});
  GraphicsContext& c = canvas.context();
  fillRed(c, makeRect(0, 0, 10, 10));
  c.setFillColor(*Color::rgb(0, 0, 1, 0.5));
  c.fillRect(makeRect(0, 0, 20, 10), CompositingOperation::SourceAtop);
  // Atop: blue over red only where red was; nothing where it was empty.
  ContextPixel atop = canvas.pixelAt({5, 5});
  // Half blue over opaque red leaves half of each: 255 x 0.5 = 127.5, give or take rounding.
  EXPECT_NEAR(atop[0], 128, 2);
  EXPECT_NEAR(atop[2], 127, 2);
  EXPECT_EQ(canvas.pixelAt({15, 5}), kContextClear);
  c.setFillColor(*Color::rgb(0, 1, 0, 0.5));
  c.fillRect(makeRect(0, 0, 10, 10), CompositingOperation::Copy);
  // The old red and blue are gone rather than blended, and alpha drops to 0.5 x 255, rounded to
  // 128. Green still reads 255, so pixelAt reports colour that is not multiplied by alpha.
  EXPECT_EQ(canvas.pixelAt({5, 5}), (ContextPixel{0, 255, 0, 128}));
}

TEST(GraphicsContextTest, GradientAtNinetyRunsBottomToTop) {
  DrawingCanvas canvas({10, 100});
  Gradient::make(Color::rgb(0, 0, 0), Color::rgb(1, 1, 1))->drawInRect(makeRect(0, 0, 10, 100), 90);
  // The centre of this pixel is 2.5 points along a 100-point axis, about 6 of 255; the one at y 97
  // is at 97.5 %, about 248.
  EXPECT_LT(canvas.pixelAt({5, 2})[0], 10);
  EXPECT_GT(canvas.pixelAt({5, 97})[0], 245);
  auto op = canvas.opsOfKind(DrawingOpKind::LinearGradient).at(0);
  EXPECT_EQ(op.start, (Point{5, 0}));
  EXPECT_EQ(op.end, (Point{5, 100}));
  EXPECT_EQ(op.angle, 90);
}

TEST(GraphicsContextTest, GradientAxisCoversTheRectAtAnyAngle) {
  struct AxisCase {
    double angle;
    Point start, end;
  };
  for (AxisCase c : {AxisCase{0, {0, 10}, {40, 10}}, AxisCase{180, {40, 10}, {0, 10}},
                     AxisCase{-90, {20, 20}, {20, 0}}, AxisCase{45, {0, 0}, {40, 20}}}) {
    // At 0, 180 and -90 the axis joins the middles of two opposite sides, so 180 is 0 reversed and
    // -90 runs down the line x = 20.
    auto [start, end] = gradientAxisForRect(makeRect(0, 0, 40, 20), c.angle);
    if (c.angle == 45) {
      // Projected corners: the axis runs through the centre, 30/sqrt(2) each way.
      EXPECT_NEAR(end.x - start.x, 30, 1e-9);
      EXPECT_NEAR(end.y - start.y, 30, 1e-9);
      continue;
    }
    EXPECT_NEAR(start.x, c.start.x, 1e-9) << c.angle;
    EXPECT_NEAR(start.y, c.start.y, 1e-9) << c.angle;
    EXPECT_NEAR(end.x, c.end.x, 1e-9) << c.angle;
    EXPECT_NEAR(end.y, c.end.y, 1e-9) << c.angle;
  }
}

TEST(GraphicsContextTest, ShadingKeepsAHardStep) {
  DrawingCanvas canvas({4, 200});
  canvas.context().drawAxialShading(
      [](double t) {
        return std::array<double, 4>{t < 0.5 ? 0.0 : 1.0, 0, 0, 1};
      },
      {0, 0}, {0, 200}, false, false);
  // The step is at y 100. These two samples sit at t of about 0.49 and 0.51, so a ramp smeared
  // over a few points would show as a value between 0 and 255.
  EXPECT_EQ(canvas.pixelAt({1, 98})[0], 0);
  EXPECT_EQ(canvas.pixelAt({1, 102})[0], 255);
}

TEST(GraphicsContextTest, MaskClipFadesByGreyLevel) {
  auto mask = BitmapImageRep::make(2, 1, BitmapFormat::Gray);
  mask->setColorAt(0, 0, {0, 0, 0, 1});  // black: removed
  mask->setColorAt(1, 0, {1, 1, 1, 1});  // white: kept
  DrawingCanvas canvas({20, 10});
  canvas.context().saveGraphicsState();
  // The two mask pixels are stretched to 10 points each. The samples at x 2 and 18 stay near the
  // outer ends, away from the middle where scaling may mix black and white.
  canvas.context().clipToMask(makeRect(0, 0, 20, 10), *mask);
  fillRed(canvas.context(), makeRect(0, 0, 20, 10));
  canvas.context().restoreGraphicsState();
  EXPECT_EQ(canvas.pixelAt({2, 5})[3], 0);
  EXPECT_EQ(canvas.pixelAt({18, 5}), kContextRed);
  // After the restore the mask is gone.
  fillRed(canvas.context(), makeRect(0, 0, 20, 10));
  EXPECT_EQ(canvas.pixelAt({2, 5}), kContextRed);
}

TEST(GraphicsContextTest, TransparencyLayerCastsOneShadow) {
  DrawingCanvas canvas({40, 20});
  GraphicsContext& c = canvas.context();
  c.setShadow(Shadow(Color::rgb(0, 0, 0, 1), 0, {0, -5}));
  c.beginTransparencyLayer();
  // The shadow is put aside inside the layer, so the two fills do not cast their own; the finished
  // layer casts it once and the setting then comes back.
  EXPECT_FALSE(c.shadow().has_value());
  fillRed(c, makeRect(0, 10, 10, 10));
  fillRed(c, makeRect(5, 10, 10, 10));
  c.endTransparencyLayer();
  EXPECT_TRUE(c.shadow().has_value());
  // Together the squares cover y 10 to 20, so their shadow, 5 lower, covers y 5 to 15 and shows
  // below them.
  EXPECT_EQ(canvas.pixelAt({7, 7}), (ContextPixel{0, 0, 0, 255}));
  EXPECT_EQ(canvas.pixelAt({7, 15}), kContextRed);
}

TEST(GraphicsContextTest, AlphaAndPatternColours) {
  DrawingCanvas canvas({8, 8});
  GraphicsContext& c = canvas.context();
  c.setAlpha(0.5);
  fillRed(c, makeRect(0, 0, 4, 8));
  EXPECT_EQ(canvas.pixelAt({1, 1})[3], 128);
  // Back to full alpha, or the pattern fill below would be drawn at half strength too.
  c.setAlpha(1);
  auto tile = BitmapImageRep::make(1, 1);
  tile->setColorAt(0, 0, {0, 1, 0, 1});
  auto image = Image::imageWithBitmap(tile);
  // A 1-point tile with 1 point of horizontal spacing repeats every 2 points: green from x 4 to 5,
  // empty from 5 to 6.
  c.setFillColor(*Color::patternColor(image, {1, 0}));
  c.fillRect(makeRect(4, 0, 4, 8));
  // Green tiles with a one-point gap between them.
  EXPECT_EQ(canvas.pixelAt({4.5, 1})[1], 255);
  EXPECT_EQ(canvas.pixelAt({5.5, 1})[3], 0);
}

TEST(GraphicsContextTest, CurrentPathAndLineSettings) {
  DrawingCanvas canvas({20, 20});
  GraphicsContext& c = canvas.context();
  c.beginPath();
  c.currentPath().moveTo({2, 10});
  c.currentPath().lineTo({18, 10});
  c.setLineWidth(4);
  c.setLineCap(LineCap::Square);
  // Width and cap must be set before this call, because they shape the outline. The line from x 2
  // to 18 grows by 2 on each side, giving x 0 to 20 and y 8 to 12.
  c.replacePathWithStrokedPath();
  // The outline reaches half the width past the ends with square caps.
  Rect bounds = c.copyPath()->bounds();
  EXPECT_NEAR(minX(bounds), 0, 1e-9);
  EXPECT_NEAR(maxX(bounds), 20, 1e-9);
  EXPECT_NEAR(minY(bounds), 8, 1e-9);
  c.setFillColor(*Color::rgb(1, 0, 0));
  c.fillCurrentPath();
  // Filling uses the current path up, so the next shape starts from an empty one.
  EXPECT_TRUE(c.currentPath().isEmpty());
  EXPECT_EQ(canvas.pixelAt({0.5, 10}), kContextRed);
}

TEST(GraphicsContextTest, CurrentContextStackSavesAndRestores) {
  auto first = GraphicsContext::bitmapContext({4, 4});
  auto second = GraphicsContext::bitmapContext({4, 4});
  GraphicsContext::setCurrentContext(first);
  GraphicsContext::saveCurrentGraphicsState();
  GraphicsContext::setCurrentContext(second);
  EXPECT_EQ(GraphicsContext::currentContext(), second);
  GraphicsContext::restoreCurrentGraphicsState();
  EXPECT_EQ(GraphicsContext::currentContext(), first);
  {
    // The scope does the same job by lifetime: the second context is current inside the block and
    // the first returns when it closes.
    GraphicsContext::Scope scope(second);
    EXPECT_EQ(GraphicsContext::currentContext(), second);
  }
  EXPECT_EQ(GraphicsContext::currentContext(), first);
  // The current context outlives this test, and the lockFocus test in ImageTest expects none to be
  // current after it unlocks.
  GraphicsContext::setCurrentContext(nullptr);
}

}  // namespace
}  // namespace platform::testing
