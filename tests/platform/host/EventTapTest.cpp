/*
 * Follows input events from where they enter the host to whoever receives them: HID taps, session
 * taps, the system handler, then an application. Taps answer on a run loop, so a test with taps
 * drains the main queue, or runs a loop on another thread, before it expects results. With no tap
 * in the way an event is delivered within the call that sends it, and those tests read the records
 * at once. The fixture's seen list shows which taps were asked, while the delivered-event records
 * show what came out at the far end. Taps, handler, pointer and records are reached through static
 * functions and so are shared by the whole process.
 */
#include "platform/host/EventTap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Displays.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/WindowList.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

// With every bit set, the mask itself holds back no type. The notice that a tap was disabled has
// no mask bit and reaches the tap all the same.
constexpr EventMask kAll = ~EventMask(0);

// Taps on the main run loop that note what they see under a name.
class EventTapTest : public ::testing::Test {
 protected:
  // Gives back null when creation is refused, and then adds no source. Without a filter the tap
  // passes everything on; a filter that returns false swallows the event, unless the tap is
  // listen-only. The callback keeps this and writes to seen, so it must not run after the test
  // object is gone.
  std::shared_ptr<EventTap> addTap(std::string name, EventTapLocation location,
                                   EventTapPlacement placement = EventTapPlacement::TailAppend,
                                   EventTapOptions options = EventTapOptions::Default,
                                   EventMask mask = kAll,
                                   std::function<bool(Event&)> filter = nullptr) {
    auto tap = EventTap::create(location, placement, options, mask,
                                [this, name, filter](EventType type, Event& event) {
                                  // Noted before the filter is asked, so a swallowed event still
                                  // shows up here. A mouse move at the tap hid-head reads
                                  // "hid-head:5".
                                  seen.push_back(name + ":" + std::to_string(type));
                                  return filter ? filter(event) : true;
                                });
    // The source goes on the calling thread's run loop, so callbacks wait until that loop runs.
    if (tap) RunLoop::current().addSource(tap->runLoopSource(), kRunLoopCommonModes);
    return tap;
  }

  // Types in order of delivery. A swallowed event leaves no entry.
  std::vector<EventType> deliveredTypes() {
    std::vector<EventType> types;
    for (const auto& delivered : EventTap::deliveredEventsForTesting())
      types.push_back(delivered.event.type());
    return types;
  }

  // Launches the application and no more; tests that need it in front call setFrontProcess
  // themselves.
  static RunningApplication launchTarget() {
    ApplicationDescription description;
    description.bundleIdentifier = "com.example.Target";
    description.name = "Target";
    return ProcessWorld::launchApplication(description);
  }

  // One note for each callback, in the order the callbacks ran, across all taps of the test.
  std::vector<std::string> seen;
};

// The taps are created session before HID and tail before head, so the expected order cannot come
// from creation order alone. It has to come from the level first and the placement within the
// level second.
TEST_F(EventTapTest, HardwareEventsPassHIDThenSessionTapsInInsertionOrder) {
  addTap("session-tail", EventTapLocation::Session);
  addTap("hid-tail", EventTapLocation::HID);
  addTap("session-head", EventTapLocation::Session, EventTapPlacement::HeadInsert);
  addTap("hid-head", EventTapLocation::HID, EventTapPlacement::HeadInsert);
  EventTap::injectHardwareEvent(Event(kEventMouseMoved, {5, 6}));
  // Nothing happens until the taps' run loop runs.
  EXPECT_TRUE(seen.empty());
  // Delivery waits as well: the event is held at the first tap until that tap has answered.
  EXPECT_TRUE(EventTap::deliveredEventsForTesting().empty());
  testing::drainMainQueue();
  EXPECT_EQ(seen, (std::vector<std::string>{"hid-head:5", "hid-tail:5", "session-head:5",
                                            "session-tail:5"}));
  EXPECT_EQ(deliveredTypes(), std::vector<EventType>{kEventMouseMoved});
}

// A session post enters below the HID level, so the hid tap has no note of key down (10). A HID
// post passes both levels, which gives two notes for key up (11).
TEST_F(EventTapTest, PostedEventsEnterAtTheirLevel) {
  addTap("hid", EventTapLocation::HID);
  addTap("session", EventTapLocation::Session);
  EventTap::post(EventTapLocation::Session, Event(kEventKeyDown));
  // Lets the first event finish its path before the second one enters. Without this, hid:11 could
  // be noted ahead of session:10.
  testing::drainMainQueue();
  EventTap::post(EventTapLocation::HID, Event(kEventKeyUp));
  testing::drainMainQueue();
  EXPECT_EQ(seen, (std::vector<std::string>{"session:10", "hid:11", "session:11"}));
  EXPECT_EQ(deliveredTypes(), (std::vector<EventType>{kEventKeyDown, kEventKeyUp}));
}

// Two scroll events, each shown to a listen-only tap and then to a filtering one, make four notes
// but one delivery.
TEST_F(EventTapTest, FilteringTapsChangeOrSwallowEventsListenersCannot) {
  // Clears the sideways delta and passes the event on if the other axis moved: deltas (2, 3)
  // become (2, 0) and go on, while (0, -1) is swallowed.
  auto halve = [](Event& event) {
    event.setIntegerValueField(kScrollWheelEventDeltaAxis2, 0);
    return event.integerValueField(kScrollWheelEventDeltaAxis1) !=
           0;  // swallow purely sideways scrolls
  };
  // Tries both kinds of interference, a changed delta and a refusal. Neither may have an effect,
  // because this runs in a listen-only tap.
  auto scribble = [](Event& event) {
    event.setIntegerValueField(kScrollWheelEventDeltaAxis1, 99);
    return false;
  };
  // Sits ahead of the filter. If its 99 leaked into the event, the filter would let the sideways
  // scroll through and two events would be delivered.
  addTap("listener", EventTapLocation::HID, EventTapPlacement::HeadInsert,
         EventTapOptions::ListenOnly, kAll, scribble);
  addTap("filter", EventTapLocation::HID, EventTapPlacement::TailAppend, EventTapOptions::Default,
         kAll, halve);
  Event mixed(kEventScrollWheel);
  mixed.setIntegerValueField(kScrollWheelEventDeltaAxis1, 2);
  mixed.setIntegerValueField(kScrollWheelEventDeltaAxis2, 3);
  Event sideways(kEventScrollWheel);
  sideways.setIntegerValueField(kScrollWheelEventDeltaAxis2, -1);
  EventTap::injectHardwareEvent(mixed);
  EventTap::injectHardwareEvent(sideways);
  testing::drainMainQueue();
  const auto delivered = EventTap::deliveredEventsForTesting();
  // Stops the test here on a wrong count, since the lines below index the first record.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].event.integerValueField(kScrollWheelEventDeltaAxis1), 2);
  EXPECT_EQ(delivered[0].event.integerValueField(kScrollWheelEventDeltaAxis2), 0);
  EXPECT_EQ(seen.size(), 4u);
}

// Both callbacks refuse whatever they are shown, so a delivered event proves that neither tap was
// asked about it.
TEST_F(EventTapTest, MasksAndDisabledTapsLetEventsPassUnseen) {
  addTap("wheel", EventTapLocation::HID, EventTapPlacement::HeadInsert, EventTapOptions::Default,
         eventMaskBit(kEventScrollWheel), [](Event&) { return false; });
  auto off = addTap("off", EventTapLocation::Session, EventTapPlacement::HeadInsert,
                    EventTapOptions::Default, kAll, [](Event&) { return false; });
  // Switching a tap off this way sends it no notice: seen holds no entry from "off".
  off->setEnabled(false);
  EventTap::injectHardwareEvent(Event(kEventOtherMouseDown));
  EventTap::injectHardwareEvent(Event(kEventScrollWheel));
  testing::drainMainQueue();
  // The wheel tap's mask has one bit, so the button press goes by without a note. The scroll (22)
  // is noted and swallowed, and is therefore missing from the deliveries.
  EXPECT_EQ(seen, std::vector<std::string>{"wheel:22"});
  EXPECT_EQ(deliveredTypes(), std::vector<EventType>{kEventOtherMouseDown});
}

TEST_F(EventTapTest, ADisabledTapHearsWhyAndCanBeEnabledAgain) {
  auto tap = addTap("tap", EventTapLocation::HID);
  // Unlike setEnabled(false), this calls the tap back with a pseudo event whose type is the reason
  // given here.
  EventTap::disableTap(tap, kEventTapDisabledByTimeout);
  EventTap::injectHardwareEvent(Event(kEventMouseMoved));
  testing::drainMainQueue();
  EXPECT_FALSE(tap->isEnabled());
  // The mouse move is not noted, because the tap was already disabled when the move was injected.
  EXPECT_EQ(seen, std::vector<std::string>{"tap:" + std::to_string(kEventTapDisabledByTimeout)});
  EXPECT_EQ(deliveredTypes(),
            std::vector<EventType>{kEventMouseMoved});  // the pseudo event goes nowhere
  tap->setEnabled(true);
  EventTap::injectHardwareEvent(Event(kEventMouseMoved));
  testing::drainMainQueue();
  // The notice is still the first entry in seen, so the check looks at the last one.
  EXPECT_EQ(seen.back(), "tap:5");
}

TEST_F(EventTapTest, InvalidatingATapSendsItsWaitingEventsOn) {
  auto first = addTap("first", EventTapLocation::HID);
  addTap("second", EventTapLocation::Session);
  EventTap::injectHardwareEvent(Event(kEventKeyDown));
  // The key press is waiting for this tap, as the run loop has not run since the injection.
  // Invalidating has to hand it on to the session tap, or it would be lost.
  first->invalidate();
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(first->runLoopSource()->isValid());
  testing::drainMainQueue();
  EXPECT_EQ(seen, std::vector<std::string>{"second:10"});
  EXPECT_EQ(deliveredTypes(), std::vector<EventType>{kEventKeyDown});
}

// The tap is created on the test's thread but its source is added on another one, so the two
// thread ids can tell creation from scheduling.
TEST_F(EventTapTest, ACallbackRunsOnTheThreadThatAddedTheSource) {
  using namespace std::chrono_literals;
  // Each semaphore marks one step: source added, event handled, thread loop ended. The thread ids
  // are written before a signal and read after the matching wait, so they need no lock.
  DispatchSemaphore added(0), handled(0), finished(0);
  std::thread::id tapThread, callbackThread, handlerThread;
  // Created directly because addTap would put the source on this thread's run loop.
  auto tap = EventTap::create(EventTapLocation::HID, EventTapPlacement::HeadInsert,
                              EventTapOptions::Default, ~EventMask(0), [&](EventType, Event&) {
                                callbackThread = std::this_thread::get_id();
                                return true;
                              });
  ASSERT_TRUE(tap);
  EventTap::setSystemEventHandler([&](const Event&) {
    handlerThread = std::this_thread::get_id();
    handled.signal();
    return true;
  });
  auto thread = Thread::detachNewThread("tap thread", [&] {
    tapThread = std::this_thread::get_id();
    // Has to come before the signal, so that the event injected afterwards finds a run loop
    // serving the tap.
    RunLoop::current().addSource(tap->runLoopSource(), kRunLoopDefaultMode);
    added.signal();
    // The flag is looked at between runs of the loop, so a block that cancels the thread also ends
    // this loop.
    while (!Thread::current()->isCancelled()) {
      RunLoop::current().runModeBeforeDate(kRunLoopDefaultMode, Clock::now() + kDistantFuture);
    }
    finished.signal();
  });
  ASSERT_TRUE(added.waitFor(platform::testing::outcomeWaitLimit()));
  EventTap::injectHardwareEvent(Event(kEventKeyDown));
  // The limit turns an event that does not arrive into a failed test instead of a hang.
  ASSERT_TRUE(handled.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_EQ(callbackThread, tapThread);
  EXPECT_EQ(handlerThread, tapThread);  // the rest of the path waited for the tap
  // Runs on the tap thread, where Thread::current() is the thread that must stop.
  thread->performBlock([] { Thread::current()->cancel(); }, false);
  // Keeps the locals alive until the thread's loop is over, as its block refers to them.
  ASSERT_TRUE(finished.waitFor(platform::testing::outcomeWaitLimit()));
  tap->invalidate();  // both hold references to this test's locals
  EventTap::setSystemEventHandler(nullptr);
}

TEST_F(EventTapTest, TheSystemHandlerComesBeforeTheFrontApplication) {
  const auto app = launchTarget();
  ASSERT_EQ(ProcessWorld::setFrontProcess(app.processSerialNumber), 0);
  // Returning true claims the event for the system, so key down ends here while key up goes on to
  // the front application.
  EventTap::setSystemEventHandler([](const Event& event) { return event.type() == kEventKeyDown; });
  EventTap::post(EventTapLocation::Session, Event(kEventKeyDown));
  EventTap::post(EventTapLocation::Session, Event(kEventKeyUp));
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].receiver, DeliveredEvent::Receiver::System);
  EXPECT_EQ(delivered[1].receiver, DeliveredEvent::Receiver::Application);
  EXPECT_EQ(delivered[1].processIdentifier, app.processIdentifier);
}

TEST_F(EventTapTest, PostingToAProcessSkipsTheTaps) {
  addTap("hid", EventTapLocation::HID);
  const auto app = launchTarget();
  // Enters the path past both tap levels, so the hid tap stays silent even after the drain.
  EXPECT_TRUE(EventTap::postToProcess(app.processSerialNumber, Event(kEventKeyDown)));
  // Neither 0 nor 999999 names a process that can receive events. Both posts return false and
  // leave no record, which is why one delivery is expected below.
  EXPECT_FALSE(EventTap::postToProcessIdentifier(0, Event(kEventKeyDown)));
  EXPECT_FALSE(EventTap::postToProcessIdentifier(999999, Event(kEventKeyDown)));
  testing::drainMainQueue();
  EXPECT_TRUE(seen.empty());
  const auto delivered = EventTap::deliveredEventsForTesting();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].processIdentifier, app.processIdentifier);
  // The delivered event carries its target's process identifier as a field.
  EXPECT_EQ(delivered[0].event.integerValueField(kEventTargetUnixProcessID), app.processIdentifier);
}

TEST_F(EventTapTest, PointerEventsGoToTheApplicationWhoseWindowIsUnderThePointer) {
  ApplicationDescription description;
  description.bundleIdentifier = "com.example.Back";
  description.name = "Back";
  const auto back = ProcessWorld::launchApplication(description);
  const auto front = launchTarget();
  ASSERT_EQ(ProcessWorld::setFrontProcess(front.processSerialNumber), 0);
  // The back application's window lies over the front one's on a higher layer.
  const auto window = [](std::int32_t pid, std::int64_t layer, Rect bounds) {
    WindowDescription description;
    description.ownerProcessIdentifier = pid;
    description.ownerName = "Owner";
    description.layer = layer;
    description.bounds = bounds;
    return description;
  };
  WindowList::addWindow(window(front.processIdentifier, 0, {{0, 0}, {800, 600}}));
  // Covers 100 up to but not including 300 on both axes: (299, 299) hits it, while (300, 150)
  // falls through to the front application's window.
  WindowList::addWindow(window(back.processIdentifier, 3, {{100, 100}, {200, 200}}));
  // The hardware flag chooses between injecting and posting, since both routes must find the same
  // receiver. The expected value is a process identifier.
  struct Case {
    const char* name;
    EventType type;
    Point at;
    bool hardware;
    std::int32_t expected;
  };
  // The order of the rows matters. The wheel row states (0, 0), which lies in the front window,
  // but the pointer is still at (299, 299) from the row before, so the back application gets it. A
  // point over no window and a key press both fall to the front process.
  const Case cases[] = {
      {"click on the back window", kEventLeftMouseDown, {150, 150}, true, back.processIdentifier},
      {"posted click on it", kEventLeftMouseUp, {299, 299}, false, back.processIdentifier},
      // The wheel happens where the pointer was left: on the back window.
      {"wheel", kEventScrollWheel, {0, 0}, false, back.processIdentifier},
      {"just past its maximum edge", kEventMouseMoved, {300, 150}, true, front.processIdentifier},
      {"over the bare desktop", kEventMouseMoved, {1000, 800}, false, front.processIdentifier},
      {"keys go to the front", kEventKeyDown, {150, 150}, true, front.processIdentifier},
  };
  for (const Case& c : cases) {
    // Leaves one record for each row. The pointer keeps its place, which the wheel row needs.
    EventTap::clearDeliveredEventsForTesting();
    const Event event(c.type, c.at);
    if (c.hardware) {
      EventTap::injectHardwareEvent(event);
    } else {
      EventTap::post(EventTapLocation::HID, event);
    }
    const auto delivered = EventTap::deliveredEventsForTesting();
    ASSERT_EQ(delivered.size(), 1u) << c.name;
    EXPECT_EQ(delivered[0].processIdentifier, c.expected) << c.name;
  }
}

TEST_F(EventTapTest, PostedMouseEventsMoveThePointerAndButtonsLikeTheHardware) {
  for (const EventTapLocation location : {EventTapLocation::HID, EventTapLocation::Session}) {
    // Starts each round afresh; otherwise the button bit left by the first location would satisfy
    // the check for the second.
    Displays::resetForTesting();
    EventTap::post(location, Event(kEventMouseMoved, {-40, 5000}));
    // The pointer is held to the screen: -40 becomes 0 and 5000 becomes 899, the last row.
    EXPECT_EQ(Displays::pointerLocation(), (Point{0, 899}));
    Event press(kEventOtherMouseDown, {10, 20});
    press.setIntegerValueField(kMouseEventButtonNumber, 4);
    EventTap::post(location, press);
    EXPECT_EQ(Displays::pointerLocation(), (Point{10, 20}));
    // The button number is the bit's position, so button 4 gives 16.
    EXPECT_EQ(Displays::pressedMouseButtons(), 1u << 4);
    EventTap::post(location, Event(kEventScrollWheel, {500, 500}));
    // A scroll takes the pointer's position in place of its own (500, 500).
    EXPECT_EQ(EventTap::deliveredEventsForTesting().back().event.location(), (Point{10, 20}));
  }
  // Posting to a process does not move the pointer.
  const auto app = launchTarget();
  EventTap::postToProcessIdentifier(app.processIdentifier, Event(kEventMouseMoved, {300, 300}));
  // Still the place where the last round of the loop left the pointer.
  EXPECT_EQ(Displays::pointerLocation(), (Point{10, 20}));
}

TEST_F(EventTapTest, HardwareMouseEventsMoveThePointerAndButtons) {
  EventTap::injectHardwareEvent(Event(kEventMouseMoved, {-40, 5000}));
  EXPECT_EQ(Displays::pointerLocation(), (Point{0, 899}));
  Event press(kEventOtherMouseDown, {10, 10});
  press.setIntegerValueField(kMouseEventButtonNumber, 3);
  EventTap::injectHardwareEvent(press);
  EventTap::injectHardwareEvent(Event(kEventLeftMouseDown, {10, 10}));
  // The left button is bit 0 and button 3 is bit 3, which makes 9. Releasing the left one below
  // clears its own bit and leaves 8.
  EXPECT_EQ(Displays::pressedMouseButtons(), 0b1001u);
  EventTap::injectHardwareEvent(Event(kEventLeftMouseUp, {10, 10}));
  EXPECT_EQ(Displays::pressedMouseButtons(), 0b1000u);
  EventTap::injectHardwareEvent(Event(kEventScrollWheel, {500, 500}));
  EXPECT_EQ(Displays::pointerLocation(), (Point{10, 10}));
  const auto delivered = EventTap::deliveredEventsForTesting();
  // The event itself is corrected as well as the pointer: receivers see the clamped point, not
  // (-40, 5000).
  EXPECT_EQ(delivered.front().event.location(), (Point{0, 899}));
  EXPECT_EQ(delivered.back().event.location(),
            (Point{10, 10}));  // wheel events happen at the pointer
}

TEST_F(EventTapTest, CreationCanBeRefusedAndResetForgetsTaps) {
  EventTap::setTapCreationAllowed(false);
  // The null tap converts to false here.
  EXPECT_FALSE(addTap("refused", EventTapLocation::HID));
  EventTap::setTapCreationAllowed(true);
  auto tap = addTap("kept", EventTapLocation::HID);
  ASSERT_TRUE(tap);
  // Invalidates the tap even though the test still holds a pointer to it. The next key press is
  // delivered without asking it.
  EventTap::resetForTesting();
  EXPECT_FALSE(tap->isValid());
  EventTap::injectHardwareEvent(Event(kEventKeyDown));
  testing::drainMainQueue();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(deliveredTypes(), std::vector<EventType>{kEventKeyDown});
}

}  // namespace
}  // namespace platform
