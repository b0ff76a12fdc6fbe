/*
 * Checks how Displays describes the desktop, converts between its two coordinate systems, and
 * keeps the pointer on a display. Global coordinates grow downward from the main display's top
 * left corner, and screen coordinates grow upward from its bottom left. The layout, pointer and
 * buttons are shared static state, so a test sets the layout before it asks about points.
 */
#include "platform/host/Displays.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A 1440x900 main display and a 1920x1080 display to its right, its top
// 100 points above the main display's top.
class TwoDisplaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Displays::setDisplays(
        {Display{1, {{0, 0}, {1440, 900}}, 2}, Display{2, {{1440, -100}, {1920, 1080}}, 1}});
  }
};

TEST(DisplaysTest, DefaultDesktop) {
  const Display main = Displays::mainDisplay();
  EXPECT_EQ(main.frame, (Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(main.backingScaleFactor, 2);
  EXPECT_EQ(Displays::displays().size(), 1u);
  EXPECT_EQ(Displays::pointerLocation(), (Point{720, 450}));
  EXPECT_EQ(Displays::pressedMouseButtons(), 0u);
}

TEST_F(TwoDisplaysTest, ConvertsBetweenGlobalAndScreenCoordinates) {
  // The flip uses the main display's height: 900 - (-100 + 1080) = -80 for the frame's bottom
  // edge. For a point, y = -50 becomes 900 + 50 = 950.
  EXPECT_EQ(Displays::screenFrame(Displays::displays()[1]), (Rect{{1440, -80}, {1920, 1080}}));
  EXPECT_EQ(Displays::screenFrame(Displays::mainDisplay()), (Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(Displays::screenPointFromGlobal({2000, -50}), (Point{2000, 950}));
  EXPECT_EQ(Displays::globalPointFromScreen(Displays::screenPointFromGlobal({12, 34})),
            (Point{12, 34}));
}

TEST_F(TwoDisplaysTest, FindsTheDisplayUnderAPoint) {
  // Frames include their left and top edges but not their right and bottom ones. So x = 1440
  // belongs to the second display, and 3360 = 1440 + 1920 belongs to none.
  struct Case {
    Point point;
    std::optional<std::uint32_t> display;
  } cases[] = {
      {{0, 0}, 1u},
      {{1439, 899}, 1u},
      {{1440, 0}, 2u},
      {{1440, -100}, 2u},
      {{100, -1}, std::nullopt},
      {{3360, 0}, std::nullopt},
      {{1000, 900}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = Displays::displayContainingPoint(c.point);
    EXPECT_EQ(found ? std::optional(found->displayID) : std::nullopt, c.display)
        << c.point.x << "," << c.point.y;
  }
}

TEST_F(TwoDisplaysTest, PointerStaysOnTheDisplays) {
  // A point off the displays moves to the nearest one inside, at most one less than the far edge:
  // 1440 + 1920 - 1 = 3359 and -100 + 1080 - 1 = 979.
  struct Case {
    Point requested, expected;
  } cases[] = {
      {{100, 100}, {100, 100}},     // on the main display
      {{-50, 400}, {0, 400}},       // off the left edge
      {{700, -30}, {700, 0}},       // above the main display, beside nothing
      {{1500, -30}, {1500, -30}},   // the second display reaches higher
      {{5000, 2000}, {3359, 979}},  // beyond the far corner
      {{1000, 950}, {1000, 899}},   // below the main display
  };
  for (const Case& c : cases) {
    Displays::setPointerLocation(c.requested);
    EXPECT_EQ(Displays::pointerLocation(), c.expected) << c.requested.x << "," << c.requested.y;
  }
}

TEST_F(TwoDisplaysTest, RemovingADisplayPullsThePointerBack) {
  Displays::setPointerLocation({3000, 500});
  Displays::setDisplays({Display{1, {{0, 0}, {1440, 900}}, 2}});
  // Shrinking the layout moves the pointer at once, without a new setPointerLocation call.
  EXPECT_EQ(Displays::pointerLocation(), (Point{1439, 500}));
  Displays::setDisplays({});
  // An empty list still leaves one display, so mainDisplay() has something to answer.
  EXPECT_EQ(Displays::displays().size(), 1u);
}

TEST(DisplaysTest, ButtonsAndSettingsResetWithTheHost) {
  Displays::setMouseButtonPressed(0, true);
  Displays::setMouseButtonPressed(2, true);
  Displays::setMouseButtonPressed(0, false);
  Displays::setMouseButtonPressed(40, true);
  // Button n is bit n. Button 0 was released again and 40 is ignored, leaving bit 2.
  EXPECT_EQ(Displays::pressedMouseButtons(), 0b100u);
  Displays::setDoubleClickInterval(0.2);
  Displays::setKeyRepeatDelay(0.25);
  Displays::setDisplays({Display{7, {{0, 0}, {800, 600}}, 1}});
  Displays::resetForTesting();
  EXPECT_EQ(Displays::pressedMouseButtons(), 0u);
  EXPECT_EQ(Displays::doubleClickInterval(), 0.5);
  EXPECT_EQ(Displays::keyRepeatDelay(), 0.5);
  EXPECT_EQ(Displays::mainDisplay().displayID, 1u);
}

}  // namespace
}  // namespace platform
