// Block views, block buttons and the pop-up button view: callbacks, the
// state a block button draws with, hover tracking through synthetic mouse
// moves, and the pop-up's layout.
#include <gtest/gtest.h>

#include "QNKit/controls/QNBlockButtonView.h"
#include "QNKit/controls/QNBlockView.h"
#include "QNKit/controls/QNPopUpButtonView.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;
using platform::testing::DrawingCanvas;

// Calls the view's methods directly, with no window and no display pass, so each flag and redraw
// request can be tied to a single call. One view serves the whole test: the default answers are
// read before the setters at the end change them.
TEST(QNBlockViewTest, DrawsOnlyThroughItsCallbackAndAnswersItsFlags) {
  auto view = std::make_shared<QNBlockView>(makeRect(0, 0, 40, 20));
  EXPECT_FALSE(view->acceptsFirstResponder());
  EXPECT_FALSE(view->isOpaque());
  EXPECT_FALSE(view->mouseDownCanMoveWindow());
  {
    // The canvas is not handed to drawRect, so drawing reaches it as the current target. An empty
    // record means that a view without a callback paints nothing, not even a background.
    DrawingCanvas canvas({40, 20});
    view->drawRect(view->bounds());
    EXPECT_TRUE(canvas.ops().empty());
  }
  Rect seen;
  // Cleared first, so that the true below comes from setting the callback and is not left over
  // from creating the view.
  view->setNeedsDisplay(false);
  view->setDrawRectBlock([&](QNBlockView&, const Rect& dirty) { seen = dirty; });
  EXPECT_TRUE(view->needsDisplay());
  // Four different numbers that are not the bounds show that the callback gets the dirty rect
  // unchanged, with no fields swapped.
  view->drawRect(makeRect(1, 2, 3, 4));
  EXPECT_EQ(seen, makeRect(1, 2, 3, 4));

  // The same data again still redraws.
  const auto data = platform::Value::dictionary({{platform::Value("k"), platform::Value(1)}});
  view->setBlockUserData(data);
  // Cleared between the two calls, so only the second one, with equal data, can have raised the
  // flag.
  view->setNeedsDisplay(false);
  view->setBlockUserData(data);
  EXPECT_TRUE(view->needsDisplay());

  view->setViewIsFlipped(true);
  view->setViewIsOpaque(true);
  view->setBlockViewAcceptsFirstResponder(true);
  view->setMouseDownCanMoveWindowValue(true);
  EXPECT_TRUE(view->isFlipped());
  EXPECT_TRUE(view->isOpaque());
  EXPECT_TRUE(view->acceptsFirstResponder());
  EXPECT_TRUE(view->mouseDownCanMoveWindow());
}

// The flag is read when the layer is made. Setting it later does not reach a layer that already
// exists, so callers must set it before setWantsLayer.
TEST(QNBlockViewTest, TheLayerClipsOnlyWhenTheFlagWasSetBeforeItWasMade) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    auto view = std::make_shared<QNBlockView>(makeRect(0, 0, 40, 20));
    if (before) view->setBlockViewLayerMasksToBounds(true);
    view->setWantsLayer(true);
    ASSERT_TRUE(view->layer());
    // Runs in both passes. With before true it repeats a value already set; with before false it
    // is the first and only setting and comes too late, so the layer still answers false.
    view->setBlockViewLayerMasksToBounds(true);
    EXPECT_EQ(view->layer()->masksToBounds(), before);
  }
}

// Puts an 80 x 30 button at (50, 50) in a key window of 300 x 200. Window points such as (5, 5)
// and (290, 190) therefore miss it, while (10, 10) given relative to the button hits it. The
// window is made key before a test draws, so drawing starts without the inactive state.
class QNBlockButtonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    button = std::make_shared<QNBlockButtonView>(makeRect(50, 50, 80, 30));
    window->contentView()->addSubview(button);
  }
  std::size_t ownAreas() const {
    std::size_t n = 0;
    for (const auto& area : button->trackingAreas()) {
      // contains gives a bool that adds 0 or 1, so only areas carrying the button's key are
      // counted.
      n += area->userInfo().contains(platform::Value(kQNBlockButtonViewTrackingAreaKey));
    }
    return n;
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNBlockButtonView> button;
};

// The state passed to the callback is put together at each draw from the hover flag, the highlight
// and the key status of the window. The test changes these between three draws and compares the
// collected states at the end.
TEST_F(QNBlockButtonFixture, TheCallbackGetsPressedAndHoveredOnTopOfTheViewsState) {
  std::vector<QNThemeUIState> states;
  button->setDrawRectBlock(
      [&](QNBlockButtonView&, const Rect&, QNThemeUIState state) { states.push_back(state); });
  DrawingCanvas canvas({80, 30});
  button->drawRect(button->bounds());
  button->setIsHovered(true);
  button->highlight(true);
  button->drawRect(button->bounds());
  // Making another window key takes that status from the fixture's window. The inactive bit then
  // joins the pressed and hovered bits and does not replace them.
  platform::Window::make(makeRect(0, 0, 10, 10))->makeKeyWindow();
  button->drawRect(button->bounds());
  EXPECT_EQ(states, (std::vector<QNThemeUIState>{
                        QNThemeUIStateNormal, QNThemeUIStatePressed | QNThemeUIStateHovered,
                        QNThemeUIStatePressed | QNThemeUIStateHovered | QNThemeUIStateInactive}));
}

// The hover callback runs on every change of the flag, whatever states are supported; only the
// redraw depends on the supported set. The second value is the first one with just the hover bit
// taken out.
TEST_F(QNBlockButtonFixture, HoverCallsTheCallbackAndRedrawsOnlyWhenHoverIsSupported) {
  for (QNThemeUIState supported : {127u, 127u & ~QNThemeUIStateHovered}) {
    SCOPED_TRACE(supported);
    int calls = 0;
    button->setHoverAction([&](QNBlockButtonView&) { ++calls; });
    button->setSupportedUIStates(supported);
    // Cleared after the callback and the supported states are set, so a redraw asked for by those
    // setters cannot be mistaken for one caused by hovering.
    button->setNeedsDisplay(false);
    button->setIsHovered(true);
    button->setIsHovered(true);  // no change, no call
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(button->needsDisplay(), (supported & QNThemeUIStateHovered) != 0);
    // Leaving is a change as well and makes the second call. It also returns the flag to false,
    // without which the next pass would begin hovered and its first setIsHovered(true) would count
    // as no change.
    button->setIsHovered(false);
    EXPECT_EQ(calls, 2);
  }
}

TEST_F(QNBlockButtonFixture, TrackingKeepsOneAreaAndFollowsTheMouse) {
  std::vector<bool> seen;
  button->setHoverAction([&](QNBlockButtonView& v) { seen.push_back(v.isHovered()); });
  // The window brings the areas up to date before the first event.
  driver->moveMouse(nullptr, {5, 5});
  driver->moveMouse(button.get(), {10, 10});
  driver->moveMouse(nullptr, {290, 190});
  // The moves wait in the queue until here. The first one, outside the button, adds nothing to
  // seen because the flag was already false; the next two enter and leave.
  driver->dispatch();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // Each update has to replace the button's earlier area; if it only added one, the count would
  // grow with every pass.
  for (int i = 0; i < 3; ++i) button->updateTrackingAreas();
  EXPECT_EQ(ownAreas(), 1u);

  // An update that finds the mouse inside sets the flag without an event.
  driver->moveMouse(button.get(), {10, 10});
  // The mask matches every event type, so the pointer stays inside the button but no entered event
  // is delivered. Only the update below can then set the flag.
  platform::Application::sharedApplication()->discardEventsMatchingMask(~0ull);
  button->updateTrackingAreas();
  EXPECT_TRUE(button->isHovered());
  EXPECT_EQ(button->trackingAreas().back()->options(), 0x583u);
}

TEST_F(QNBlockButtonFixture, EnteringCountsOnlyTheButtonsOwnArea) {
  button->addTrackingArea(std::make_shared<platform::TrackingArea>(
      button->bounds(), platform::kTrackingMouseEnteredAndExited | platform::kTrackingActiveAlways,
      button, platform::Value()));
  button->setIsHovered(false);
  // Built by hand with an empty value as its last argument, so nothing in it carries the button's
  // key. mouseEntered ignores such an event, though the button does have an area without the key.
  const auto foreign =
      platform::UIEvent::enterExitEventWithType(platform::kUIEventTypeMouseEntered, {}, 0, 0,
                                                window->windowNumber(), nullptr, platform::Value());
  ASSERT_TRUE(foreign);
  button->mouseEntered(*foreign);
  EXPECT_FALSE(button->isHovered());
  // Set by hand because the entered event left it false; otherwise the false after the exit would
  // prove nothing.
  button->setIsHovered(true);
  button->mouseExited(*foreign);  // any area's exit counts
  EXPECT_FALSE(button->isHovered());
}

TEST_F(QNBlockButtonFixture, KeyChangesOfItsWindowRedrawIt) {
  button->setNeedsDisplay(false);
  platform::Window::make(makeRect(0, 0, 10, 10))->makeKeyWindow();
  // Runs what the key change left on the main queue before the flag is read.
  platform::testing::drainMainQueue();
  EXPECT_TRUE(button->needsDisplay());
}

// The width is built from parts that are present: 20 + 4 for an image, the title's width + 8 for a
// title, and 8 for the chevron. An empty title drops its gap too, so an image alone gives 20 + 4 +
// 8 = 32. The title is measured with the view's own attributes, so the test holds for whatever
// font is in use.
TEST(QNPopUpButtonViewTest, LayoutPlacesImageTitleAndChevron) {
  const platform::Value attributes = QNPopUpButtonView().textAttributes();
  const double titleWidth = platform::StringDrawing::sizeWithAttributes("Choose", attributes).width;
  struct LayoutCase {
    const char* name;
    bool image;
    const char* title;
    double width;  // and the chevron starts 8 before it
  };
  for (const LayoutCase& c : {
           LayoutCase{"nothing", false, "", 8},
           LayoutCase{"image only", true, "", 20 + 4 + 8},
           LayoutCase{"title only", false, "Choose", titleWidth + 8 + 8},
           LayoutCase{"image and title", true, "Choose", 20 + 4 + titleWidth + 8 + 8},
       }) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<QNPopUpButtonView>(makeRect(5, 6, 200, 20));
    if (c.image) view->setImage(std::make_shared<platform::Image>(platform::Size{16, 16}));
    view->setTitle(c.title);
    EXPECT_EQ(view->computeSize(), (platform::Size{c.width, 20}));
    DrawingCanvas canvas({200, 20});
    view->drawRect(view->bounds());
    const auto strokes = canvas.opsOfKind(DrawingOpKind::Stroke);
    ASSERT_EQ(strokes.size(), 1u);
    // With an image alone the chevron starts at 32 - 8 = 24. Its height of 4 is centred in 20,
    // giving y = 8. The view is still 200 wide here, so the chevron follows the content and not
    // the right edge.
    EXPECT_EQ(strokes[0].rect, makeRect(c.width - 8, 8, 8, 4));
    // Only the size changes; the origin (5, 6) must survive.
    view->sizeToFit();
    EXPECT_EQ(view->frame(), makeRect(5, 6, c.width, 20));
  }
}

}  // namespace
