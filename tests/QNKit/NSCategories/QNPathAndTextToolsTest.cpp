/*
 * Checks the drawing helpers: arrow paths, path conversion and stroking, rounded corners, inner
 * shadows, gradient masks and text placement. Path results are compared by their points or by hit
 * tests, while drawing goes to a DrawingCanvas whose pixels or recorded operations are then read
 * back. Coordinates are unflipped, so a larger y is higher up. Many expected values follow from
 * centring or insetting a rectangle, and they shift if a helper changes its rounding.
 */
#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNArrowPaths.h"
#include "QNKit/NSCategories/QNBezierPathTools.h"
#include "QNKit/NSCategories/QNGraphicsContextTools.h"
#include "QNKit/NSCategories/QNShadowTools.h"
#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"

namespace {

using platform::BezierPath;
using platform::DrawingOpKind;
using platform::makeRect;
using platform::Point;
using platform::testing::DrawingCanvas;

// Keeps just the first point of an element. That is the end point for moves and lines, but for a
// curve it is a control point, so the exact comparisons below use straight-edged paths.
std::vector<Point> pointsOf(const BezierPath& path) {
  std::vector<Point> points;
  for (const auto& e : path.elements()) points.push_back(e.points[0]);
  return points;
}

TEST(QNArrowPathsTest, ChevronsFitAndCentre) {
  // Types 0, 1 and 2 give a down, right and left chevron; 3 is out of range and gives null.
  EXPECT_EQ(QNArrowPaths::arrowBezierPathOfType(3, 1, 1, makeRect(0, 0, 10, 20)), nullptr);
  auto right = QNArrowPaths::arrowBezierPathOfType(1, 1, 1, makeRect(0, 0, 10, 20));
  // Insets of 1 leave 8 by 18. The chevron spans x from 1 to 8 and y from 2 to 17, with its apex
  // halfway up at (2 + 17) / 2 = 9.5.
  EXPECT_EQ(pointsOf(*right), (std::vector<Point>{{1, 2}, {8, 9.5}, {1, 17}}));
  EXPECT_EQ(right->lineCapStyle(), platform::LineCap::Square);
  auto left = QNArrowPaths::arrowBezierPathOfType(2, 1, 1, makeRect(0, 0, 10, 20));
  EXPECT_EQ(pointsOf(*left), (std::vector<Point>{{8, 2}, {1, 9.5}, {8, 17}}));
  // Type 0: a fitted width of 8 uses 7 (apex at X + 3); 9 keeps 9 (apex at X + 4).
  struct DownCase {
    double frameWidth;
    double apexOffset;
  };
  for (DownCase c : {DownCase{10, 3}, DownCase{11, 4}}) {
    // Widths W = frame - 2 fit a 2:1 shape to (W, W / 2).
    auto down = QNArrowPaths::arrowBezierPathOfType(0, 1, 1, makeRect(0, 0, c.frameWidth, 40));
    auto p = pointsOf(*down);
    EXPECT_EQ(p[1].x - p[0].x, c.apexOffset) << c.frameWidth;
    EXPECT_LT(p[1].y, p[0].y);  // the apex at the smaller y
  }
}

TEST(QNBezierPathToolsTest, ConversionsAndContextLoading) {
  EXPECT_EQ(QNBezierPathTools::bezierPathFromCGPath(nullptr), nullptr);
  // A path without elements converts to null, so callers have to check the result even for a valid
  // path object.
  EXPECT_EQ(QNBezierPathTools::createCGPath(*BezierPath::make()), nullptr);
  auto path = BezierPath::oval(makeRect(0, 0, 10, 10));
  path->setLineWidth(3);
  path->setLineDash({2, 1}, 0.5);
  auto cg = QNBezierPathTools::createCGPath(*path);
  EXPECT_EQ(cg->elements(), path->elements());
  EXPECT_EQ(cg->lineWidth(), 1);  // the Core Graphics form carries no stroke settings
  DrawingCanvas canvas({20, 20});
  canvas.context().beginPath();
  // Leaves one element in the context's path, which shows whether the next call appends or
  // replaces.
  canvas.context().currentPath().moveTo({1, 1});
  // With true the path is added to what the context holds, hence the count plus one; with false,
  // further down, the old contents are dropped first. Line width and dash are carried over to the
  // context as well.
  QNBezierPathTools::setCGPathInContext(*path, &canvas.context(), true);
  EXPECT_EQ(canvas.context().currentPath().elementCount(), path->elementCount() + 1);
  EXPECT_EQ(canvas.context().lineSettings().lineWidth(), 3);
  EXPECT_EQ(canvas.context().lineSettings().lineDash(), (std::vector<double>{2, 1}));
  QNBezierPathTools::setCGPathInContext(*path, &canvas.context(), false);
  EXPECT_EQ(canvas.context().currentPath().elementCount(), path->elementCount());
  // A null context must be tolerated; the check is that the call returns.
  QNBezierPathTools::setCGPathInContext(*path, nullptr, false);
}

TEST(QNBezierPathToolsTest, StrokedPathIsTheOutline) {
  auto line = BezierPath::make();
  line->moveTo({0, 0});
  line->lineTo({10, 0});
  line->setLineWidth(2);
  auto outline = QNBezierPathTools::strokedPath(*line);
  ASSERT_NE(outline, nullptr);
  // A line of width 2 reaches 1 to either side, so 0.9 falls inside the outline and 1.1 outside.
  EXPECT_TRUE(outline->containsPoint({5, 0.9}));
  EXPECT_FALSE(outline->containsPoint({5, 1.1}));
  EXPECT_EQ(QNBezierPathTools::strokedPath(*BezierPath::make()), nullptr);
}

TEST(QNBezierPathToolsTest, RoundedRectOnChosenCorners) {
  auto square = QNBezierPathTools::bezierPathWithRoundedRect(makeRect(0, 0, 20, 10), 3, false,
                                                             false, false, false);
  // With no corner chosen the radius of 3 has no effect. The path starts in the middle of the top
  // edge and runs by top left, bottom left and bottom right to top right.
  EXPECT_EQ(pointsOf(*square),
            (std::vector<Point>{{10, 10}, {0, 10}, {0, 0}, {20, 0}, {20, 10}, {0, 0}}));
  auto topLeft = QNBezierPathTools::bezierPathWithRoundedRect(makeRect(0, 0, 20, 10), 3, true,
                                                              false, false, false);
  // The corner arc is centred at (3, 7). This point is 2.7 away from it on both axes, about 3.8 in
  // all, which is beyond the radius of 3, so it is cut off. The same distance from a square corner
  // is still inside.
  EXPECT_FALSE(topLeft->containsPoint({0.3, 9.7}));
  EXPECT_TRUE(topLeft->containsPoint({19.7, 9.7}));
  EXPECT_TRUE(topLeft->containsPoint({0.3, 0.3}));
}

TEST(QNBezierPathToolsTest, InnerShadowStaysInside) {
  DrawingCanvas canvas({40, 40});
  auto path = BezierPath::rect(makeRect(10, 10, 20, 20));
  QNBezierPathTools::drawInnerShadow(
      *path, *QNShadowTools::shadowWithColor(platform::Color::blackColor(), 2, {0, -2}));
  EXPECT_EQ(canvas.pixelAt({5, 5})[3], 0);        // nothing outside the path
  // The offset of -2 moves the shadow down, so it shows in the band just below the top edge at y =
  // 30. The centre is out of its reach and stays empty, which also shows that the path itself is
  // not filled.
  EXPECT_GT(canvas.pixelAt({20, 29.5})[3], 100);  // shadow under the top edge
  EXPECT_EQ(canvas.pixelAt({20, 20})[3], 0);
  EXPECT_EQ(QNShadowTools::noShadow(), QNShadowTools::noShadow());
  EXPECT_EQ(QNShadowTools::noShadow()->shadowColor(), nullptr);
}

TEST(QNGraphicsContextToolsTest, TransparentMaskFadesInsideTheMaskRect) {
  auto gradient =
      platform::Gradient::make(platform::Color::blackColor(), platform::Color::whiteColor());
  DrawingCanvas untouched({40, 10});
  // The second rectangle has no width, so nothing may be drawn or clipped.
  QNGraphicsContextTools::applyTransparentMaskInRect(makeRect(0, 0, 10, 10), makeRect(0, 0, 0, 10),
                                                     *gradient, 0);
  EXPECT_TRUE(untouched.ops().empty());
  DrawingCanvas canvas({40, 10});
  // The mask has to be set before the fill, since it acts on later drawing. Black hides and white
  // shows: alpha is near 0 at x = 21, just inside the mask rect, and near full at x = 38. Left of
  // x = 20 the fill is untouched.
  QNGraphicsContextTools::applyTransparentMaskInRect(makeRect(20, 0, 20, 10),
                                                     makeRect(0, 0, 40, 10), *gradient, 0);
  canvas.context().setFillColor(*platform::Color::rgb(1, 0, 0));
  canvas.context().fillRect(makeRect(0, 0, 40, 10));
  EXPECT_EQ(canvas.pixelAt({5, 5})[3], 255);
  EXPECT_LT(canvas.pixelAt({21, 5})[3], 40);
  EXPECT_GT(canvas.pixelAt({38, 5})[3], 215);
}

TEST(QNStringDrawingToolsTest, OffsetsInTheRect) {
  platform::Value attributes{platform::Dictionary{}};
  attributes.set(platform::kFontAttributeName,
                 platform::Value(platform::Font::systemFontOfSize(11)));
  struct OffsetCase {
    bool vertical, horizontal;
    platform::Size stringSize;
    platform::Rect drawn;
  };
  // Uncentred text sits at the top: 20 + 20 - 14 = 26. Vertical centring gives 20 + (20 - 14) / 2
  // = 23, and horizontal centring gives 10 + (100 - 30) / 2 = 45 with the string's own width. A
  // string of width 300 does not fit in 100, so it keeps the full rect instead of starting left of
  // it.
  for (OffsetCase c : {OffsetCase{false, false, {30, 14}, makeRect(10, 26, 100, 14)},
                       OffsetCase{true, false, {30, 14}, makeRect(10, 23, 100, 14)},
                       OffsetCase{true, true, {30, 14}, makeRect(45, 23, 30, 14)},
                       OffsetCase{false, true, {300, 14}, makeRect(10, 26, 100, 14)}}) {
    DrawingCanvas canvas({200, 60});
    QNStringDrawingTools::drawInRect("Label", makeRect(10, 20, 100, 20), c.stringSize, attributes,
                                     c.vertical, c.horizontal, false);
    EXPECT_EQ(canvas.opsOfKind(DrawingOpKind::Text).at(0).rect, c.drawn)
        << c.vertical << c.horizontal;
  }
  DrawingCanvas scaled({200, 60});
  QNStringDrawingTools::drawInRect("Label", makeRect(20, 40, 100, 20), {30, 14}, attributes, false,
                                   false, false, {2, 2});
  auto run = scaled.opsOfKind(DrawingOpKind::Text).at(0);
  // The rect is divided by the scale, to (10, 20, 50, 10), while the string size is not. Top
  // alignment then gives y = 20 + 10 - 14 = 16, below the rect's own origin because the text is
  // taller than the rect.
  EXPECT_EQ(run.rect, makeRect(10, 16, 50, 14));
  EXPECT_EQ(run.ctm.a, 2);
  // The scale applies during the drawing alone; the context gets its old transform back.
  EXPECT_TRUE(scaled.context().ctm().isIdentity());
}

TEST(QNStringDrawingToolsTest, MeasuringFormsAnswerTheSize) {
  platform::Value attributes{platform::Dictionary{}};
  attributes.set(platform::kFontAttributeName,
                 platform::Value(platform::Font::systemFontOfSize(13)));
  DrawingCanvas canvas({300, 100});
  auto size = QNStringDrawingTools::drawInRect("Hello, world", makeRect(0, 0, 300, 40), attributes,
                                               true, true);
  EXPECT_EQ(size, platform::StringDrawing::sizeWithAttributes("Hello, world", attributes));
  // The last flag turns on wrapping, so the size returned covers several lines, bounded by the
  // rect's width of 60.
  auto wrapped = QNStringDrawingTools::drawInRect(
      "one two three four five six", makeRect(0, 0, 60, 100), attributes, false, false, true);
  EXPECT_GT(wrapped.height, size.height * 2);
  EXPECT_LE(wrapped.width, 60);
}

}  // namespace
