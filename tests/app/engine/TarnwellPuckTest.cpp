// The Gesture Puck: the view's geometry and hit test, and the engine showing
// it for the bound button, choosing a segment by the drag, the immobile
// mode after a quick click, all on the simulated desktop's virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "app/engine/TarnwellPuckView.h"
#include "platform/host/Displays.h"
#include "platform/host/Spaces.h"
#include "platform/host/UserSession.h"
#include "platform/host/WindowList.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Panel.h"
#include "platform/ui/ShapeLayer.h"

namespace tarnwell::testing {
namespace {

using platform::Event;
using platform::Point;
using platform::testing::runMainFor;

// Builds a view whose four segments tile the full circle. A range is a start angle and a length in
// degrees, counted counter-clockwise from the right, so {315, 90} runs through 0 up to 45 and
// "top" takes over there. The size is calculated after the segments are set, because the labels
// count towards it.
std::shared_ptr<TarnwellPuckView> puckWithEngineSegments() {
  auto view = TarnwellPuckView::make({});
  view->setSegments(
      {TarnwellPuckViewSegment::segmentWithIdentifier("left", "Left", {}, {135, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("right", "Right", {}, {315, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("top", "Top", {}, {45, 90}),
       TarnwellPuckViewSegment::segmentWithIdentifier("bottom", "Bottom", {}, {225, 90})});
  view->calculatePuckSize();
  return view;
}

TEST(TarnwellPuckViewTest, SegmentForDeltaHoldsTheStartAndNotTheEnd) {
  const auto view = puckWithEngineSegments();
  // Directions on the sector borders belong to the sector they start.
  const struct {
    // Here y grows upwards, so {0, 35} points to the top; mouse events use the opposite sign.
    Point delta;
    const char* segment;
  } cases[] = {{{35, 0}, "right"},     {{35, 34.9}, "right"}, {{35, 35}, "top"},
               {{0, 35}, "top"},       {{-35, 35}, "left"},   {{-35, 0}, "left"},
               {{-35, -35}, "bottom"}, {{0, -35}, "bottom"},  {{35, -35}, "right"},
               {{35, -0.01}, "right"}};
  // The pairs sit on both sides of a border: {35, 34.9} lies just under 45 degrees and is still
  // "right", while {35, 35} is exactly 45 and already "top". {35, -0.01} lies just under 360 and
  // checks the part of "right" before the wrap through 0.
  for (const auto& c : cases) {
    // Starts at a value no distance can have, so a position that was never written fails the check
    // below.
    double position = -1;
    const auto segment = view->segmentForDelta(c.delta, &position);
    ASSERT_TRUE(segment) << c.delta.x << "," << c.delta.y;
    EXPECT_EQ(segment->identifier(), c.segment) << c.delta.x << "," << c.delta.y;
    // The position is the length of the delta as a fraction of the 70-point radius: {35, 0} gives
    // 0.5 and {35, 35} about 0.707.
    EXPECT_NEAR(position, std::hypot(c.delta.x, c.delta.y) / 70, 1e-9)
        << "over the radius of the 140-point puck";
  }
  // With no segments there is nothing to hit, whatever the direction, and on this path the
  // position pointer may be null.
  view->setSegments({});
  EXPECT_FALSE(view->segmentForDelta({10, 0}, nullptr));
}

TEST(TarnwellPuckViewTest, SizeAndLabelsAroundThePuck) {
  auto bare = TarnwellPuckView::make({});
  // Without labels the view is the 140-point puck with 10 points to spare on each side, and its
  // centre is half of that size.
  EXPECT_EQ(bare->calculatePuckSize(), (platform::Size{160, 160}));
  EXPECT_EQ(bare->puckCenterPoint(), (Point{80, 80}));

  const auto view = puckWithEngineSegments();
  const platform::Size size = view->calculatePuckSize();
  const Point c = view->puckCenterPoint();
  EXPECT_GT(size.width, 180) << "labels lie beyond the 90-point label ring";
  // Label rectangles are relative to the puck's centre with y upwards, so the left and bottom
  // labels have negative origins and it is their far edge that meets the ring at -90.
  for (const auto& segment : view->segments()) {
    const platform::Rect r = segment->relativeLabelRect();
    EXPECT_EQ(r.size, segment->labelSize());
    const double midX = r.origin.x + r.size.width / 2;
    const double midY = r.origin.y + r.size.height / 2;
    const std::string& id = segment->identifier();
    if (id == "right") {
      EXPECT_EQ(r.origin.x, 90) << "touches the ring with its near edge";
      EXPECT_NEAR(midY, 0, 1);
    } else if (id == "left") {
      EXPECT_NEAR(r.origin.x + r.size.width, -90, 1);
      EXPECT_NEAR(midY, 0, 1);
    } else if (id == "top") {
      EXPECT_NEAR(midX, 0, 1);
      EXPECT_NEAR(r.origin.y, 90, 1);
    } else {
      EXPECT_NEAR(midX, 0, 1);
      EXPECT_NEAR(r.origin.y + r.size.height, -90, 1);
    }
    // Inside the view once moved by the centre.
    EXPECT_GE(r.origin.x + c.x, 0);
    // The width has to hold the widest side: the right label begins 90 points right of the centre,
    // so centre, 90 and label width together must fit.
    EXPECT_LE(r.origin.x + r.size.width + c.x, size.width);
  }
}

TEST(TarnwellPuckViewTest, SelectionRingFollowsTheRangeAndTheDistance) {
  const auto view = puckWithEngineSegments();
  // A distance of 2.5 radii must not push the opacity past 1.
  view->drawSelectionRingForRange({315, 90}, 2.5, false, nullptr);
  EXPECT_DOUBLE_EQ(view->selectionRingLayer()->opacity(), 1) << "clamped";
  EXPECT_EQ(view->drawnAngleRange(), (TarnwellPuckAngleRange{315, 90}));
  ASSERT_TRUE(view->selectionRingLayer()->path());
  EXPECT_FALSE(view->selectionRingLayer()->animationForKey("ringRotateAnimation"))
      << "the first arc is set without turning";
  // Moving from the arc at 315 to the one at 45 does turn the ring, now that there is an earlier
  // arc to turn from. An opacity of 0.25 is within range and passes unchanged.
  view->drawSelectionRingForRange({45, 90}, 0.25, false, nullptr);
  EXPECT_DOUBLE_EQ(view->selectionRingLayer()->opacity(), 0.25);
  EXPECT_TRUE(view->selectionRingLayer()->animationForKey("ringRotateAnimation"));
}

// Builds an event for button 2, the middle one when counting from 0. Location and deltas are set
// independently, so a test can report movement while the point stays where it is.
Event puckButton(platform::EventType type, Point at, std::int64_t dx = 0, std::int64_t dy = 0) {
  Event event(type, at);
  event.setIntegerValueField(platform::kMouseEventButtonNumber, 2);
  event.setIntegerValueField(platform::kMouseEventDeltaX, dx);
  event.setIntegerValueField(platform::kMouseEventDeltaY, dy);
  return event;
}

class TarnwellPuckTest : public EngineTest {
 protected:
  // Binds three directions and leaves the bottom at 0, the code for doing nothing. Activation
  // comes last, so the tests start with the actions already stored.
  void SetUp() override {
    EngineTest::SetUp();
    makeEngine();
    engine->setPuckActionLeft(kTarnwellActionPreviousSpace);
    engine->setPuckActionRight(kTarnwellActionNextSpace);
    engine->setPuckActionTop(kTarnwellActionMissionControl);
    engine->setPuckActionBottom(0);
    engine->setActive(true);
  }
};

// The bottom has action 0 and gets no segment. The remaining ones keep their own quarter, so the
// gap is not shared out: left still starts at 135 and spans 90.
TEST_F(TarnwellPuckTest, SegmentsLeaveOutDoNothing) {
  const auto segments = engine->currentPuckSegments();
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0]->identifier(), "left");
  EXPECT_EQ(segments[0]->angleRange(), (TarnwellPuckAngleRange{135, 90}));
  EXPECT_EQ(segments[1]->identifier(), "right");
  EXPECT_EQ(segments[1]->text(), "Next Space");
  EXPECT_EQ(segments[2]->identifier(), "top");
}

TEST_F(TarnwellPuckTest, ADragThroughASegmentActsOnceAndCloses) {
  inject(puckButton(platform::kEventOtherMouseDown, {300, 300}));
  ASSERT_TRUE(engine->puckPanel());
  // Keeps its own reference, because the engine lets go of the panel as soon as the action is
  // queued, while the last check needs it after the shrink.
  const auto panel = engine->puckPanel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->level(), 0x7FFFFFEE);
  // The puck's centre lies under the pointer (screen coordinates flip y).
  const Point center = engine->puckView()->puckCenterPoint();
  // The main display is 900 points high, so the pointer at y 300 from the top is at 600 from the
  // bottom; taking off the centre gives the panel's lower left corner.
  EXPECT_EQ(panel->frame().origin, (Point{300 - center.x, 900 - 300 - center.y}));
  // Its own entry in the window server, on screen where it is.
  const auto entry = platform::WindowList::windowInfo(panel->windowNumber());
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->onScreen);
  // The window list counts y downwards from the top, so the top edge is the pointer's y less the
  // part of the panel above the centre, which is its height minus center.y.
  EXPECT_EQ(entry->bounds.origin,
            (Point{300 - center.x, 300 - (panel->frame().size.height - center.y)}));
  EXPECT_EQ(entry->bounds.size, panel->frame().size);
  // Seven steps of 10 points add up to 70, the puck's radius, which is the distance at which a
  // segment is chosen.
  for (int step = 1; step <= 7; ++step)
    inject(puckButton(platform::kEventOtherMouseDragged, {300.0 + 10 * step, 300}, 10, 0));
  EXPECT_EQ(actionCount("puck.right", "nextSpace"), 1);
  EXPECT_FALSE(engine->puckPanel()) << "closes once the action is queued";
  // Moving on and back during the same press does nothing more.
  for (int step = 1; step <= 14; ++step)
    inject(puckButton(platform::kEventOtherMouseDragged, {300, 300}, -10, 0));
  // The fourteen steps back undo the 70 points to the right and add 70 to the left, enough to
  // reach the left segment had the press not been used up already.
  inject(puckButton(platform::kEventOtherMouseUp, {230, 300}));
  runMainFor(0.5);
  EXPECT_EQ(actionCount("puck.right", "nextSpace"), 1);
  EXPECT_EQ(actionCount("puck.left", "previousSpace"), 0);
  EXPECT_FALSE(panel->isVisible()) << "closed when the shrink ended";
}

TEST_F(TarnwellPuckTest, AQuickClickKeepsThePuckOpenUntilASegmentIsReached) {
  inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
  // A release after 0.1 seconds counts as a quick click; after 0.6 seconds, as in
  // HeldWithoutMovementClosesWithoutAction, it does not.
  runMainFor(0.1);
  inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
  ASSERT_TRUE(engine->puckImmobileMode());
  const auto panel = engine->puckPanel();
  ASSERT_TRUE(panel);
  // Remembered so that the pointer's 70-point move can be shown to leave the panel in place.
  const Point origin = panel->frame().origin;
  // Pointer movement upwards (y down in global coordinates) by one radius.
  for (int step = 1; step <= 7; ++step) inject(mouseMovedEvent({400, 400.0 - 10 * step}, 0, -10));
  EXPECT_EQ(panel->frame().origin, origin) << "immobile";
  // The event deltas were -10 in y, yet the top segment is hit, so the engine turns the sign round
  // before it asks the view for a segment.
  EXPECT_EQ(actionCount("puck.top", "missionControl"), 1);
  EXPECT_FALSE(engine->puckImmobileMode());
  EXPECT_TRUE(panel->isVisible()) << "the selection blinks first";
  // Long enough for both the blink and the closing that follows it.
  runMainFor(1.5);
  EXPECT_FALSE(engine->puckPanel());
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(TarnwellPuckTest, PressingAgainInImmobileModeOnlyCloses) {
  inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
  // Down and up with no time between them also count as a quick click.
  inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
  ASSERT_TRUE(engine->puckImmobileMode());
  inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
  EXPECT_FALSE(engine->puckImmobileMode());
  EXPECT_FALSE(engine->puckPanel());
  // The press that closes the puck is not taken as the start of a new one, so no button counts as
  // held afterwards.
  EXPECT_FALSE(engine->mouseButtonPressed());
}

TEST_F(TarnwellPuckTest, AClosedPuckLetsGoOfItsPanelAndView) {
  // Each way the puck closes: held still, dragged through a segment, reached
  // after a quick click (the selection blinks first), and pressed again.
  const std::vector<std::function<void()>> closings = {
      [&] {
        // Past the time of a quick click, so the release closes the puck instead of leaving it
        // immobile.
        runMainFor(0.6);
        inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
      },
      [&] {
        // The segment is reached while the button is still down; the release comes after the puck
        // has begun to close.
        for (int step = 1; step <= 7; ++step)
          inject(puckButton(platform::kEventOtherMouseDragged, {400.0 + 10 * step, 400}, 10, 0));
        inject(puckButton(platform::kEventOtherMouseUp, {470, 400}));
      },
      [&] {
        // The release makes the puck immobile, and plain movement, not dragging, then reaches the
        // top segment.
        inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
        for (int step = 1; step <= 7; ++step)
          inject(mouseMovedEvent({400, 400.0 - 10 * step}, 0, -10));
      },
      [&] {
        // The first release makes the puck immobile and the next press closes it; the last release
        // ends that press so that the next round begins with no button down.
        inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
        inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
        inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
      },
  };
  // One engine goes through every way of closing, so each round after the first also shows that
  // the puck opens again after the one before.
  for (std::size_t i = 0; i < closings.size(); ++i) {
    SCOPED_TRACE(i);
    inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
    // Weak references, since a shared one held here would itself keep the panel and the view alive
    // and the checks below would fail.
    std::weak_ptr<platform::Panel> panel = engine->puckPanel();
    std::weak_ptr<TarnwellPuckView> view = engine->puckView();
    ASSERT_FALSE(panel.expired());
    closings[i]();
    // Blink and shrink still need the panel, so its release can be checked only once they have run
    // out.
    runMainFor(1.5);
    EXPECT_FALSE(engine->puckPanel());
    EXPECT_TRUE(panel.expired()) << "nothing keeps the closed panel";
    EXPECT_TRUE(view.expired());
  }
}

TEST_F(TarnwellPuckTest, HeldWithoutMovementClosesWithoutAction) {
  inject(puckButton(platform::kEventOtherMouseDown, {400, 400}));
  runMainFor(0.6);
  inject(puckButton(platform::kEventOtherMouseUp, {400, 400}));
  EXPECT_FALSE(engine->puckImmobileMode());
  EXPECT_FALSE(engine->puckPanel());
}

TEST_F(TarnwellPuckTest, ADirectionWithoutSegmentClosesWithoutAction) {
  inject(puckButton(platform::kEventOtherMouseDown, {400, 300}));
  // Global y grows downwards, so this drag points at the bottom quarter, which has no segment.
  // Reaching the radius there still ends the puck.
  for (int step = 1; step <= 7; ++step)
    inject(puckButton(platform::kEventOtherMouseDragged, {400, 300.0 + 10 * step}, 0, 10));
  EXPECT_FALSE(engine->puckPanel());
  EXPECT_TRUE(platform::Spaces::recordedSwitchesForTesting().empty());
}

TEST_F(TarnwellPuckTest, TheLockedScreenShowsNoPuckAndNothingFires) {
  // The engine was activated in SetUp with the screen unlocked, so the lock has to be noticed when
  // the button goes down.
  platform::UserSession::setScreenLocked(true);
  inject(puckButton(platform::kEventOtherMouseDown, {300, 300}));
  EXPECT_FALSE(engine->puckPanel());
  // Eight steps make 80 points, more than the radius, so a puck that was tracked without being
  // shown would have fired here.
  for (int step = 1; step <= 8; ++step)
    inject(puckButton(platform::kEventOtherMouseDragged, {300.0 + 10 * step, 300}, 10, 0));
  inject(puckButton(platform::kEventOtherMouseUp, {380, 300}));
  EXPECT_EQ(actionCount("puck.right", "nextSpace"), 0);
}

TEST_F(TarnwellPuckTest, ThePuckMayExtendPastTheScreenCorner) {
  inject(puckButton(platform::kEventOtherMouseDown, {2, 2}));
  ASSERT_TRUE(engine->puckPanel());
  const Point center = engine->puckView()->puckCenterPoint();
  // With the pointer at 2 and the centre at least 80 points into the view, the origin is negative
  // in x; it is not pushed back onto the screen. The 898 is 900 less the pointer's 2.
  EXPECT_EQ(engine->puckPanel()->frame().origin, (Point{2 - center.x, 898 - center.y}));
}

TEST_F(TarnwellPuckTest, OnASecondDisplayThePuckCentresOnThePointer) {
  // A second display to the right of the main one, its top 100 points lower.
  platform::Displays::setDisplays(
      {platform::Displays::mainDisplay(), platform::Display{2, {{1440, 100}, {1920, 1080}}, 1}});
  inject(puckButton(platform::kEventOtherMouseDown, {2000, 600}));
  ASSERT_TRUE(engine->puckPanel());
  // The pointer at y 600 becomes 300 although this display is 1080 points high and starts at 100;
  // using its own height would misplace the panel.
  const Point center = engine->puckView()->puckCenterPoint();
  // Screen coordinates flip about the main display's height.
  EXPECT_EQ(engine->puckPanel()->frame().origin, (Point{2000 - center.x, 900 - 600 - center.y}));
  // Dragging left by the radius works the same way here, since the choice rests on the deltas and
  // not on the display.
  for (int step = 1; step <= 7; ++step)
    inject(puckButton(platform::kEventOtherMouseDragged, {2000.0 - 10 * step, 600}, -10, 0));
  EXPECT_EQ(actionCount("puck.left", "previousSpace"), 1);
}

}  // namespace
}  // namespace tarnwell::testing
