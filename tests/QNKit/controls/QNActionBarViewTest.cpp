// The action bar and its buttons, drawn on the recording context: border
// sides by the bar's place, separators between subviews that do not touch,
// the visual-effect view placed behind a bar in its window's bottom-left
// corner, the style handed to the buttons, and the buttons' two looks.
#include "QNKit/controls/QNActionBarView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;
using platform::testing::DrawingCanvas;

// Gives the button a fixed title, so a test that draws it gets one text operation to examine
// unless it clears the title first.
std::shared_ptr<QNActionBarButtonView> barButton(Rect frame) {
  return std::make_shared<QNActionBarButtonView>(frame, "Add");
}

// What a bar drew: its rect fills (border lines, then the background) and
// the separators' rects.
struct BarDrawing {
  // Kept apart from the full operations so that a test can compare a whole list of rects in one
  // expectation and turn to the operations for colour or compositing mode. Both come from the same
  // fill operations, so an index means the same fill in either list.
  std::vector<Rect> fills;
  std::vector<platform::DrawingOp> separators;
  std::vector<platform::DrawingOp> fillOps;
};

// Calls drawRect directly on a canvas the size of the bar's bounds, so no display pass is needed.
// The call is not free of side effects: a bar in its window's corner also gets its effect view
// here, which changes the superview's list of subviews.
BarDrawing drawBar(QNActionBarView& bar) {
  DrawingCanvas canvas(bar.bounds().size);
  bar.drawRect(bar.bounds());
  return {canvas.filledRects(), canvas.opsOfKind(DrawingOpKind::LinearGradient),
          canvas.opsOfKind(DrawingOpKind::FillRect)};
}

TEST(QNActionBarViewTest, BorderOnTheTopAtTheLeftEdgeElseAllRound) {
  struct SideCase {
    // The side values are bits of a mask: 4 is the top, 8 the bottom and 15 all four sides. The
    // coordinates run upwards, so in a bar 22 high the top line lies at y 21 and the bottom line
    // at y 0.
    double x;
    std::uint32_t sides;
    std::vector<Rect> fills;  // lines, then the background in the content rect
  };
  // At x 0 the one top line takes a point from the height, which leaves a background of 100 by 21.
  // At x 5 each side takes a point, so the background starts at (1, 1) and measures 98 by 20. The
  // x of the frame picks the sides but does not shift the fills, which are in the bar's own
  // coordinates.
  for (const SideCase& c : {
           SideCase{0, 4, {makeRect(0, 21, 100, 1), makeRect(0, 0, 100, 21)}},
           SideCase{5,
                    15,
                    {makeRect(0, 0, 100, 1), makeRect(0, 21, 100, 1), makeRect(0, 0, 1, 22),
                     makeRect(99, 0, 1, 22), makeRect(1, 1, 98, 20)}},
       }) {
    SCOPED_TRACE(c.x);
    auto bar = std::make_shared<QNActionBarView>(makeRect(c.x, 0, 100, 22));
    EXPECT_EQ(bar->borderSides(), c.sides);
    const BarDrawing drawn = drawBar(*bar);
    EXPECT_EQ(drawn.fills, c.fills);
    // Lines in the theme's divider colour, the background white.
    EXPECT_NEAR(drawn.fillOps.front().color[0], 0.6, 1e-6);
    // The background is painted after the border lines, so it is the last fill, and the first one
    // is a line whichever sides are on.
    EXPECT_EQ(drawn.fillOps.back().color, (std::array<double, 4>{1, 1, 1, 1}));
  }
  auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 100, 22));
  // Cleared first, so that the flag read below can have been raised by the setter alone.
  bar->setNeedsDisplay(false);
  bar->setBorderSides(8);
  EXPECT_TRUE(bar->needsDisplay());
  EXPECT_EQ(drawBar(*bar).fills.front(), makeRect(0, 0, 100, 1));
}

TEST(QNActionBarViewTest, SeparatorsAtRightEdgesThatTouchNoLeftEdge) {
  struct SeparatorCase {
    const char* name;
    std::vector<Rect> subviews;
    std::vector<float> positions;
  };
  // A separator is proposed at each subview's right edge and dropped where another subview's left
  // edge lies. For the frames that are apart, the right edges 30 and 61 meet neither left edge, 0
  // or 31, so both stay. For the three buttons the right edges are 30, 60 and 80, and 30 goes
  // because the second button starts there.
  for (const SeparatorCase& c : {
           SeparatorCase{"apart", {makeRect(0, 0, 30, 22), makeRect(31, 0, 30, 22)}, {30, 61}},
           // Only 60 is left, and a single one is dropped.
           SeparatorCase{"touching", {makeRect(0, 0, 30, 22), makeRect(30, 0, 30, 22)}, {}},
           SeparatorCase{"one button", {makeRect(0, 0, 30, 22)}, {}},
           SeparatorCase{"three, two touching",
                         {makeRect(0, 0, 30, 22), makeRect(30, 0, 30, 22), makeRect(70, 0, 10, 22)},
                         {60, 80}},
           // Compared in single precision: 0.1 + 29.9 meets 30.
           SeparatorCase{
               "float edges",
               {makeRect(0.1, 0, 29.9, 22), makeRect(30, 0, 30, 22), makeRect(70, 0, 10, 22)},
               {60, 80}},
       }) {
    SCOPED_TRACE(c.name);
    auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 200, 22));
    for (const Rect& frame : c.subviews) bar->addSubview(barButton(frame));
    EXPECT_EQ(bar->separatorPositions(), c.positions);
    const BarDrawing drawn = drawBar(*bar);
    // Stops the case on a wrong count, because the loop below indexes the drawn separators by the
    // expected positions.
    ASSERT_EQ(drawn.separators.size(), c.positions.size());
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
      // One point wide, as high as the content (under the top line).
      EXPECT_EQ(drawn.separators[k].rect, makeRect(c.positions[k], 0, 1, 21));
      EXPECT_EQ(drawn.separators[k].angle, 270);
    }
  }
}

// A button added to a bar that has drawn makes it draw again, so the new
// separators show; either form of adding does.
TEST(QNActionBarViewTest, AddingAButtonRedrawsTheBar) {
  // With one button the bar has no separators, since a single position is dropped. The second
  // button, one point further on, brings the positions to 30 and 61, so the count of two below
  // depends on the new button being taken into account.
  auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 200, 22));
  bar->addSubview(barButton(makeRect(0, 0, 30, 22)));
  bar->setNeedsDisplay(false);
  bar->addSubview(barButton(makeRect(31, 0, 30, 22)));
  EXPECT_TRUE(bar->needsDisplay());
  EXPECT_EQ(drawBar(*bar).separators.size(), 2u);
  bar->setNeedsDisplay(false);
  // The longer form of adding is a separate overload, so it needs its own check that the redraw
  // flag goes up.
  bar->addSubview(barButton(makeRect(62, 0, 30, 22)), true, nullptr);
  EXPECT_TRUE(bar->needsDisplay());
}

TEST(QNActionBarViewTest, TheStyleReachesDirectActionBarButtonsOnly) {
  auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 200, 22));
  auto button = barButton(makeRect(0, 0, 30, 22));
  // A plain view between the bar and the nested button shows how far the style travels: the bar
  // hands it to its immediate subviews and does not descend into their children.
  auto holder = std::make_shared<platform::View>(makeRect(40, 0, 30, 22));
  auto nested = barButton(makeRect(0, 0, 30, 22));
  holder->addSubview(nested);
  bar->addSubview(button);
  bar->addSubview(holder);
  bar->setNeedsDisplay(false);
  bar->setStyle(1);
  EXPECT_EQ(bar->style(), 1u);
  EXPECT_TRUE(bar->needsDisplay());
  EXPECT_EQ(button->style(), 1u);
  EXPECT_EQ(nested->style(), 0u);
}

// Puts a bar in a real window, because the effect view depends on where the bar lies there and is
// inserted into the bar's superview. The window's own origin is (100, 100), so a bar at (0, 0) is
// in the corner of the window and not of the screen.
class QNActionBarEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 300, 200));
    content = window->contentView();
  }
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::View> content;
};

TEST_F(QNActionBarEffectTest, ABarInTheWindowsCornerGetsAnEffectViewBehindIt) {
  // Added before the bar so that the order can be told apart: an effect view put at the very
  // bottom would come before this sibling, while the right place is between it and the bar.
  auto sibling = std::make_shared<platform::View>(makeRect(0, 50, 10, 10));
  content->addSubview(sibling);
  auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 300, 22));
  content->addSubview(bar);
  const BarDrawing drawn = drawBar(*bar);
  const auto effect = bar->effectView();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->frame(), bar->frame());
  EXPECT_EQ(effect->appearanceName(), platform::kAppearanceNameVibrantLight);
  // Directly below the bar among its superview's subviews.
  EXPECT_EQ(content->subviews(),
            (std::vector<std::shared_ptr<platform::View>>{sibling, effect, bar}));
  // The background is cleared (copied), so the effect shows through.
  EXPECT_EQ(drawn.fillOps.back().color[3], 0);
  EXPECT_EQ(drawn.fillOps.back().operation, platform::CompositingOperation::Copy);
  // A second draw makes no second one.
  drawBar(*bar);
  EXPECT_EQ(bar->effectView(), effect);
  EXPECT_EQ(content->subviews().size(), 3u);

  // It follows the bar's frame and goes with the bar.
  bar->setFrame(makeRect(0, 0, 250, 30));
  // The bar was not drawn again after the frame change, so the effect view is moved by setting the
  // frame and not by the next draw.
  EXPECT_EQ(effect->frame(), makeRect(0, 0, 250, 30));
  bar->removeFromSuperview();
  EXPECT_EQ(bar->effectView(), nullptr);
  EXPECT_EQ(effect->superview(), nullptr);
  // Back in the corner, a draw makes a new one.
  content->addSubview(bar);
  drawBar(*bar);
  ASSERT_NE(bar->effectView(), nullptr);
  EXPECT_NE(bar->effectView(), effect);
  // Holds a reference of its own, because the bar lets go of its effect view on removal and the
  // test still has to ask that view for its superview.
  auto second = bar->effectView();
  bar->removeFromSuperview();
  EXPECT_EQ(second->superview(), nullptr);
}

TEST_F(QNActionBarEffectTest, NoEffectViewOutOfTheCornerWithoutSuperviewOrInStyleOne) {
  struct NoEffectCase {
    const char* name;
    Rect frame;
    bool inWindow;
    unsigned style;
  };
  // Each case misses one condition and meets the others. The offsets of 1 and 0.5 points show that
  // even a small distance from the corner counts, and the last case has the right place but the
  // wrong style.
  for (const NoEffectCase& c : {
           NoEffectCase{"above the corner", makeRect(0, 1, 300, 22), true, 0},
           NoEffectCase{"right of the corner", makeRect(0.5, 0, 300, 22), true, 0},
           NoEffectCase{"no superview", makeRect(0, 0, 300, 22), false, 0},
           NoEffectCase{"style 1", makeRect(0, 0, 300, 22), true, 1},
       }) {
    SCOPED_TRACE(c.name);
    auto bar = std::make_shared<QNActionBarView>(c.frame);
    bar->setStyle(c.style);
    if (c.inWindow) content->addSubview(bar);
    const BarDrawing drawn = drawBar(*bar);
    EXPECT_EQ(bar->effectView(), nullptr);
    // Without an effect view behind it the bar has to paint an opaque white background, where the
    // corner case clears it instead.
    EXPECT_EQ(drawn.fillOps.back().color, (std::array<double, 4>{1, 1, 1, 1}));
    // The fixture's content view is shared by all the cases of this loop, so each bar is taken out
    // before the next one is added.
    bar->removeFromSuperview();
  }
}

TEST_F(QNActionBarEffectTest, DestroyingTheBarRemovesItsEffectView) {
  auto effect = std::make_shared<platform::VisualEffectView>(makeRect(0, 0, 300, 22));
  content->addSubview(effect);
  auto bar = std::make_shared<QNActionBarView>(makeRect(0, 0, 300, 22));
  // Handed over directly, so the destructor is tested without a draw or a superview for the bar.
  // The content view and the local pointer both still own the effect view, so it leaves its
  // superview only if the bar's destruction removes it.
  bar->setEffectView(effect);
  bar.reset();
  EXPECT_EQ(effect->superview(), nullptr);
  EXPECT_TRUE(content->subviews().empty());
}

// Ten points square, smaller than the buttons it is used in, so a test can tell centring from
// stretching.
std::shared_ptr<platform::Image> squareImage() {
  return QNImageTools::imageWithSize({10, 10}, 1, [](const Rect& r) {
    platform::Color::blackColor()->setFill();
    platform::BezierPath::fillRect(r);
  });
}

TEST(QNActionBarButtonViewTest, StyleZeroPressedGradientAndContentShadow) {
  auto button = barButton(makeRect(0, 0, 40, 22));
  button->setImage(squareImage());
  EXPECT_FALSE(button->isFlipped());
  EXPECT_FALSE(button->isOpaque());
  EXPECT_FALSE(button->allowsVibrancy());
  // The same button is drawn unpressed and then pressed, each time on a new canvas, so the
  // operations of one pass cannot be counted in the other.
  for (bool pressed : {false, true}) {
    SCOPED_TRACE(pressed);
    button->highlight(pressed);
    DrawingCanvas canvas({40, 22});
    button->drawRect(button->bounds());
    const auto gradients = canvas.opsOfKind(DrawingOpKind::LinearGradient);
    ASSERT_EQ(gradients.size(), pressed ? 1u : 0u);
    if (pressed) {
      EXPECT_EQ(gradients[0].rect, makeRect(0, 0, 40, 22));
      EXPECT_EQ(gradients[0].angle, -90);
      EXPECT_NEAR(gradients[0].stops.at(0).color->whiteComponent(), 0.4, 1e-6);
    }
    // The image and the title under the theme's content shadow.
    const auto images = canvas.opsOfKind(DrawingOpKind::Image);
    const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(texts.size(), 1u);
    for (const auto& op : {images[0], texts[0]}) {
      ASSERT_TRUE(op.shadow);
      EXPECT_EQ(op.shadow->offset, (platform::Size{0, -1}));
      EXPECT_NEAR(op.shadow->color[3], 0.7, 1e-6);
    }
    // In a button of 40 by 22 the origin is (40 - 10) / 2 = 15 across and (22 - 10) / 2 = 6 up.
    EXPECT_EQ(images[0].rect, makeRect(15, 6, 10, 10));  // centred, not enlarged
    EXPECT_EQ(images[0].alpha, 1);
  }
}

TEST(QNActionBarButtonViewTest, StyleOneDrawsTheTitleInTheAccentColourWithoutTheThemeLook) {
  auto button = barButton(makeRect(0, 0, 60, 22));
  button->setStyle(1);
  // Pressed on purpose: style zero would paint its gradient in this state, so finding none shows
  // that style one leaves it out.
  button->highlight(true);
  DrawingCanvas canvas({60, 22});
  button->drawRect(button->bounds());
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::LinearGradient).empty());
  const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FALSE(texts[0].shadow);
  // Asks the theme with the button's own UI state, so the expected colour follows that state
  // instead of being fixed to one of them.
  const auto accent = QNTheme::sharedTheme()
                          ->systemActiveColorForUIState(QNViewTools::themeUIState(*button), 1.0)
                          ->rgba();
  EXPECT_EQ(texts[0].color, accent);
  // Drawn at its own size (its attributes replaced, so in the default
  // font), its origin floored to centre it.
  const platform::Size size = texts[0].rect.size;
  EXPECT_EQ(texts[0].fontSize, 12);
  // The offset goes through single precision before it is rounded down, and the expectation has to
  // do the same. A title 25 points wide, for instance, would give 17.5 and start at 17.
  EXPECT_EQ(texts[0].rect.origin.x, std::floor(static_cast<float>((60 - size.width) / 2)));
  EXPECT_EQ(texts[0].rect.origin.y, std::floor(static_cast<float>((22 - size.height) / 2)));
  button->setNeedsDisplay(false);
  button->setStyle(0);
  EXPECT_TRUE(button->needsDisplay());
}

TEST(QNActionBarButtonViewTest, ADisabledButtonDrawsItsImageAtFourTenths) {
  auto button = barButton(makeRect(0, 0, 40, 22));
  button->setTitle("");
  button->setImage(squareImage());
  button->setEnabled(false);
  DrawingCanvas canvas({40, 22});
  button->drawRect(button->bounds());
  const auto images = canvas.opsOfKind(DrawingOpKind::Image);
  ASSERT_EQ(images.size(), 1u);
  // The counterpart of the enabled button above, whose image is drawn with alpha 1.
  EXPECT_NEAR(images[0].alpha, 0.4, 1e-6);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::Text).empty());
}

}  // namespace
