// Popovers and the application's local event monitors: where a popover
// stands for each edge, what closes a transient one, what the delegate
// hears, and that a shown popover lives on its own until it closes.
#include <gtest/gtest.h>

#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Window.h"

namespace popover_test {

using platform::makeRect;
using platform::Popover;
using platform::PopoverBehavior;
using platform::Rect;
using platform::RectEdge;

// Claims every operation, so that the popover does report its closing, and notes what the popover
// says of itself at that moment.
class RecordingDelegate : public platform::PopoverDelegate {
 public:
  bool respondsToPopoverOperation(platform::PopoverDelegateOperation) const override {
    return true;
  }
  void popoverDidClose(Popover& popover) override {
    closes++;
    shownWhenHeard = popover.isShown();
  }
  int closes = 0;
  // Starts out true so that a close that was never heard cannot pass for one heard after the
  // popover had gone.
  bool shownWhenHeard = true;
};

class PopoverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(200, 300, 400, 300));
    window->makeKeyAndOrderFront();
    anchor = std::make_shared<platform::View>(makeRect(100, 100, 80, 20));
    window->contentView()->addSubview(anchor);
    content = std::make_shared<platform::View>(makeRect(0, 0, 120, 60));
    // The behaviour is left at its default here. Tests of transient popovers set it themselves,
    // and the application-defined test relies on the default.
    popover = std::make_shared<Popover>();
    popover->setContentViewController(std::make_shared<platform::ViewController>(content));
    popover->setDelegate(delegate);
  }
  // A shown popover keeps itself alive, so dropping the fixture's pointer would not end it. The
  // pointer must not be null here, which is why a test that resets it puts a new popover in its
  // place.
  void TearDown() override { popover->close(); }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::View> anchor;
  std::shared_ptr<platform::View> content;
  std::shared_ptr<Popover> popover;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(PopoverFixture, ThePopoverStandsBeyondTheEdgeCentredAlongIt) {
  // The anchor's screen rect: (300, 400, 80, 20).
  struct EdgeCase {
    RectEdge edge;
    Rect frame;
  };
  const double gap = Popover::kArrowHeight;
  // The 120 by 60 popover is centred on the anchor's middle, (340, 410): 340 - 60 = 280 for the
  // horizontal edges and 410 - 30 = 380 for the vertical ones. The arrow's height separates it
  // from the edge. On the MinY and MinX sides its own size is subtracted too, since a frame is
  // given by its lower left corner.
  for (const EdgeCase& c : {EdgeCase{RectEdge::MaxY, makeRect(280, 420 + gap, 120, 60)},
                            EdgeCase{RectEdge::MinY, makeRect(280, 400 - gap - 60, 120, 60)},
                            EdgeCase{RectEdge::MaxX, makeRect(380 + gap, 380, 120, 60)},
                            EdgeCase{RectEdge::MinX, makeRect(300 - gap - 120, 380, 120, 60)}}) {
    SCOPED_TRACE(static_cast<int>(c.edge));
    // From the second case on, the popover is already shown, so this also covers moving it to
    // another edge. The check after the loop wants no close reported for such a move.
    popover->showRelativeToRect(anchor->bounds(), anchor, c.edge);
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->popoverWindow()->frame(), c.frame);
    EXPECT_TRUE(popover->popoverWindow()->isKeyWindow());
    EXPECT_EQ(content->window(), popover->popoverWindow());
  }
  EXPECT_EQ(delegate->closes, 0);
}

TEST_F(PopoverFixture, NothingShowsWithoutAViewInAWindowOrContent) {
  // This view was never added to a window, so there is no place on screen to show the popover at.
  popover->showRelativeToRect({}, std::make_shared<platform::View>(makeRect(0, 0, 10, 10)),
                              RectEdge::MaxY);
  EXPECT_FALSE(popover->isShown());
  // The opposite lack: the anchor is in a window, but this popover has no content view controller.
  auto empty = std::make_shared<Popover>();
  empty->showRelativeToRect({}, anchor, RectEdge::MaxY);
  EXPECT_FALSE(empty->isShown());
  popover->close();  // not shown: nothing to tell
  EXPECT_EQ(delegate->closes, 0);
}

TEST_F(PopoverFixture, ATransientPopoverClosesOnAPressOutsideAndOnEscape) {
  popover->setBehavior(PopoverBehavior::Transient);
  platform::testing::EventDriver parentDriver(window);

  popover->showRelativeToRect({}, anchor, RectEdge::MaxY);
  // Made after showing, because the popover's window is there only while it is shown.
  platform::testing::EventDriver popoverDriver(popover->popoverWindow());
  popoverDriver.click(content.get(), {10, 10});  // inside: stays
  EXPECT_TRUE(popover->isShown());
  // Sent through the parent window's driver, so the press falls outside the popover and closes it.
  parentDriver.click(nullptr, {10, 10});
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(delegate->closes, 1);
  // By the time the delegate hears of the close, the popover must already count itself as not
  // shown.
  EXPECT_FALSE(delegate->shownWhenHeard);

  popover->showRelativeToRect({}, anchor, RectEdge::MaxY);
  // Closing gave up the earlier popover window, so the second showing needs a driver of its own.
  platform::testing::EventDriver keys(popover->popoverWindow());
  keys.key("a", 0);  // another key leaves it open
  keys.dispatch();
  EXPECT_TRUE(popover->isShown());
  // The string is the escape character, 0x1B.
  keys.key("\x1b", 53);
  keys.dispatch();
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(delegate->closes, 2);
}

TEST_F(PopoverFixture, AnApplicationDefinedPopoverClosesOnlyWhenTold) {
  platform::testing::EventDriver parentDriver(window);
  popover->showRelativeToRect({}, anchor, RectEdge::MaxY);
  // The same outside press and escape key that close a transient popover must leave this one open.
  parentDriver.click(nullptr, {10, 10});
  platform::testing::EventDriver keys(popover->popoverWindow());
  keys.key("\x1b", 53);
  keys.dispatch();
  EXPECT_TRUE(popover->isShown());
  popover->performClose();
  EXPECT_FALSE(popover->isShown());
  // Closing lets go of the popover's window and takes the content view out of it, so the content
  // is free to be shown again.
  EXPECT_FALSE(popover->popoverWindow());
  EXPECT_EQ(content->window(), nullptr);
  EXPECT_EQ(delegate->closes, 1);
}

TEST_F(PopoverFixture, AShownPopoverLivesUntilItCloses) {
  std::weak_ptr<Popover> weak = popover;
  popover->setBehavior(PopoverBehavior::Transient);
  popover->showRelativeToRect({}, anchor, RectEdge::MaxY);
  // Drops the fixture's reference. The weak pointer must still find the popover, since being shown
  // is enough to keep it alive.
  popover.reset();
  ASSERT_FALSE(weak.expired());
  platform::testing::EventDriver(window).click(nullptr, {10, 10});
  // Closing has to release that last reference before the click returns. The fixture holds the
  // delegate separately, so its count can still be read.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(delegate->closes, 1);
  popover = std::make_shared<Popover>();  // for TearDown
}

TEST(ApplicationMonitorTest, MonitorsSeeTheirEventsInOrderAndMaySwallowThem) {
  auto window = platform::Window::make(makeRect(0, 0, 200, 200));
  window->makeKeyAndOrderFront();
  auto app = platform::Application::sharedApplication();
  std::vector<std::string> seen;
  // Returning an event passes it on, and returning nullopt swallows it. This monitor swallows "x",
  // so the second monitor must not see that key.
  const auto first = app->addLocalMonitorForEventsMatchingMask(
      platform::uiEventMaskFromType(platform::kUIEventTypeKeyDown),
      [&](const platform::UIEvent& event) -> std::optional<platform::UIEvent> {
        seen.push_back("first " + event.characters());
        if (event.characters() == "x") return std::nullopt;
        return event;
      });
  // Its mask lets in events of any type, so it picks out the key presses itself to keep others out
  // of the list.
  const auto second = app->addLocalMonitorForEventsMatchingMask(
      platform::kUIEventMaskAny, [&](const platform::UIEvent& event) {
        if (event.type() == platform::kUIEventTypeKeyDown)
          seen.push_back("second " + event.characters());
        return std::optional<platform::UIEvent>(event);
      });
  platform::testing::EventDriver driver(window);
  for (const char* key : {"a", "x"}) {
    driver.key(key);
    driver.dispatch();
  }
  // With the first monitor gone "b" reaches only the second, and with both gone "c" leaves no
  // entry. The application is shared and both callbacks refer to local variables, so neither may
  // stay registered after the test.
  app->removeMonitor(first);
  driver.key("b");
  driver.dispatch();
  app->removeMonitor(second);
  driver.key("c");
  driver.dispatch();
  EXPECT_EQ(seen, (std::vector<std::string>{"first a", "second a", "first x", "second b"}));
}

}  // namespace popover_test
