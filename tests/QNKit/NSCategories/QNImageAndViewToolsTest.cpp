/*
 * Checks the image, gradient, view and window-state helpers by what they leave behind: pixels,
 * recorded drawing operations, frames and state bits. Image tests build a small bitmap, pass it
 * through a helper and sample the result; view tests put small View subclasses with settable
 * answers into windows. The key window, the pointer location and the main queue are shared between
 * tests, so a test that depends on one sets or drains it itself. The order matters there: a view
 * needs its window before it can become first responder, and redraw requests show after the queue
 * has been drained.
 */
#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNImageGradientRender.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/scripting/QNAppleEventDescriptorTools.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"
#include "platform/host/Displays.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::Image;
using platform::makeRect;
using platform::Size;
using platform::testing::DrawingCanvas;

// Builds a bitmap of one colour with one pixel for each point of the size; fractions of a point
// are cut off by the conversion to int.
std::shared_ptr<Image> solidImage(Size size, std::array<double, 4> rgba) {
  auto rep =
      platform::BitmapImageRep::make(static_cast<int>(size.width), static_cast<int>(size.height));
  for (int y = 0; y < rep->pixelsHigh(); ++y) {
    for (int x = 0; x < rep->pixelsWide(); ++x) rep->setColorAt(x, y, rgba);
  }
  return Image::imageWithBitmap(rep);
}

TEST(QNImageToolsTest, ScalingAnswersItselfOrACanvasOfTheTarget) {
  auto image = solidImage({200, 100}, {1, 0, 0, 1});
  // Set on the source to see whether a newly drawn result takes the flag over.
  image->setTemplate(true);
  // The target equals the present size, so the same object comes back and nothing is drawn.
  // Callers must not take the result for a private copy.
  EXPECT_EQ(QNImageTools::scaledImageWithSize(image, {200, 100}, platform::ImageInterpolation::High,
                                              false, false),
            image);
  // The smaller factor wins: 50/200 = 0.25 against 50/100 = 0.5, so 200 by 100 becomes 50 by 25
  // and the canvas shrinks with it.
  auto fitted = QNImageTools::scaledImageWithSize(image, {50, 50},
                                                  platform::ImageInterpolation::High, true, false);
  EXPECT_EQ(fitted->size(), (Size{50, 25}));
  EXPECT_TRUE(fitted->isTemplate());
  // With the last argument true the canvas has the full target size instead of 50 by 25. The
  // sample at its centre shows that the picture was drawn there.
  auto filled = QNImageTools::scaledImageWithSize(
      image, {50, 50}, platform::ImageInterpolation::High, true, false, true);
  EXPECT_EQ(filled->size(), (Size{50, 50}));
  EXPECT_EQ(platform::testing::pixelOf(*filled->representations()[0], 25, 25)[0], 255);
  // A target without width gives no image, so callers have to be ready for null.
  EXPECT_EQ(QNImageTools::scaledImageWithSize(image, {0, 50}, platform::ImageInterpolation::High,
                                              true, false),
            nullptr);
  // A source width of zero gives a zero size instead of a division by zero.
  EXPECT_EQ(QNImageTools::fitSize({0, 10}, {50, 50}, false, false), (Size{0, 0}));
  // Here the larger factor, 50/100, is used: 100 by 50 covers the target height and reaches beyond
  // its width.
  EXPECT_EQ(QNImageTools::fitIntoSize(*image, {50, 50}, false, true), (Size{100, 50}));
}

TEST(QNImageToolsTest, DrawFitIntoRectPlacesTheImage) {
  auto image = solidImage({10, 10}, {0, 0, 1, 1});
  struct FitCase {
    bool horizontal, vertical;
    platform::Rect drawn;
  };
  // The 10 by 10 image is not enlarged in either case. Without centring it sits at the top left, y
  // = 20 - 10 = 10 with y counted upwards; with centring it sits at (40 - 10) / 2 = 15 and (20 -
  // 10) / 2 = 5.
  for (FitCase c : {FitCase{false, false, makeRect(0, 10, 10, 10)},
                    FitCase{true, true, makeRect(15, 5, 10, 10)}}) {
    // The drawing call takes no context, so a canvas has to exist around it to receive the
    // operations. A new one for each case makes at(0) the image of that case.
    DrawingCanvas canvas({40, 20});
    QNImageTools::drawFitIntoRect(*image, makeRect(0, 0, 40, 20), c.horizontal, c.vertical, true,
                                  platform::CompositingOperation::SourceOver, 1);
    EXPECT_EQ(canvas.opsOfKind(DrawingOpKind::Image).at(0).rect, c.drawn);
  }
  DrawingCanvas mirrored({40, 20}, 1, true);
  QNImageTools::drawFitIntoRect(*image, makeRect(0, 0, 40, 20), true, true, true,
                                platform::CompositingOperation::SourceOver, 0.5f, true);
  auto op = mirrored.opsOfKind(DrawingOpKind::Image).at(0);
  // Centring asks for (15, 5), yet the recorded rectangle starts at the origin, so here the
  // rectangle alone does not tell where the image lands. Of the matrix, the test checks just the
  // vertical scale.
  EXPECT_EQ(op.rect, makeRect(0, 0, 10, 10));
  EXPECT_EQ(op.ctm.d, -1);
  // Exact comparison works because 0.5 has the same value as float and as double.
  EXPECT_EQ(op.alpha, 0.5);
}

TEST(QNImageToolsTest, RenderingAtAScaleAndTinting) {
  platform::Rect seen;
  // The block runs before imageWithSize returns, which makes capturing the local by reference
  // possible, and it finds its target through the current context.
  auto image = QNImageTools::imageWithSize({16, 16}, 2, [&seen](const platform::Rect& rect) {
    seen = rect;
    auto context = platform::GraphicsContext::currentContext();
    context->setFillColor(*platform::Color::rgb(0, 0, 0));
    context->fillRect(makeRect(0, 0, 8, 16));
  });
  // The block is given points, not pixels: 16 by 16, although a scale of 2 makes the bitmap 32
  // pixels wide.
  EXPECT_EQ(seen, makeRect(0, 0, 16, 16));
  auto rep = image->representations().at(0);
  EXPECT_EQ(rep->pixelsWide(), 32);
  EXPECT_EQ(rep->size(), (Size{16, 16}));
  EXPECT_EQ(rep->colorSpaceName(), platform::kSRGBColorSpace);
  // The same representation is handed back, not a copy, so changes made through it would show in
  // the image.
  EXPECT_EQ(QNImageTools::getCGImageRef(*image), rep);
  // The context used for rendering must not stay current after the call, or later drawing would go
  // into this bitmap.
  EXPECT_EQ(platform::GraphicsContext::currentContext(), nullptr);
  auto tinted = QNImageTools::tintedImageWithColor(*image, *platform::Color::rgb(1, 0, 0));
  auto tintedRep = QNImageTools::getCGImageRef(*tinted);
  // The block painted from 0 to 8 of 16 points. Column 2 samples that part, whose black has to
  // turn into the tint, and column 12 samples the empty part.
  EXPECT_EQ(platform::testing::pixelOf(*tintedRep, 2, 8), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(platform::testing::pixelOf(*tintedRep, 12, 8)[3], 0);  // transparent stays so
  platform::Data png =
      *QNImageTools::representationUsingFileType(*image, platform::BitmapFileType::PNG);
  // Decoding the PNG again shows that all 32 pixels were written, not one for each of the 16
  // points.
  EXPECT_EQ(platform::BitmapImageRep::imageRepWithData(png)->pixelsWide(), 32);
}

// Each pixel becomes a grey (all three channels equal) that keeps the
// colours' order of brightness, with black and white kept and alpha untouched.
TEST(QNImageToolsTest, GreyscaleIsAToneOfEachPixelsBrightness) {
  auto rep = platform::BitmapImageRep::make(6, 1);
  const std::array<std::array<double, 4>, 6> colours = {
      {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 1, 0, 0.5}}};
  for (int x = 0; x < 6; ++x) rep->setColorAt(x, 0, colours[static_cast<std::size_t>(x)]);
  auto grey = QNImageTools::greyscaleImage(*Image::imageWithBitmap(rep));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->size(), (Size{6, 1}));
  auto out = QNImageTools::getCGImageRef(*grey);
  std::array<int, 6> level{};
  for (int x = 0; x < 6; ++x) {
    const auto p = platform::testing::pixelOf(*out, x, 0);
    SCOPED_TRACE(x);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    // One channel is enough to stand for the grey, since the two checks above require all three to
    // be equal.
    level[static_cast<std::size_t>(x)] = p[0];
  }
  EXPECT_GT(level[1], level[0]);  // green is brighter than red,
  EXPECT_GT(level[0], level[2]);  // red brighter than blue
  // Blue is the darkest of the three but must not fall to black, as it would if its share were
  // left out.
  EXPECT_GT(level[2], 0);
  EXPECT_EQ(level[3], 255);
  EXPECT_EQ(level[4], 0);
  // The sample is compared with opaque green, so the grey must not be darkened by the alpha. A
  // difference of 1 allows for rounding, as does the alpha check, where 0.5 * 255 = 127.5.
  EXPECT_NEAR(level[5], level[1], 1);  // half-transparent green: the same grey,
  EXPECT_NEAR(platform::testing::pixelOf(*out, 5, 0)[3], 128, 1);  // still half transparent
}

// No maintained library reads QuickDraw pictures, so there is no PICT
// reader: every input gives no image, whatever its bytes.
TEST(QNImageToolsTest, PictDataGivesNoImage) {
  EXPECT_EQ(QNImageTools::imageFromPICTData(nullptr), nullptr);
  const platform::Data png = *QNImageTools::representationUsingFileType(
      *solidImage({4, 4}, {1, 0, 0, 1}), platform::BitmapFileType::PNG);
  EXPECT_EQ(QNImageTools::imageFromPICTData(&png), nullptr);  // a readable PNG is no picture
  // The descriptor route ends the same way: the picture type alone does not make an image out of
  // the bytes.
  auto descriptor = platform::AppleEventDescriptor::descriptorWithDescriptorType(
      platform::kDescTypePicture, platform::Data(600, 0));
  EXPECT_EQ(QNAppleEventDescriptorTools::imageFromPICT(*descriptor), nullptr);
}

TEST(QNImageGradientRenderTest, GradientOnlyUnderTheShape) {
  // Columns 0 to 4 are opaque white and the rest stays transparent, which gives a shape with a
  // sharp edge to test against.
  auto rep = platform::BitmapImageRep::make(10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) rep->setColorAt(x, y, {1, 1, 1, 1});
  }
  auto image = Image::imageWithBitmap(rep);
  auto gradient =
      platform::Gradient::make(platform::Color::rgb(1, 0, 0), platform::Color::rgb(0, 0, 1));
  auto filled = QNImageGradientRender::imageFilledWithLinearGradient(*image, *gradient, 0);
  auto out = QNImageTools::getCGImageRef(*filled);
  // At angle 0 the gradient starts at the left edge, so column 0 is near pure red. The limit of
  // 200 leaves room for the first step towards blue.
  EXPECT_GT(platform::testing::pixelOf(*out, 0, 5)[0], 200);
  // Column 8 lies outside the shape and has to keep an alpha of 0.
  EXPECT_EQ(platform::testing::pixelOf(*out, 8, 5)[3], 0);
  // A centre of (-1, 0) lies in the middle of the left edge, so the sample in column 0, row 5 is
  // near the starting colour again.
  auto radial = QNImageGradientRender::imageFilledWithRadialGradient(*image, *gradient, {-1, 0});
  EXPECT_GT(platform::testing::pixelOf(*QNImageTools::getCGImageRef(*radial), 0, 5)[0], 200);
}

// A control-like view that answers the optional state queries.
class StatefulView : public platform::View {
 public:
  using View::View;
  // The respondsTo methods say that the matching query may be used; the answers come from plain
  // fields that a test sets directly.
  bool respondsToIsHighlighted() const override { return true; }
  bool isHighlighted() const override { return highlighted; }
  bool respondsToIsEnabled() const override { return true; }
  bool isEnabled() const override { return enabled; }
  bool acceptsFirstResponder() const override { return true; }
  bool highlighted = false;
  bool enabled = true;
};

TEST(QNViewToolsTest, ThemeUIStateFromTheViewAndItsWindow) {
  auto loose = std::make_shared<platform::View>(makeRect(0, 0, 10, 10));
  // A view without a window still gets a state and must not cause a failure.
  EXPECT_EQ(QNViewTools::themeUIState(*loose), 3u);
  EXPECT_FALSE(QNWindowStateTracking::isInKeyWindow(*loose));
  auto window = platform::Window::make(makeRect(0, 0, 100, 100));
  auto button = std::make_shared<StatefulView>(makeRect(0, 0, 10, 10));
  // Has to come before makeFirstResponder, because the view is made first responder of the window
  // that contains it.
  window->contentView()->addSubview(button);
  window->makeKeyWindow();
  button->highlighted = true;
  window->makeFirstResponder(button);
  EXPECT_EQ(QNViewTools::themeUIState(*button), 80u);
  button->highlighted = false;
  button->enabled = false;
  auto other = platform::Window::make(makeRect(0, 0, 10, 10));
  // Only one window is key at a time, so this takes the key state away from the first window.
  other->makeKeyWindow();
  window->makeFirstResponder(nullptr);
  // Highlight, enablement, key window and first responder have all been turned over since the
  // reading above. Accordingly 35 (32 + 2 + 1) shares no bit with 80 (64 + 16).
  EXPECT_EQ(QNViewTools::themeUIState(*button), 35u);
}

// A view that accepts first responder and may answer isFirstResponder itself.
class ResponderView : public platform::View {
 public:
  using View::View;
  // Without this the window would refuse the view as first responder and the assertion in the test
  // below would stop it.
  bool acceptsFirstResponder() const override { return true; }
  // Switches between the two sources of the answer: with false the window is asked, with true the
  // view's own word counts.
  bool respondsToIsFirstResponder() const override { return answers; }
  bool isFirstResponder() const override { return says; }
  bool answers = false;
  bool says = false;
};

TEST(QNViewToolsTest, FirstResponderBitFromTheViewsOwnAnswerElseFromItsWindow) {
  struct ResponderCase {
    const char* name;
    bool answers, says, windowFirstResponder;
    bool bit;
  };
  for (const ResponderCase& c : {
           // Not answering: the window's first responder decides.
           ResponderCase{"window's first responder", false, false, true, true},
           ResponderCase{"not the window's", false, false, false, false},
           // Answering: its own word wins over the window's.
           ResponderCase{"says so, window disagrees", true, true, false, true},
           ResponderCase{"says not, window disagrees", true, false, true, false},
       }) {
    SCOPED_TRACE(c.name);
    auto window = platform::Window::make(makeRect(0, 0, 100, 100));
    auto view = std::make_shared<ResponderView>(makeRect(0, 0, 10, 10));
    window->contentView()->addSubview(view);
    if (c.windowFirstResponder) {
      ASSERT_TRUE(window->makeFirstResponder(view));
    }
    // Set after the window has chosen its first responder, so the view's own answer plays no part
    // in that choice.
    view->answers = c.answers;
    view->says = c.says;
    // Masking out the one bit keeps the test independent of the other state bits, such as those
    // for the key window.
    EXPECT_EQ((QNViewTools::themeUIState(*view) & QNThemeUIStateFirstResponder) != 0, c.bit);
  }
}

// A view with a target and an action, as controls have.
class TargetActionView : public platform::View {
 public:
  // Registers the two setters under their message names so that they can be found at run time. The
  // function-local static makes this happen once, however many views are created. In the type
  // strings the last character is the argument: an object for setTarget, a selector for setAction.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<TargetActionView>("QNTestTargetActionView", platform::Class::root())
            .method("setTarget", "v@:@",
                    [](TargetActionView& v, const std::vector<platform::Value>& args) {
                      v.target = args.at(0).asObject();
                      return platform::Value();
                    })
            .method("setAction", "v@::",
                    [](TargetActionView& v, const std::vector<platform::Value>& args) {
                      v.action = args.at(0).asString();
                      return platform::Value();
                    })
            .commit();
    return cls;
  }
  // Registers the class before a message can be sent to an instance.
  TargetActionView() { runtimeClass(); }
  // Held weakly, so the view does not keep its target alive.
  std::weak_ptr<platform::Object> target;
  std::string action;
};

TEST(QNViewToolsTest, ActionBlockBecomesTheTarget) {
  auto view = std::make_shared<TargetActionView>();
  int calls = 0;
  QNViewTools::setActionTargetBlock(*view, [&calls](QNBlockAction&, const auto&) { ++calls; });
  // The view's pointer is weak, so a successful lock shows that the helper has something else keep
  // the block's target alive after it returns.
  auto target = view->target.lock();
  ASSERT_NE(target, nullptr);
  // Sends the stored action to the stored target with the view as argument, as a control does when
  // it is used.
  platform::sendMessage(*target, view->action, {platform::Value(view)});
  EXPECT_EQ(calls, 1);
  // A view without the two setters is left alone: the call neither fails nor runs the block.
  auto plain = std::make_shared<platform::View>();
  QNViewTools::setActionTargetBlock(*plain, [&calls](QNBlockAction&, const auto&) { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(QNViewToolsTest, CentringAndEnumerating) {
  auto container = std::make_shared<platform::View>(makeRect(0, 0, 101, 50));
  auto view = std::make_shared<platform::View>(makeRect(3, 7, 30, 10));
  container->addSubview(view);
  // (101 - 30) / 2 = 35.5 is rounded down to 35 so that the view stays on whole points; y stays at
  // 7 because vertical centring is off.
  QNViewTools::centerViewInSuperview(*view, nullptr, true, false);
  EXPECT_EQ(view->frame(), makeRect(35, 7, 30, 10));
  // Left to their defaults, both directions are centred: (50 - 10) / 2 = 20.
  QNViewTools::centerViewInSuperview(*view, nullptr);
  EXPECT_EQ(view->frame().origin.y, 20);
  auto loose = std::make_shared<platform::View>(makeRect(1, 1, 5, 5));
  // With neither a superview nor a given container there is nothing to centre in, and the frame
  // stays as it is.
  QNViewTools::centerViewInSuperview(*loose, nullptr);
  EXPECT_EQ(loose->frame(), makeRect(1, 1, 5, 5));

  auto root = std::make_shared<platform::View>();
  auto plainParent = std::make_shared<platform::View>();
  auto grandchild = std::make_shared<StatefulView>();
  auto sibling = std::make_shared<StatefulView>();
  root->addSubview(plainParent);
  plainParent->addSubview(grandchild);
  root->addSubview(sibling);
  std::vector<platform::View*> visited;
  // The search goes down through plainParent although that view is not of the wanted class, and
  // finishes a branch before the next one. Hence grandchild comes before sibling.
  QNViewTools::enumerateSubviewsOfClass<StatefulView>(
      *root, true, [&visited](StatefulView& v) { visited.push_back(&v); });
  EXPECT_EQ(visited, (std::vector<platform::View*>{grandchild.get(), sibling.get()}));
  visited.clear();
  // Without recursion only direct subviews are looked at, so grandchild is missed.
  QNViewTools::enumerateSubviewsOfClass<StatefulView>(
      *root, false, [&visited](StatefulView& v) { visited.push_back(&v); });
  EXPECT_EQ(visited, std::vector<platform::View*>{sibling.get()});
}

TEST(QNViewToolsTest, ScreenPointsInViewCoordinates) {
  auto window = platform::Window::make(makeRect(100, 200, 300, 300));
  auto view = std::make_shared<platform::View>(makeRect(10, 20, 50, 50));
  window->contentView()->addSubview(view);
  // The window origin and the frame origin are both taken off: 115 - 100 - 10 = 5 and 225 - 200 -
  // 20 = 5.
  EXPECT_EQ(QNViewTools::convertPointFromScreenCoordinates(*view, {115, 225}),
            (platform::Point{5, 5}));
  // The pointer at global (120, 660) is screen (120, 240) on the 900-high main display.
  platform::Displays::setPointerLocation({120, 660});
  // The view's origin is at (110, 220) on the screen, so 120 - 110 = 10 and 240 - 220 = 20.
  EXPECT_EQ(QNViewTools::currentMousePositionRelativeToView(*view), (platform::Point{10, 20}));
  auto loose = std::make_shared<platform::View>(makeRect(4, 4, 5, 5));
  // Without a window the given point has no influence: the result is (0, 0) less the frame origin,
  // not 50 - 4 = 46.
  EXPECT_EQ(QNViewTools::convertPointFromScreenCoordinates(*loose, {50, 50}),
            (platform::Point{-4, -4}));
}

TEST(QNWindowStateTrackingTest, RedrawsOnItsOwnWindowsKeyChangesOnly) {
  auto window = platform::Window::make(makeRect(0, 0, 100, 100));
  auto other = platform::Window::make(makeRect(0, 0, 100, 100));
  auto view = std::make_shared<platform::View>(makeRect(0, 0, 10, 10));
  window->contentView()->addSubview(view);
  // Switched on twice on purpose: the single switch-off further down has to end the tracking
  // completely.
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*view, true);
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*view, true);
  // Clears whatever the view was marked with so far, so that a later true comes from a change of
  // the key window.
  view->setNeedsDisplay(false);
  other->makeKeyWindow();
  // Drained before the check, since otherwise a wrong redraw request could still be waiting
  // unseen.
  platform::testing::drainMainQueue();
  EXPECT_FALSE(view->needsDisplay());
  window->makeKeyWindow();             // other resigns, window becomes key
  EXPECT_FALSE(view->needsDisplay());  // deferred to the main queue
  platform::testing::drainMainQueue();
  EXPECT_TRUE(view->needsDisplay());
  EXPECT_TRUE(QNWindowStateTracking::isInKeyWindow(*view));
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*view, false);
  view->setNeedsDisplay(false);
  // The tracked window loses its key state here, which would mark the view if any registration
  // were left.
  other->makeKeyWindow();
  platform::testing::drainMainQueue();
  EXPECT_FALSE(view->needsDisplay());
}

}  // namespace
