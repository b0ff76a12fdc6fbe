/*
 * Checks path building, hit testing, stroking and drawing, largely by asking containsPoint() or
 * bounds() about shapes whose geometry can be worked out by hand. strokedPath() turns line width,
 * caps, joins and dashes into a new outline, so a stroke is tested with the same point queries as
 * a filled shape. fill(), stroke() and addClip() take no context and go to the current one.
 */
#include "platform/graphics/BezierPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

// Callers with curved shapes pass a wider tolerance of 1e-3, while straight ones keep the default
// or a tighter one.
void expectRectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(BezierPathTest, ShapesHaveTheirBounds) {
  expectRectNear(BezierPath::rect(makeRect(1, 2, 3, 4))->bounds(), makeRect(1, 2, 3, 4));
  expectRectNear(BezierPath::oval(makeRect(0, 0, 10, 20))->bounds(), makeRect(0, 0, 10, 20), 1e-3);
  auto rounded = BezierPath::roundedRect(makeRect(0, 0, 10, 10), 20, 20);
  // Radii are limited to half the sides: a circle.
  EXPECT_TRUE(rounded->containsPoint({5, 5}));
  // With the radius cut to 5 the shape is a circle round (5, 5), and this point is about 6.4 away
  // from its centre.
  EXPECT_FALSE(rounded->containsPoint({0.5, 0.5}));
  // An empty path answers a zero rectangle.
  EXPECT_EQ(BezierPath::make()->bounds(), Rect{});
}

TEST(BezierPathTest, WindingRuleDecidesTheHole) {
  auto path = BezierPath::rect(makeRect(0, 0, 10, 10));
  path->appendRect(makeRect(2, 2, 6, 6));
  // Both rectangles run the same way round, so the middle has a winding number of 2. That is
  // inside by the default non-zero rule but outside by even-odd, while (1, 1) lies in the outer
  // rectangle alone.
  EXPECT_TRUE(path->containsPoint({5, 5}));
  path->setWindingRule(WindingRule::EvenOdd);
  EXPECT_FALSE(path->containsPoint({5, 5}));
  EXPECT_TRUE(path->containsPoint({1, 1}));
  EXPECT_FALSE(path->containsPoint({11, 5}));
}

TEST(BezierPathTest, ArcsFollowTheDirectionFlag) {
  // Counter-clockwise from 0 to pi/2 is the short quarter; clockwise the long way round.
  auto quarter = BezierPath::make();
  quarter->appendArc({0, 0}, 10, 0, std::numbers::pi / 2, false);
  expectRectNear(quarter->bounds(), makeRect(0, 0, 10, 10), 1e-3);
  auto rest = BezierPath::make();
  rest->appendArc({0, 0}, 10, 0, std::numbers::pi / 2, true);
  // The long way from (10, 0) to (0, 10) passes (0, -10) and (-10, 0), so the bounds are those of
  // the full circle.
  expectRectNear(rest->bounds(), makeRect(-10, -10, 20, 20), 1e-3);
  // 2pi to pi/2 counter-clockwise is a quarter too.
  auto wrapped = BezierPath::make();
  wrapped->appendArc({0, 0}, 10, 2 * std::numbers::pi, std::numbers::pi / 2, false);
  expectRectNear(wrapped->bounds(), makeRect(0, 0, 10, 10), 1e-3);
}

TEST(BezierPathTest, TangentArcTouchesBothLines) {
  auto path = BezierPath::make();
  path->moveTo({0, 10});
  // The two lines meet at a right angle, so the tangent points lie one radius from the corner, at
  // (0, 4) and (4, 0).
  path->appendArcFromPoint({0, 0}, {10, 0}, 4);
  // A line down to the first tangent point, then a quarter circle to (4, 0).
  EXPECT_EQ(path->elementAt(1).type, PathElementType::LineTo);
  EXPECT_NEAR(path->elementAt(1).points[0].y, 4, 1e-9);
  EXPECT_NEAR(path->currentPoint().x, 4, 1e-9);
  EXPECT_NEAR(path->currentPoint().y, 0, 1e-9);
  auto straight = BezierPath::make();
  straight->moveTo({0, 0});
  straight->appendArcFromPoint({5, 0}, {10, 0}, 3);  // collinear: just a line
  EXPECT_EQ(straight->currentPoint(), (Point{5, 0}));
}

TEST(BezierPathTest, StrokedOutlineCoversTheStroke) {
  // The points are chosen so that the cap or join decides their side. Half the width is 2, so a
  // butt cap ends at x = 10 while a square one reaches 8. A miter fills the corner out to (32, 8),
  // which a bevel cuts off. For the round cap (8.3, 10) is 1.7 from the end of the line, but (8.3,
  // 8.3) is about 2.4 away.
  struct StrokeCase {
    LineCap cap;
    LineJoin join;
    Point inside, outside;
  };
  // An open corner from (10, 10) right to (30, 10) and up to (30, 30), width 4.
  for (StrokeCase c : {StrokeCase{LineCap::Butt, LineJoin::Miter, {31.9, 8.1}, {8.5, 10}},
                       StrokeCase{LineCap::Square, LineJoin::Bevel, {8.5, 10}, {31.9, 8.1}},
                       StrokeCase{LineCap::Round, LineJoin::Round, {8.3, 10}, {8.3, 8.3}}}) {
    auto path = BezierPath::make();
    path->moveTo({10, 10});
    path->lineTo({30, 10});
    path->lineTo({30, 30});
    path->setLineWidth(4);
    path->setLineCapStyle(c.cap);
    path->setLineJoinStyle(c.join);
    auto outline = path->strokedPath();
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->containsPoint({20, 11.5}));
    EXPECT_FALSE(outline->containsPoint({20, 12.5}));
    EXPECT_TRUE(outline->containsPoint(c.inside)) << static_cast<int>(c.cap);
    EXPECT_FALSE(outline->containsPoint(c.outside)) << static_cast<int>(c.cap);
  }
}

TEST(BezierPathTest, StrokedOutlineOfAClosedRectIsAFrame) {
  auto path = BezierPath::rect(makeRect(0, 0, 20, 20));
  path->setLineWidth(2);
  auto outline = path->strokedPath();
  EXPECT_TRUE(outline->containsPoint({-0.5, -0.5}));  // the mitred corner
  EXPECT_TRUE(outline->containsPoint({10, 0.5}));
  EXPECT_FALSE(outline->containsPoint({10, 10}));
  // A width of 2 adds 1 on each side, so 20 grows to 22.
  expectRectNear(outline->bounds(), makeRect(-1, -1, 22, 22), 1e-9);
  // A path with nothing to stroke gives a null outline, so callers must check before using it.
  EXPECT_EQ(BezierPath::make()->strokedPath(), nullptr);
}

TEST(BezierPathTest, DashesLeaveGaps) {
  auto path = BezierPath::make();
  path->moveTo({0, 0});
  path->lineTo({40, 0});
  path->setLineWidth(2);
  // The dashes cover 0 to 10, 15 to 25 and 30 to 40, so 12 falls in a gap and 20 in the second
  // dash.
  path->setLineDash({10, 5}, 0);
  auto outline = path->strokedPath();
  EXPECT_TRUE(outline->containsPoint({5, 0}));
  EXPECT_FALSE(outline->containsPoint({12, 0}));
  EXPECT_TRUE(outline->containsPoint({20, 0}));
  // The pattern now begins with its gap, which covers 0 to 5.
  path->setLineDash({10, 5}, 10);  // the phase starts inside the gap
  EXPECT_FALSE(path->strokedPath()->containsPoint({2, 0}));
}

TEST(BezierPathTest, FillStrokeAndClipGoToTheCurrentContext) {
  // The canvas must exist before the drawing calls, which find it as the current context and
  // record one op each.
  DrawingCanvas canvas({10, 10});
  auto path = BezierPath::rect(makeRect(1, 1, 2, 2));
  path->setLineWidth(3);
  path->fill();
  path->stroke();
  path->addClip();
  ASSERT_EQ(canvas.ops().size(), 3u);
  EXPECT_EQ(canvas.ops()[0].kind, DrawingOpKind::Fill);
  EXPECT_EQ(canvas.ops()[1].lineWidth, 3);
  EXPECT_EQ(canvas.ops()[2].kind, DrawingOpKind::Clip);
  EXPECT_EQ(canvas.ops()[0].path, path->elements());
}

}  // namespace
}  // namespace platform::testing
