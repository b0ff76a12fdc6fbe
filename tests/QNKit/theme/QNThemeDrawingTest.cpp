/*
 * Checks what the theme draws by recording it: a canvas created in a test receives the drawing
 * calls that follow, although they do not name it, and the test then reads back the recorded
 * operations. The canvas must therefore exist before the call, and where several are alive the
 * newest one records. Expectations cover geometry, colour, shadow and often the order of
 * operations. Tests of the bundled shadow images use a theme of their own instead of the shared
 * one.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "QNKit/theme/QNTheme.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/View.h"

namespace {

using platform::Color;
using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;
using platform::testing::DrawingCanvas;

QNTheme& drawingTheme() { return *QNTheme::sharedTheme(); }

TEST(QNThemeDrawingTest, GaussianWeights) {
  // The values fit a normal density with mean 0 and variance 0.2: 0.892 at 0, and 0.892 * e^-2.5 =
  // 0.0732 at 1. The shadow ring test below builds its opacities from them.
  EXPECT_NEAR(QNTheme::gaussForX(0), 0.892, 1e-3);
  EXPECT_NEAR(QNTheme::gaussForX(1), 0.0732, 1e-4);
}

TEST(QNThemeDrawingTest, BorderLinesAndContentRects) {
  // The sides value is a bit mask. Bit 4 is the top, at y = 19 in the unflipped frame and y = 0 in
  // the flipped one, and 15 covers the four sides. Adding 16 doubles the horizontal lines in the
  // 31 row, so its content loses 2 points at the top and bottom instead of 1: 20 - 4 = 16.
  struct BorderCase {
    unsigned sides;
    bool flipped;
    std::vector<Rect> lines;
    Rect content;
  };
  const Rect frame = makeRect(0, 0, 100, 20);
  for (const BorderCase& c : std::vector<BorderCase>{
           {15,
            false,
            {makeRect(0, 0, 100, 1), makeRect(0, 19, 100, 1), makeRect(0, 0, 1, 20),
             makeRect(99, 0, 1, 20)},
            makeRect(1, 1, 98, 18)},
           {15,
            true,
            {makeRect(0, 0, 100, 1), makeRect(0, 19, 100, 1), makeRect(0, 0, 1, 20),
             makeRect(99, 0, 1, 20)},
            makeRect(1, 1, 98, 18)},
           {31,
            false,
            {makeRect(0, 0, 100, 1), makeRect(0, 0, 100, 1), makeRect(0, 1, 100, 1),
             makeRect(0, 19, 100, 1), makeRect(0, 18, 100, 1), makeRect(0, 0, 1, 20),
             makeRect(99, 0, 1, 20)},
            makeRect(1, 2, 98, 16)},
           {4, true, {makeRect(0, 0, 100, 1)}, makeRect(0, 1, 100, 19)},
           {4, false, {makeRect(0, 19, 100, 1)}, makeRect(0, 0, 100, 19)},
       }) {
    DrawingCanvas canvas({100, 20});
    Rect content;
    drawingTheme().drawBorderInRect(frame, *Color::calibratedWhite(0.3), c.sides, c.flipped,
                                    &content);
    // Compares whole lists, so the order of the fills counts as well as their positions.
    EXPECT_EQ(canvas.filledRects(), c.lines) << c.sides << " flipped " << c.flipped;
    EXPECT_EQ(content, c.content) << c.sides;
  }
  // With bit 16 the light line is filled first at the smallest y.
  DrawingCanvas canvas({100, 20});
  drawingTheme().drawBorderInRect(frame, *Color::calibratedWhite(0.3), 8 | 16, false);
  auto fills = canvas.opsOfKind(DrawingOpKind::FillRect);
  EXPECT_NEAR(fills[1].color[3], 0.82, 1e-9);
  EXPECT_NEAR(fills[2].color[0], 0.3, 1e-9);
}

TEST(QNThemeDrawingTest, ShadowInsetRingCountAndWeights) {
  struct RingCase {
    double length;
    std::size_t lines;  // top and bottom lines per ring
  };
  // The ring count is the length rounded up: 2.5 gives 3 rings, and with two sides 6 lines. Length
  // 0 draws nothing.
  for (RingCase c : {RingCase{3, 6}, RingCase{2.5, 6}, RingCase{1, 2}, RingCase{0, 0}}) {
    DrawingCanvas canvas({50, 50});
    drawingTheme().drawShadowInsetInRect(makeRect(0, 0, 50, 50), c.length, 0.5, 0.1, {0, 0}, 4 | 8);
    EXPECT_EQ(canvas.filledRects().size(), c.lines) << c.length;
  }
  DrawingCanvas canvas({50, 50});
  drawingTheme().drawShadowInsetInRect(makeRect(0, 0, 50, 50), 3, 0.5, 0.1, {0, 0}, 4);
  auto rings = canvas.opsOfKind(DrawingOpKind::FillRect);
  ASSERT_EQ(rings.size(), 3u);
  // Ring 0 has t = 1, ring 2 has t = 0.
  EXPECT_NEAR(rings[0].color[3], 0.5 - QNTheme::gaussForX(1) * 0.4, 1e-12);
  EXPECT_NEAR(rings[2].color[3], 0.5 - QNTheme::gaussForX(0) * 0.4, 1e-12);
  // Ring n is inset by n points at both ends, so ring 1 is 50 - 2 = 48 wide.
  EXPECT_EQ(rings[1].rect, makeRect(1, 1, 48, 1));
  // A length of exactly 1 draws its one ring at full start opacity.
  DrawingCanvas single({50, 50});
  drawingTheme().drawShadowInsetInRect(makeRect(0, 0, 50, 50), 1, 0.5, 0.1, {0, 0}, 4);
  // With a single ring there is no range to spread t over; it takes t = 1 and gets the same 0.471
  // as ring 0 above.
  EXPECT_NEAR(single.ops().at(0).color[3], 0.5 - QNTheme::gaussForX(1) * 0.4, 1e-12);
  // All four sides: one inner shadow, no rings.
  DrawingCanvas all({50, 50});
  drawingTheme().drawShadowInsetInRect(makeRect(0, 0, 50, 50), 4, 0.5, 0.1, {0, 0}, 15);
  EXPECT_TRUE(all.filledRects().empty());
  auto fills = all.opsOfKind(DrawingOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_TRUE(fills[0].shadow.has_value());
  EXPECT_EQ(fills[0].shadow->blurRadius, 4);
  EXPECT_NEAR(fills[0].shadow->color[3], 0.8, 1e-12);
}

TEST(QNThemeDrawingTest, SourceRowBackgrounds) {
  struct PlainCase {
    QNThemeUIState state;
    std::array<double, 3> rgb;
  };
  for (PlainCase c : {PlainCase{QNThemeUIStateInactive, {0.925, 0.925, 0.925}},
                      PlainCase{QNThemeUIStateNormal, {0.8712, 0.8925, 0.915}}}) {
    SCOPED_TRACE(c.state);
    DrawingCanvas plain({100, 20});
    // No row index means no selection to draw, even with the flag set: one opaque fill that
    // replaces what is underneath.
    drawingTheme().drawSourceViewBackgroundInRect(makeRect(0, 0, 100, 20), QNTheme::kNotFound, true,
                                                  c.state);
    ASSERT_EQ(plain.ops().size(), 1u);
    EXPECT_EQ(plain.ops()[0].operation, platform::CompositingOperation::Copy);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(plain.ops()[0].color[k], c.rgb[k], 1e-12);
  }

  // A selected row: the gradient under its one-point top line, by state.
  struct SelectedCase {
    const char* name;
    QNThemeUIState state;
    std::array<double, 3> top, bottom, line;
  };
  for (const SelectedCase& c : {
           SelectedCase{"inactive",
                        QNThemeUIStateInactive | QNThemeUIStateFirstResponder,
                        {0.72, 0.72, 0.72},
                        {0.53, 0.53, 0.53},
                        {0.58, 0.58, 0.58}},
           SelectedCase{"first responder",
                        QNThemeUIStateFirstResponder,
                        {0.58, 0.66, 0.76},
                        {0.38, 0.46, 0.66},
                        {0.48, 0.56, 0.71}},
           SelectedCase{"otherwise",
                        QNThemeUIStateNormal,
                        {0.64, 0.70, 0.815},
                        {0.44, 0.52, 0.67},
                        {0.54, 0.61, 0.7425}},
       }) {
    SCOPED_TRACE(c.name);
    DrawingCanvas selected({100, 20});
    drawingTheme().drawSourceViewBackgroundInRect(makeRect(0, 0, 100, 20), 3, true, c.state);
    auto gradient = selected.opsOfKind(DrawingOpKind::LinearGradient).at(0);
    // The line takes the first of the 20 points and the gradient the other 19, so the two do not
    // overlap.
    EXPECT_EQ(gradient.rect, makeRect(0, 1, 100, 19));
    EXPECT_EQ(gradient.angle, 90);
    ASSERT_EQ(gradient.stops.size(), 2u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(gradient.stops[0].color->rgba()[k], c.top[k], 1e-12);
      EXPECT_NEAR(gradient.stops[1].color->rgba()[k], c.bottom[k], 1e-12);
    }
    // The top line of a flipped row is at y = 0.
    EXPECT_EQ(selected.filledRects(), std::vector<Rect>{makeRect(0, 0, 100, 1)});
    const auto line = selected.opsOfKind(DrawingOpKind::FillRect).at(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(line.color[k], c.line[k], 1e-12);
  }
  // Selection not drawn: the plain fill.
  DrawingCanvas unselected({100, 20});
  // A valid row index is not enough; the flag must be set as well for the gradient to appear.
  drawingTheme().drawSourceViewBackgroundInRect(makeRect(0, 0, 100, 20), 3, false,
                                                QNThemeUIStateNormal);
  EXPECT_TRUE(unselected.opsOfKind(DrawingOpKind::LinearGradient).empty());
}

TEST(QNThemeDrawingTest, ButtonPathInWindowStyle) {
  DrawingCanvas canvas({100, 40});
  auto path = platform::BezierPath::rect(makeRect(5, 5, 80, 24));
  drawingTheme().drawButtonWithPath(*path, QNThemeUIStatePressed, false);
  auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
  auto gradients = canvas.opsOfKind(DrawingOpKind::LinearGradient);
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0].angle, -90);
  ASSERT_TRUE(gradients[0].shadow.has_value());  // the outer shadow stays set
  EXPECT_EQ(gradients[0].shadow->blurRadius, 2);
  // The inner shadow: one covering fill under a blur-3 shadow.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].shadow->blurRadius, 3);
  // Title-bar style, inactive: a 1.5 stroke clipped to the path.
  DrawingCanvas titleBar({100, 40});
  drawingTheme().drawButtonWithPath(*path, QNThemeUIStateInactive, true);
  auto strokes = titleBar.opsOfKind(DrawingOpKind::Stroke);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].lineWidth, 1.5);
  // A stroke is centred on its path, so clipping to that path leaves the inner half, 0.75 points,
  // visible.
  EXPECT_EQ(titleBar.opsOfKind(DrawingOpKind::Clip).size(), 1u);
}

TEST(QNThemeDrawingTest, SeparatorsAndSpotlight) {
  DrawingCanvas canvas({100, 100});
  drawingTheme().drawGradientSeperatorInRect(makeRect(0, 10, 100, 2), false);
  drawingTheme().drawGradientSeperatorInRect(makeRect(10, 0, 2, 100), true);
  auto g = canvas.opsOfKind(DrawingOpKind::LinearGradient);
  // Two gradients per separator, since a thickness of 2 is split into two 1-point strips. Indexes
  // 0 and 1 belong to the horizontal one, 2 and 3 to the vertical one.
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].rect, makeRect(0, 10, 100, 1));
  EXPECT_NEAR(g[0].stops[1].color->alphaComponent(), 0.75, 1e-12);  // light first on light
  EXPECT_EQ(g[0].stops[1].color->whiteComponent(), 1);
  EXPECT_EQ(g[1].rect, makeRect(0, 11, 100, 1));
  EXPECT_EQ(g[2].rect, makeRect(10, 0, 1, 100));
  EXPECT_EQ(g[2].stops[1].color->whiteComponent(), 1);  // light first on dark, vertical
  EXPECT_EQ(g[2].angle, 90);
  DrawingCanvas spot({200, 200});
  drawingTheme().drawSpotlightWithCenter({100, 50}, {80, 20}, 6, 1, {60, 10}, 3, 1, 100);
  auto beam = spot.opsOfKind(DrawingOpKind::LinearGradient).at(0);
  // A = floor(max(60/80, 0.55) * 40) = 30, B = 40.
  EXPECT_EQ(beam.path.at(0).points[0], (platform::Point{70, 150}));
  EXPECT_EQ(beam.path.at(1).points[0], (platform::Point{60, 50}));
  EXPECT_NEAR(beam.stops[1].location, 0.1, 1e-12);
}

TEST(QNThemeDrawingTest, SwitchEasesAndChoosesItsLook) {
  struct SwitchCase {
    platform::OSVersion version;
    double knob;
    std::size_t rectGradients;  // flat: on fill; classic: on and off fills
    std::size_t strokes;        // none: outlines are filled stroked paths
  };
  for (SwitchCase c : {SwitchCase{{10, 14, 6}, 0, 0, 0}, SwitchCase{{10, 14, 6}, 1, 1, 0},
                       SwitchCase{{10, 9, 5}, 0.5, 2, 0}}) {
    // Clears host state left by the previous case before its system version is set, because the
    // version decides between the flat and the classic look.
    platform::testing::resetSimulatedHost();
    platform::HostConfiguration::setOsVersion(c.version);
    DrawingCanvas canvas({60, 26});
    drawingTheme().drawSwitchInRect(makeRect(0, 0, 60, 26), c.knob, c.knob > 0.5, "ON", "OFF", 0,
                                    nullptr);
    std::size_t rectGradients = 0, knobGradients = 0;
    for (const auto& op : canvas.opsOfKind(DrawingOpKind::LinearGradient)) {
      // A plain rectangle path has five elements: a move, three lines and a close. Together with
      // the angle this separates the track fills from the knob and outline gradients, which run at
      // -90.
      if (op.angle == 90 && op.path.size() == 5) ++rectGradients;
      if (op.angle == -90) ++knobGradients;
    }
    // Flat begins at minor version 10, so 10.14.6 is flat and 10.9.5 classic. In the flat look the
    // on fill is missing with the knob at 0 and present at 1.
    bool flat = c.version.minorVersion >= 10;
    EXPECT_EQ(rectGradients, c.rectGradients) << c.knob;
    // The knob gradient, plus the two outline fills of the classic look.
    EXPECT_EQ(knobGradients, flat ? 1u : 3u) << c.knob;
    auto texts = canvas.opsOfKind(DrawingOpKind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].color[0], flat ? 0 : 1);  // the off label: black flat, white classic
  }
}

TEST(QNThemeDrawingTest, SwitchKnobAndColourScheme) {
  // At position 1 the knob sits at the right end: it is as wide as the switch is high, so it
  // starts at 60 - 26 = 34 before the inset.
  auto knob = QNTheme::switchKnobBezierPathForRect(makeRect(0, 0, 60, 26), 1);
  Rect bounds = knob->bounds();
  // (34, 0.5, 26, 25) inset by 2.5.
  EXPECT_NEAR(bounds.origin.x, 36.5, 1e-9);
  EXPECT_NEAR(bounds.origin.y, 3, 1e-9);
  EXPECT_NEAR(bounds.size.width, 21, 1e-9);
  EXPECT_NEAR(bounds.size.height, 20, 1e-9);
  auto scheme = QNTheme::switchDefaultColorTheme();
  EXPECT_NEAR(scheme(0, "on")->blueComponent(), 0.98, 1e-12);
  EXPECT_NEAR(scheme(QNThemeUIStateInactive, "on")->redComponent(), 0.59, 1e-12);
  EXPECT_NEAR(scheme(0, "off")->whiteComponent(), 0.85, 1e-12);
  // The default scheme returns null for an element it does not know.
  EXPECT_EQ(scheme(0, "knob"), nullptr);
  // A given scheme is asked for both elements with the state.
  std::vector<std::string> asked;
  platform::HostConfiguration::setOsVersion({10, 14, 6});
  DrawingCanvas canvas({60, 26});
  drawingTheme().drawSwitchInRect(makeRect(0, 0, 60, 26), 0.3, false, "", "", 64,
                                  [&asked](QNThemeUIState state, std::string_view element) {
                                    asked.push_back(std::string(element) + std::to_string(state));
                                    return Color::rgb(1, 0, 0);
                                  });
  // The state reaches the scheme unchanged, on before off, and both are asked for although the
  // switch is off with its knob at 0.3.
  EXPECT_EQ(asked, (std::vector<std::string>{"on64", "off64"}));
}

TEST(QNThemeDrawingTest, RoundTexturedButtons) {
  DrawingCanvas empty({100, 40});
  EXPECT_EQ(drawingTheme().drawRoundTexturedButtonWithFrameRect(makeRect(5, 5, 0, 20), 1),
            makeRect(15, 8, -20, 14));
  EXPECT_TRUE(empty.ops().empty());
  DrawingCanvas pressed({100, 40});
  Rect content = drawingTheme().drawRoundTexturedButtonWithFrameRect(makeRect(0, 0, 80, 22), 4);
  EXPECT_EQ(content, makeRect(10, 3, 60, 16));
  // 1 extra line + 4 lines for each of 5 rings.
  EXPECT_EQ(pressed.filledRects().size(), 21u);
  EXPECT_EQ(pressed.filledRects()[0], makeRect(3, 1, 74, 1));
  auto stroke = pressed.opsOfKind(DrawingOpKind::Stroke).at(0);
  EXPECT_NEAR(stroke.color[3], 0.35, 1e-12);
  DrawingCanvas popup({120, 40});
  auto attributes =
      drawingTheme().getThemeObjectForKey(kQNThemeTextAttributesPlainSmallControlSize);
  drawingTheme().drawRoundTexturedPopupButtonWithFrameRect(makeRect(0, 0, 100, 24), 1, nullptr,
                                                           "Menu", attributes);
  auto text = popup.opsOfKind(DrawingOpKind::Text).at(0);
  EXPECT_EQ(text.rect.origin.x, 10);
  // The content is 100 - 20 = 80 wide, and the label gives up another 15 of it for the arrow.
  EXPECT_EQ(text.rect.size.width, 80 - 15);
  // The arrow: a triangle centred 9 points in from the right edge.
  auto arrow = popup.opsOfKind(DrawingOpKind::Fill).back();
  // The last fill is the arrow. Its first corner is at x = 85.75 and y = 10, 2 points below the
  // middle of the 24-point frame.
  EXPECT_EQ(arrow.path[0].points[0], (platform::Point{100 - 9 - 1.5 - 3.75, 12 - 2}));
}

TEST(QNThemeDrawingTest, PopupTriangles) {
  DrawingCanvas canvas({40, 40});
  drawingTheme().drawPopupTriangleWithCenter({20, 20}, true);
  auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
  ASSERT_EQ(fills.size(), 2u);
  // Element 1 is the second point of each triangle. The two mirror each other around y = 20.5, at
  // 5.5 points below and above it.
  EXPECT_EQ(fills[0].path[1].points[0], (platform::Point{20.5, 15}));
  EXPECT_EQ(fills[1].path[1].points[0], (platform::Point{20.5, 26}));
}

TEST(QNThemeDrawingTest, CurvedShadowsUseTheBundledImages) {
  QNTheme fresh;
  DrawingCanvas canvas({200, 100});
  Rect content;
  fresh.drawCurvedShadowInRect(makeRect(0, 0, 200, 100), 4 | 8, 1, -1, false, &content);
  auto top = fresh.curvedShadowImageForSideForTesting(4);
  ASSERT_NE(top, nullptr) << "the build draws qnCurvedShadowTop into QNKit.framework";
  // The height is read from the image, so the expectations follow the artwork. The same height is
  // taken off at the bottom, which leaves 100 - 2 * t for the content.
  double t = top->size().height;
  EXPECT_EQ(content, makeRect(0, t, 200, 100 - 2 * t));
  auto images = canvas.opsOfKind(DrawingOpKind::Image);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].rect, makeRect(0, 0, 200, t));        // the bottom image at the smallest y
  EXPECT_EQ(images[1].rect, makeRect(0, 100 - t, 200, t));  // the top image at the largest y
  // The top image really darkens the top edge.
  EXPECT_GT(canvas.pixelAt({100, 99.5})[3], canvas.pixelAt({100, 100 - t + 0.5})[3]);
}

TEST(QNThemeDrawingTest, MissingCurvedShadowLogsEachTime) {
  // Points the framework at an empty folder, so the image lookup fails. The theme is created after
  // this and cannot hold an image loaded earlier.
  platform::Bundle::setFrameworkBundlePath(
      "QNKit", platform::testing::currentStateRoot() / "Empty.framework");
  std::filesystem::create_directories(platform::testing::currentStateRoot() / "Empty.framework");
  platform::testing::LogCapture log;
  QNTheme fresh;
  DrawingCanvas canvas({100, 100});
  Rect content;
  fresh.drawCurvedShadowInRect(makeRect(0, 0, 100, 100), 1, 1, -1, false, &content);
  // The second draw logs again: a failed lookup is not remembered.
  fresh.drawCurvedShadowInRect(makeRect(0, 0, 100, 100), 1, 1, -1, false, &content);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"ERROR: QNTheme can't find qnCurvedShadowLeft",
                                      "ERROR: QNTheme can't find qnCurvedShadowLeft"}));
  EXPECT_EQ(content, makeRect(0, 0, 100, 100));  // no room taken
  // The path was set through a static call and would outlast this test, so the override is
  // removed.
  platform::Bundle::setFrameworkBundlePath("QNKit", std::nullopt);
}

TEST(QNThemeDrawingTest, BackgroundDrawBlocks) {
  DrawingCanvas canvas({50, 50});
  // The white block fills the rectangle it is given and works without a view.
  drawingTheme().whiteBackgroundDrawBlock()(nullptr, makeRect(1, 2, 3, 4));
  ASSERT_EQ(canvas.filledRects(), std::vector<Rect>{makeRect(1, 2, 3, 4)});
  EXPECT_EQ(canvas.ops()[0].operation, platform::CompositingOperation::Copy);
  auto view = std::make_shared<platform::View>(makeRect(0, 0, 30, 20));
  // The linen block ignores the small rectangle passed in and fills the view's whole 30 by 20
  // area, so it needs a view. Its fill is recorded after the white one, at index 1.
  drawingTheme().recessedLinenBackgroundDrawBlock()(view.get(), makeRect(0, 0, 1, 1));
  EXPECT_EQ(canvas.filledRects().at(1), makeRect(0, 0, 30, 20));
  EXPECT_NEAR(canvas.opsOfKind(DrawingOpKind::FillRect)[1].color[2], 50 / 255.0, 1e-12);
}

}  // namespace
