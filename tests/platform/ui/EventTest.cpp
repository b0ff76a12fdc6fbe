// The application's event queue and its dispatch to windows: modal tracking
// loops, tracking areas, the responder chain, key equivalents and scroll
// wheels, all driven by synthetic events.
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/core/ClassBuilder.h"
#include "platform/host/Displays.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// Records the events that reach it and, when told to, keeps key events.
class EventRecordingView : public View {
 public:
  using View::View;
  // The mouse overrides record the event and do not call View's version, so the event ends at this
  // view. Scrolls and keys below do go on to View unless the matching flag is set, which lets a
  // test watch them climb to a superview.
  void mouseDown(const UIEvent& e) override { record("down", e); }
  void mouseDragged(const UIEvent& e) override { record("dragged", e); }
  void mouseUp(const UIEvent& e) override { record("up", e); }
  void mouseMoved(const UIEvent& e) override { record("moved", e); }
  void mouseEntered(const UIEvent& e) override { record("entered", e); }
  void mouseExited(const UIEvent& e) override { record("exited", e); }
  void rightMouseDown(const UIEvent& e) override { record("rightDown", e); }
  void scrollWheel(const UIEvent& e) override {
    if (takesScrolls)
      record("scroll", e);
    else
      View::scrollWheel(e);
  }
  void keyDown(const UIEvent& e) override {
    if (takesKeys)
      record("key:" + e.characters(), e);
    else
      View::keyDown(e);
  }
  bool acceptsFirstResponder() const override { return acceptsFocus; }

  // The three vectors grow together, so one index describes the same event in each of them. The
  // location arrives in window coordinates and is converted to this view's own, with nullptr
  // standing for the window. It is not clipped: a drag beyond the edge keeps its true coordinates.
  void record(std::string what, const UIEvent& e) {
    seen.push_back(std::move(what));
    locations.push_back(convertPointFromView(e.locationInWindow(), nullptr));
    userData.push_back(e.userData());
  }

  bool takesKeys = false;
  bool takesScrolls = false;
  bool acceptsFocus = false;
  std::vector<std::string> seen;
  std::vector<Point> locations;
  std::vector<Value> userData;
};

class EventTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // With its origin at (100, 100), the window's coordinates differ from the screen's, so mixing
    // up the two shows in the results. It is made key because the key equivalents and the
    // targetless actions below are looked up in the key window.
    window = Window::make(makeRect(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<EventDriver>(window);
  }

  std::shared_ptr<Button> addButton(Rect frame) {
    auto button = std::make_shared<Button>(frame, "OK");
    button->setTarget(target);
    button->setAction("takeAction");
    window->contentView()->addSubview(button);
    return button;
  }

  std::shared_ptr<Window> window;
  std::unique_ptr<EventDriver> driver;
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

// Press and release are both queued before the single dispatch. The press starts the button's
// tracking loop, which takes the release off the same queue, so the queue is empty when dispatch
// returns and the action has been sent once.
TEST_F(EventTest, PostedEventsWaitForTheRunLoop) {
  auto button = addButton(makeRect(10, 10, 80, 24));
  driver->press(button.get(), {40, 12});
  driver->release(button.get(), {40, 12});
  EXPECT_EQ(Application::sharedApplication()->queuedEventCount(), 2u);
  EXPECT_EQ(target->count(), 0u);
  driver->dispatch();
  EXPECT_EQ(Application::sharedApplication()->queuedEventCount(), 0u);
  ASSERT_EQ(target->count(), 1u);
  EXPECT_EQ(target->sent[0].sender, button);
  EXPECT_FALSE(button->isHighlighted());
}

// Only the release point decides. "out and back" leaves the 80 by 24 button at (200, 150) but is
// released at (40, 12) and sends one action, while "released outside" ends at (200, 150) and sends
// none.
TEST_F(EventTest, TheCellsTrackingLoopDecidesByWhereTheMouseGoesUp) {
  struct Gesture {
    const char* name;
    std::vector<Point> drags;
    Point release;
    std::size_t actions;
  };
  const Point inside{40, 12}, outside{200, 150};
  for (const Gesture& g :
       {Gesture{"click", {}, inside, 1}, Gesture{"out and back", {outside, inside}, inside, 1},
        Gesture{"released outside", {outside}, outside, 0},
        Gesture{"dragged within", {{5, 5}, {70, 20}}, {70, 20}, 1}}) {
    SCOPED_TRACE(g.name);
    // All the cases share one target. Without clearing, "out and back" would count 2 actions, its
    // own and the one from "click".
    target->sent.clear();
    auto button = addButton(makeRect(10, 10, 80, 24));
    driver->press(button.get(), inside);
    for (Point p : g.drags) driver->drag(button.get(), p);
    driver->release(button.get(), g.release);
    driver->dispatch();
    EXPECT_EQ(target->count(), g.actions);
    // The next case puts its button at the same frame, so the old one has to leave or the two
    // would lie on top of each other.
    button->removeFromSuperview();
  }
}

// The queue runs dry while the button is still tracking. The loop has to give up by itself,
// sending no action and taking the highlight off; otherwise dispatch would never return.
TEST_F(EventTest, AGestureWithoutARelease_IsAbandonedNotHung) {
  auto button = addButton(makeRect(10, 10, 80, 24));
  driver->press(button.get(), {40, 12});
  driver->dispatch();
  EXPECT_EQ(target->count(), 0u);
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(EventTest, TheTrackingLoopWaitsOnVirtualTimeForLaterEvents) {
  auto button = addButton(makeRect(10, 10, 80, 24));
  bool highlightedMeanwhile = false;
  // The release comes from a timer while the loop waits in the tracking mode.
  auto timer = Timer::create(0.5, false, [&](const std::shared_ptr<Timer>&) {
    // This runs inside the dispatch call below, so the locals captured by reference are still
    // alive. The highlight is read before the release is posted, since the release ends the
    // tracking that keeps it on.
    highlightedMeanwhile = button->isHighlighted();
    driver->release(button.get(), {40, 12});
  });
  // The timer is added for the tracking mode alone, so it can fire only while the button's loop is
  // waiting in that mode. If the loop waited in another mode, the release would never be posted.
  RunLoop::main().addTimer(timer, kEventTrackingRunLoopMode);
  const AbsoluteTime start = Clock::now();
  driver->press(button.get(), {40, 12});
  driver->dispatch();
  EXPECT_TRUE(highlightedMeanwhile);
  EXPECT_EQ(target->count(), 1u);
  // The gesture takes as much clock time as the timer's delay: the wait moved the clock on to the
  // firing at 0.5 and no further.
  EXPECT_NEAR(Clock::now() - start, 0.5, 1e-6);
}

// The drag to x = 150 lies over the right view, which spans 100 to 200, yet the left view gets it
// because it took the press. The release is reported at (160, 20) in the left view's coordinates,
// though that view is only 100 wide.
TEST_F(EventTest, DragsAndReleasesGoToTheViewThatTookThePress) {
  auto left = std::make_shared<EventRecordingView>(makeRect(0, 0, 100, 100));
  auto right = std::make_shared<EventRecordingView>(makeRect(100, 0, 100, 100));
  window->contentView()->addSubview(left);
  window->contentView()->addSubview(right);
  driver->press(left.get(), {10, 10});
  driver->drag(left.get(), {150, 10});
  driver->release(left.get(), {160, 20});
  driver->rightPress(right.get(), {5, 5});
  driver->dispatch();
  EXPECT_EQ(left->seen, (std::vector<std::string>{"down", "dragged", "up"}));
  EXPECT_EQ(left->locations.back(), (Point{160, 20}));
  EXPECT_EQ(right->seen, (std::vector<std::string>{"rightDown"}));
}

TEST_F(EventTest, APressMakesTheWindowKeyAndAnAcceptingViewTheFirstResponder) {
  auto other = Window::make(makeRect(0, 0, 50, 50));
  // Another window takes key status first. Without this the test window would still be key from
  // SetUp, and the check after the click would prove nothing.
  other->makeKeyAndOrderFront();
  auto view = std::make_shared<EventRecordingView>(makeRect(0, 0, 100, 100));
  view->acceptsFocus = true;
  window->contentView()->addSubview(view);
  driver->click(view.get(), {10, 10});
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window->firstResponder(), view);
}

TEST_F(EventTest, TrackingAreasReportCrossingsAndMovesToTheirOwner) {
  struct Case {
    const char* name;
    TrackingAreaOptions options;
    bool dragging;
    std::vector<std::string> expected;
  };
  // The last case leaves this option out, and its area reports nothing at all.
  const TrackingAreaOptions always = kTrackingActiveAlways;
  for (const Case& c : {
           Case{"entered and exited",
                kTrackingMouseEnteredAndExited | always,
                false,
                {"entered", "exited"}},
           Case{"moves too",
                kTrackingMouseEnteredAndExited | kTrackingMouseMoved | always,
                false,
                {"entered", "moved", "moved", "exited"}},
           // Taken to be inside at first: the first move outside is an exit.
           Case{"assumed inside",
                kTrackingMouseEnteredAndExited | kTrackingAssumeInside | always,
                false,
                {"exited", "entered", "exited"}},
           Case{"not during drags", kTrackingMouseEnteredAndExited | always, true, {}},
           Case{"during drags",
                kTrackingMouseEnteredAndExited | kTrackingEnabledDuringMouseDrag | always,
                true,
                {"entered", "exited"}},
           Case{"inactive", kTrackingMouseEnteredAndExited, false, {}},
       }) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<EventRecordingView>(makeRect(0, 0, 300, 200));
    auto owner = std::make_shared<EventRecordingView>(makeRect(50, 50, 100, 100));
    window->contentView()->addSubview(host);
    host->addSubview(owner);
    // The area covers the owner, from 50 to 150 on both axes in the host. Of the four points
    // below, (60, 60) and (70, 70) are inside. In "moves too", (60, 60) gives both "entered" and
    // "moved", (70, 70) gives "moved", and (250, 180) gives "exited".
    owner->addTrackingArea(std::make_shared<TrackingArea>(
        owner->bounds(), c.options, owner, Value::dictionary({{Value("area"), Value(7)}})));
    // From outside in (twice) and out again.
    if (c.dragging) driver->press(host.get(), {10, 10});
    // Drags go to the view that took the press, and that press at (10, 10) lands on the host,
    // outside the owner. What the owner records therefore comes from its tracking area alone.
    for (Point p : {Point{10, 10}, Point{60, 60}, Point{70, 70}, Point{250, 180}}) {
      c.dragging ? driver->drag(host.get(), p) : driver->moveMouse(host.get(), p);
    }
    if (c.dragging) driver->release(host.get(), {250, 180});
    driver->dispatch();
    EXPECT_EQ(owner->seen, c.expected);
    // The first user data belongs to the first recorded event, so it is checked only when that
    // event is a crossing into the area. Cases that record nothing have no front element to read.
    if (!owner->userData.empty() && owner->seen.front() == "entered") {
      EXPECT_EQ(owner->userData.front()["area"], Value(7));
    }
    // The owner and its area leave with the host, so the next case starts with no area left over
    // from this one.
    host->removeFromSuperview();
  }
}

TEST_F(EventTest, HiddenViewsAreasAreNotServed) {
  auto owner = std::make_shared<EventRecordingView>(makeRect(0, 0, 100, 100));
  window->contentView()->addSubview(owner);
  owner->addTrackingArea(std::make_shared<TrackingArea>(
      owner->bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, owner, Value()));
  owner->setHidden(true);
  driver->moveMouse(owner.get(), {50, 50});
  driver->dispatch();
  EXPECT_TRUE(owner->seen.empty());
}

// Replaces its one area at every tracking update, as hover views do.
class UpdatingView : public EventRecordingView {
 public:
  using EventRecordingView::EventRecordingView;
  void updateTrackingAreas() override {
    ++updates;
    // The loop walks a copy because removeTrackingArea changes the view's own list during the
    // walk.
    for (const auto& area : std::vector<std::shared_ptr<TrackingArea>>(trackingAreas())) {
      removeTrackingArea(area);
    }
    // shared_from_this needs a view already owned by a shared_ptr, so this method must not run
    // from a constructor. The new area takes the bounds as they are now, which is why it has to be
    // rebuilt after a change of frame.
    addTrackingArea(std::make_shared<TrackingArea>(
        bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways,
        std::static_pointer_cast<Responder>(shared_from_this()), Value()));
  }
  int updates = 0;
};

// One update is due when the view joins the window and another after setFrame, each made before
// the next event is delivered. The second move, to (120, 120), is inside only the new frame, so it
// enters only if the area was rebuilt first.
TEST_F(EventTest, GeometryChangesBringTrackingAreasUpToDateBeforeTheNextEvent) {
  auto view = std::make_shared<UpdatingView>(makeRect(0, 0, 50, 50));
  window->contentView()->addSubview(view);
  driver->moveMouse(nullptr, {5, 5});
  driver->dispatch();
  EXPECT_EQ(view->updates, 1);
  view->setFrame(makeRect(100, 100, 50, 50));
  driver->moveMouse(nullptr, {120, 120});
  driver->dispatch();
  EXPECT_EQ(view->updates, 2);
  EXPECT_EQ(view->trackingAreas().size(), 1u);
  // Each new area starts outside, so both moves enter.
  EXPECT_EQ(view->seen, (std::vector<std::string>{"entered", "entered"}));
}

// The inner view is first responder but does not take keys, so its keyDown falls through to View,
// which passes the event to the superview. The outer view takes it there.
TEST_F(EventTest, KeysGoToTheFirstResponderAndUpTheChain) {
  auto outer = std::make_shared<EventRecordingView>(makeRect(0, 0, 200, 200));
  auto inner = std::make_shared<EventRecordingView>(makeRect(10, 10, 50, 50));
  window->contentView()->addSubview(outer);
  outer->addSubview(inner);
  inner->acceptsFocus = true;
  outer->takesKeys = true;
  ASSERT_TRUE(window->makeFirstResponder(inner));
  driver->key("a");
  driver->dispatch();
  EXPECT_TRUE(inner->seen.empty());
  EXPECT_EQ(outer->seen, (std::vector<std::string>{"key:a"}));
}

TEST_F(EventTest, ReturnClicksTheDefaultButtonBeforeTheFirstResponderSeesIt) {
  auto field = std::make_shared<EventRecordingView>(makeRect(0, 100, 100, 20));
  // The field would record Return if it got it, so finding only "key:x" there shows that the
  // button took Return first.
  field->acceptsFocus = field->takesKeys = true;
  window->contentView()->addSubview(field);
  window->makeFirstResponder(field);
  auto button = addButton(makeRect(10, 10, 80, 24));
  button->setKeyEquivalent("\r");
  driver->key("\r", 36);
  driver->key("x");
  driver->dispatch();
  EXPECT_EQ(target->count(), 1u);
  EXPECT_EQ(field->seen, (std::vector<std::string>{"key:x"}));
  // A hidden or disabled default button takes no key.
  button->setEnabled(false);
  driver->key("\r", 36);
  driver->dispatch();
  EXPECT_EQ(target->count(), 1u);
}

TEST_F(EventTest, ScrollWheelsGoToTheViewUnderTheMouseAndUpItsChain) {
  auto outer = std::make_shared<EventRecordingView>(makeRect(0, 0, 200, 200));
  auto inner = std::make_shared<EventRecordingView>(makeRect(10, 10, 50, 50));
  window->contentView()->addSubview(outer);
  outer->addSubview(inner);
  outer->takesScrolls = true;
  driver->scroll(inner.get(), {5, 5}, 0, -3);
  driver->dispatch();
  EXPECT_EQ(outer->seen, (std::vector<std::string>{"scroll"}));
}

// A view that answers "takeAction" in its method table.
class ActingView : public View {
 public:
  explicit ActingView(Rect frame) : View(frame) {
    // The static local makes the first ActingView commit the class and later ones reuse it, so the
    // name is registered only once.
    static const auto cls = ClassBuilder<ActingView>("EventTestActingView", Class::root())
                                .method("takeAction", "v@:@",
                                        [](ActingView& self, const std::vector<Value>&) {
                                          ++self.actions;
                                          return Value();
                                        })
                                .commit();
    (void)cls;
  }
  bool acceptsFirstResponder() const override { return true; }
  int actions = 0;
};

TEST_F(EventTest, ActionsWithoutTargetFollowTheKeyWindowsResponderChain) {
  auto acting = std::make_shared<ActingView>(makeRect(0, 0, 200, 200));
  auto inner = std::make_shared<EventRecordingView>(makeRect(0, 0, 10, 10));
  inner->acceptsFocus = true;
  window->contentView()->addSubview(acting);
  acting->addSubview(inner);
  auto app = Application::sharedApplication();
  EXPECT_EQ(app->targetForAction("takeAction"), nullptr);
  window->makeFirstResponder(inner);
  EXPECT_EQ(app->targetForAction("takeAction"), acting);
  auto button = std::make_shared<Button>(makeRect(100, 100, 80, 24), "Go");
  button->setAction("takeAction");
  // The button overlaps the acting view, which reaches to (200, 200). Being added later it lies on
  // top, so the click hits it. It has no target, so its action climbs from the first responder,
  // inner, to the acting view.
  window->contentView()->addSubview(button);
  driver->click(button.get(), {10, 10});
  EXPECT_EQ(acting->actions, 1);
  // Another window's chain is not asked.
  auto other = Window::make(makeRect(0, 0, 50, 50));
  other->makeKeyAndOrderFront();
  EXPECT_EQ(app->targetForAction("takeAction"), nullptr);
}

TEST_F(EventTest, TheCurrentEventIsTheOneBeingDispatched) {
  auto view = std::make_shared<EventRecordingView>(makeRect(0, 0, 100, 100));
  window->contentView()->addSubview(view);
  EXPECT_FALSE(Application::sharedApplication()->currentEvent());
  std::optional<UIEventType> during;
  struct Probe : EventRecordingView {
    using EventRecordingView::EventRecordingView;
    // Has to be set before the click, since mouseDown writes through it unchecked.
    std::optional<UIEventType>* out = nullptr;
    void mouseDown(const UIEvent&) override {
      *out = Application::sharedApplication()->currentEvent()->type();
    }
  };
  auto probe = std::make_shared<Probe>(makeRect(0, 0, 100, 100));
  probe->out = &during;
  window->contentView()->addSubview(probe);
  driver->click(probe.get(), {1, 1});
  // An empty optional equals no event type, so this also fails if the probe's mouseDown never ran.
  EXPECT_EQ(during, kUIEventTypeLeftMouseDown);
  EXPECT_FALSE(Application::sharedApplication()->currentEvent());
}

TEST_F(EventTest, MouseEventsMakeWindowServerEventsInGlobalCoordinates) {
  const auto event = UIEvent::mouseEventWithType(kUIEventTypeLeftMouseDown, {10, 20}, 0, 2.0,
                                                 window->windowNumber(), 2, 1);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->window(), window);
  const Event cg = event->cgEvent();
  // Window (100, 100) + (10, 20) in screen coordinates, flipped about 900.
  EXPECT_EQ(cg.location(), (Point{110, 900 - 120}));
  EXPECT_EQ(cg.integerValueField(kMouseEventClickState), 2);
  // Each factory refuses the other's event types and answers null instead of building a mismatched
  // event.
  EXPECT_FALSE(UIEvent::mouseEventWithType(kUIEventTypeKeyDown, {}, 0, 0, 0, 1, 1));
  EXPECT_FALSE(UIEvent::keyEventWithType(kUIEventTypeLeftMouseDown, {}, 0, 0, 0, "", "", false, 0));
}

}  // namespace
}  // namespace platform::testing
