// The Navigator end to end on the simulated desktop: pushed or rested into
// view at a screen edge, its arrow switching Space, its row of application
// items, hiding when the pointer leaves, the strip's own layout, resizing
// and removal, all on the virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "app/engine/TarnwellStripItemView.h"
#include "app/engine/TarnwellStripView.h"
#include "platform/host/Displays.h"
#include "platform/host/ProcessWorld.h"
#include "platform/host/Spaces.h"
#include "platform/host/UserSession.h"
#include "platform/host/WindowList.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/ApplicationDescriptions.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Panel.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

namespace tarnwell::testing {
namespace {

using platform::Point;
using platform::Rect;
using platform::testing::drainMainQueue;
using platform::testing::runMainFor;

std::vector<std::string> itemTitles(const TarnwellStripView& strip) {
  std::vector<std::string> titles;
  if (strip.items())
    for (const auto& item : *strip.items()) titles.push_back(item->title());
  return titles;
}

class TarnwellNavigatorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    makeEngine();
    engine->setAppearDelay(0.1);
    engine->setActive(true);
  }

  // Pushes against the edge at global x every 0.04 s until the Navigator
  // shows; answers the pushes it took (0: none within the limit).
  int pushUntilShown(double x, double y, std::int64_t dx, bool trackpad) {
    inject(mouseMovedEvent({x, y}, 0));
    for (int push = 1; push <= 40; ++push) {
      inject(mouseMovedEvent({x, y}, dx, 0, trackpad));
      if (engine->navigationPanel()) return push;
      runMainFor(0.04);
    }
    return 0;
  }

  std::shared_ptr<platform::Panel> showAtLeftEdge() {
    EXPECT_GT(pushUntilShown(0, 450, -20, false), 0);
    auto panel = engine->navigationPanel();
    runMainFor(0.15);  // slid in
    return panel;
  }

  static platform::RunningApplication launch(const std::string& identifier,
                                             const std::string& name) {
    auto running = platform::ProcessWorld::launchApplication(
        platform::testing::applicationDescription(identifier, name));
    drainMainQueue();
    return running;
  }
};

TEST_F(TarnwellNavigatorTest, PushThresholdsFollowTheSensitivity) {
  engine->setAppearDelay(0);  // resting at the edge between cases shows nothing
  // Pushes of 20 points every 0.04 s: the level or 0.3 s, whichever is later.
  const struct {
    double sensitivity;
    bool trackpad;
    int pushes;
  } cases[] = {{0, false, 11}, {0, true, 9}, {100, false, 9}, {-100, false, 18}, {-100, true, 12}};
  for (const auto& c : cases) {
    engine->setSensitivity(c.sensitivity);
    EXPECT_EQ(pushUntilShown(0, 450, -20, c.trackpad), c.pushes)
        << c.sensitivity << " " << c.trackpad;
    engine->hideNavigationPanel();
    runMainFor(1);
  }
}

TEST_F(TarnwellNavigatorTest, ThePanelSlidesInAtTheEdgeWithItsBackground) {
  ASSERT_GT(pushUntilShown(1439, 300, 20, false), 0);
  const auto panel = engine->navigationPanel();
  const auto strip = engine->navigationStripView();
  ASSERT_TRUE(panel && strip);
  EXPECT_EQ(engine->navigationSide(), 2);
  EXPECT_EQ(panel->frame(), (Rect{{1440 - 69, 600 - 69}, {69, 138}}));
  EXPECT_EQ(panel->level(), 0x7FFFFFEE);
  EXPECT_EQ(panel->collectionBehavior(), 273u);
  EXPECT_FALSE(panel->hasShadow());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(strip->frame(), (Rect{{69, 5}, {64, 128}})) << "outside until it slides in";
  ASSERT_TRUE(engine->effectView());
  EXPECT_EQ(engine->effectView()->material(), platform::kVisualEffectMaterialDark);
  EXPECT_EQ(panel->contentView()->subviews().front(), engine->effectView()) << "below the strip";
  runMainFor(0.15);
  EXPECT_EQ(strip->frame().origin, (Point{5, 5}));
  EXPECT_EQ(engine->effectView()->frame(), (Rect{{5, 5}, {74, 128}}));
  EXPECT_TRUE(engine->isPanelOnScreen());
}

TEST_F(TarnwellNavigatorTest, RestingAtTheEdgeShowsItAfterTheDelay) {
  inject(mouseMovedEvent({5, 450}, -3));
  runMainFor(0.55);
  EXPECT_FALSE(engine->navigationPanel());
  runMainFor(0.1);
  ASSERT_TRUE(engine->navigationPanel());
  EXPECT_EQ(engine->navigationSide(), 1);
}

TEST_F(TarnwellNavigatorTest, TurningTheRestTriggerOffStopsAnArmedRestTimer) {
  inject(mouseMovedEvent({5, 450}, -3));  // arms the rest timer
  runMainFor(0.3);
  engine->setAppearDelay(0);
  runMainFor(1);
  EXPECT_FALSE(engine->navigationPanel());
}

TEST_F(TarnwellNavigatorTest, NothingShowsNearTheTopOrWhileTheScreenIsLocked) {
  EXPECT_EQ(pushUntilShown(0, 100, -20, false), 0) << "within 128 points of the top";
  platform::UserSession::setScreenLocked(true);
  EXPECT_EQ(pushUntilShown(0, 450, -20, false), 0);
}

TEST_F(TarnwellNavigatorTest, TheArrowSwitchesTowardsItsSideAndHides) {
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  platform::testing::EventDriver driver(panel);
  const auto strip = engine->navigationStripView();
  driver.click(strip.get(), {30, 64});
  EXPECT_FALSE(engine->navigationPanel());
  drainMainQueue();
  EXPECT_EQ(actionCount("navigatorArrow", "previousSpace"), 1);
  EXPECT_TRUE(panel->isVisible()) << "sliding out";
  runMainFor(0.35);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(TarnwellNavigatorTest, LeavingThePanelHidesIt) {
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  inject(mouseMovedEvent({30, 450}, 25));
  runMainFor(0.005);
  EXPECT_TRUE(engine->navigationPanel()) << "the pointer is still over it";
  inject(mouseMovedEvent({200, 450}, 170));
  runMainFor(0.02);
  EXPECT_FALSE(engine->navigationPanel());
  EXPECT_TRUE(panel->isVisible());
  runMainFor(0.3);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(actionCount("navigatorArrow", "previousSpace"), 0);
}

// Movements outside come one after another: the first one's hide stands,
// and none of the later ones reaches the next panel.
TEST_F(TarnwellNavigatorTest, MovementsOutsideHideOnceAndNeverTheNextPanel) {
  ASSERT_TRUE(showAtLeftEdge());
  inject(mouseMovedEvent({200, 450}, 170));
  runMainFor(0.004);
  inject(mouseMovedEvent({210, 450}, 10));
  runMainFor(0.004);
  inject(mouseMovedEvent({220, 450}, 10));
  EXPECT_TRUE(engine->navigationPanel());
  runMainFor(0.0021);
  EXPECT_FALSE(engine->navigationPanel()) << "0.01 s after the first movement outside";
  engine->showNavigationPanelAtPoint({0, 450});
  const auto next = engine->navigationPanel();
  ASSERT_TRUE(next);
  runMainFor(0.5);
  EXPECT_EQ(engine->navigationPanel(), next);
}

TEST_F(TarnwellNavigatorTest, APanelThatCannotShowOnThisSpaceSwitchesAtOnce) {
  inject(mouseMovedEvent({1439, 450}, 0));
  for (int push = 0; push < 20 && !engine->navigationPanel(); ++push) {
    runMainFor(0.04);
    inject(mouseMovedEvent({1439, 450}, 20));
  }
  ASSERT_TRUE(engine->navigationPanel());
  for (const auto& window : platform::WindowList::copyWindowInfo(platform::WindowListOption::All))
    if (window.ownerProcessIdentifier == ::getpid())
      platform::WindowList::setWindowShown(window.windowNumber, false);
  runMainFor(0.15);
  EXPECT_FALSE(engine->navigationPanel());
  EXPECT_EQ(actionCount("navigatorArrow", "nextSpace"), 1);
}

// The "on this Space" check reads the panel window's own entry in the window
// server: one entry of ours at the panel's level, its bounds those of the
// panel as it grows for the row.
TEST_F(TarnwellNavigatorTest, ThePanelIsInTheWindowListUnderItsOwnNumber) {
  auto panelEntries = [] {
    std::vector<platform::WindowInfo> entries;
    for (const auto& info :
         platform::WindowList::copyWindowInfo(platform::WindowListOption::OnScreenOnly))
      if (info.ownerProcessIdentifier == ::getpid() && info.layer == 0x7FFFFFEE)
        entries.push_back(info);
    return entries;
  };
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  auto entries = panelEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].windowNumber, panel->windowNumber());
  const Rect frame = panel->frame();  // screen coordinates; the list's are global
  EXPECT_EQ(entries[0].bounds,
            (Rect{{frame.origin.x, 900 - frame.origin.y - frame.size.height}, frame.size}));
  engine->showHideFullscreenApps(nullptr);
  runMainFor(0.45);
  entries = panelEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GT(panel->frame().size.width, 69);
  EXPECT_EQ(entries[0].bounds.size, panel->frame().size) << "kept current";
  engine->hideNavigationPanel();
  runMainFor(1);
  EXPECT_TRUE(panelEntries().empty());
}

// A panel that stays behind on the Space it was shown on is not on screen
// after a switch: the check hides it and switches as the arrow would.
TEST_F(TarnwellNavigatorTest, APanelLeftOnAnotherSpaceSwitchesTowardsItsSide) {
  inject(mouseMovedEvent({0, 450}, 0));
  for (int push = 0; push < 20 && !engine->navigationPanel(); ++push) {
    runMainFor(0.04);
    inject(mouseMovedEvent({0, 450}, -20));
  }
  const auto panel = engine->navigationPanel();
  ASSERT_TRUE(panel);
  panel->setCollectionBehavior(0);  // lives on the first Space only
  ASSERT_TRUE(platform::Spaces::switchToNextSpace());
  EXPECT_FALSE(engine->isPanelOnScreen());
  runMainFor(0.15);
  EXPECT_FALSE(engine->navigationPanel());
  EXPECT_EQ(actionCount("navigatorArrow", "previousSpace"), 1);
}

TEST_F(TarnwellNavigatorTest, TheRightButtonShowsRecentApplicationsAndMissionControl) {
  launch("com.example.Mail", "Mail");
  launch("com.example.Editor", "Editor");
  launch("com.example.Notes", "Notes");  // in front: never offered
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  const auto strip = engine->navigationStripView();
  platform::testing::EventDriver driver(panel);
  driver.rightPress(strip.get(), {30, 64});
  driver.rightRelease(strip.get(), {30, 64});
  driver.dispatch();
  ASSERT_TRUE(strip->itemsVisible());
  const auto titles = itemTitles(*strip);
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Editor");
  EXPECT_EQ(titles[1], "Mail");
  EXPECT_EQ(titles.back(), "Mission Control");
  for (const auto& item : *strip->items())
    EXPECT_EQ(item->hasCloseIcon(), item->title() != "Finder" && item->applicationPID().isNumber())
        << item->title();
  runMainFor(0.45);
  EXPECT_EQ(panel->frame().size.width, 64 + titles.size() * 128 + 5) << "the row is out";
  // A second right click hides the row again.
  driver.rightPress(strip.get(), {30, 64});
  driver.rightRelease(strip.get(), {30, 64});
  driver.dispatch();
  EXPECT_FALSE(strip->itemsVisible());
  runMainFor(0.45);
  EXPECT_EQ(panel->frame().size.width, 69);
}

TEST_F(TarnwellNavigatorTest, FullScreenApplicationsFollowTheRecentOnes) {
  const auto movie = launch("com.example.Movie", "Movie");
  launch("com.example.Mail", "Mail");
  launch("com.example.Notes", "Notes");
  // The Movie player runs full screen on a Space of its own: offered once,
  // not among the five recent ones, in its place by when it was active.
  platform::WindowList::addWindow(
      {movie.processIdentifier, "Movie", std::nullopt, 0, {{0, 0}, {1440, 900}}, 7, true});
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  engine->showHideFullscreenApps(nullptr);
  const auto titles = itemTitles(*engine->navigationStripView());
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Mail");
  EXPECT_EQ(titles[1], "Movie");
  EXPECT_EQ(titles.back(), "Mission Control");
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Notes"), 0) << "in front";
}

TEST_F(TarnwellNavigatorTest, AnItemBringsItsApplicationForwardAndAQuitTakesItOut) {
  const auto mail = launch("com.example.Mail", "Mail");
  const auto editor = launch("com.example.Editor", "Editor");
  launch("com.example.Notes", "Notes");
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  const auto strip = engine->navigationStripView();
  engine->showHideFullscreenApps(nullptr);
  runMainFor(0.45);
  ASSERT_EQ(itemTitles(*strip)[1], "Mail");
  const std::size_t count = strip->items()->size();

  // The Editor quits while shown: its item fades out and the row closes up.
  platform::ProcessWorld::terminate(editor.processSerialNumber);
  drainMainQueue();
  runMainFor(0.6);
  EXPECT_EQ(strip->items()->size(), count - 1);
  EXPECT_EQ(itemTitles(*strip)[0], "Mail");
  EXPECT_EQ(panel->frame().size.width, 64 + (count - 1) * 128 + 5);

  // Clicking Mail's icon brings it to the front and hides the Navigator.
  platform::testing::EventDriver driver(panel);
  const auto item = strip->items()->front();
  item->updateTrackingAreas();
  driver.moveMouse(item.get(), {64, 64});
  driver.dispatch();
  item->updateTrackingAreas();
  ASSERT_TRUE(item->isHovered());
  driver.click(item.get(), {64, 64});
  runMainFor(0.05);
  EXPECT_EQ(platform::ProcessWorld::frontProcess(), mail.processSerialNumber);
  EXPECT_FALSE(engine->navigationPanel());
}

TEST_F(TarnwellNavigatorTest, HidingWithTheRowOutBouncesBeforeClosing) {
  const auto panel = showAtLeftEdge();
  ASSERT_TRUE(panel);
  engine->showHideFullscreenApps(nullptr);
  runMainFor(0.45);
  engine->hideNavigationPanel();
  runMainFor(0.3);
  EXPECT_TRUE(panel->isVisible()) << "0.25 s out, then 0.12 s back in";
  runMainFor(0.25);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(TarnwellNavigatorTest, ANewPanelKeepsItsBackgroundWhileTheOldOneBounces) {
  const auto old = showAtLeftEdge();
  ASSERT_TRUE(old);
  engine->showHideFullscreenApps(nullptr);
  runMainFor(0.45);
  engine->hideNavigationPanel();
  runMainFor(0.1);  // sliding out; the bounce comes at 0.25 s
  engine->showNavigationPanelAtPoint(engine->convertPointFromGlobalToAppKit({0, 450}));
  const auto panel = engine->navigationPanel();
  ASSERT_TRUE(panel && panel != old);
  runMainFor(0.15);  // slid in
  const auto background = engine->effectView();
  const auto strip = engine->navigationStripView();
  ASSERT_TRUE(background && strip);
  // The new panel has no row out: its background is its arrow's width plus
  // the overhang, not the old panel's width with the row.
  const Rect slidIn = background->frame();
  EXPECT_EQ(slidIn.size.width, strip->frame().size.width + 10);
  EXPECT_EQ(slidIn.size.width, 74);
  runMainFor(1);  // the old panel's slide-out and bounce are over
  EXPECT_FALSE(old->isVisible());
  EXPECT_EQ(background->superview(), panel->contentView().get());
  EXPECT_EQ(background->frame(), slidIn);
}

// ----- The strip on its own -----

class TarnwellStripTest : public EngineTest {
 protected:
  // A strip filling a panel at the left (side 1) or right (2) edge.
  void makeStrip(int side, std::size_t itemCount) {
    panel = platform::Panel::makeWithContentRect({{side == 1 ? 0.0 : 1371.0, 300}, {69, 138}},
                                                 platform::kWindowStyleMaskNonactivatingPanel);
    strip = TarnwellStripView::initWithFrame({{side == 1 ? 0.0 : 5.0, 5}, {64, 128}});
    strip->setSide(side);
    strip->setAutoresizingMask(platform::kViewWidthSizable);
    panel->contentView()->addSubview(strip);
    panel->orderFront();
    auto items = std::make_shared<TarnwellStripView::Items>();
    for (std::size_t i = 0; i < itemCount; ++i) {
      auto item = TarnwellStripItemView::init();
      item->setTitle("item " + std::to_string(i));
      item->setHasCloseIcon(true);
      items->push_back(item);
    }
    strip->setItems(items);
  }

  std::shared_ptr<platform::Panel> panel;
  std::shared_ptr<TarnwellStripView> strip;
};

TEST_F(TarnwellStripTest, ShowingAndHidingTheRowResizesTheWindowAndKeepsItsEdge) {
  // Every change overshoots by 15 points on the way, so the width differs
  // from the final one until the animation ends.
  const struct {
    int side;
    std::size_t items;
    bool wasVisible;
    bool visible;
    double seconds;  // until it settles
    double width;
    double x;
  } cases[] = {{1, 2, false, true, 0.4, 64 + 256 + 5, 0},
               {2, 2, false, true, 0.4, 64 + 256 + 5, 1440 - 325},
               {1, 0, false, true, 0.4, 64 + 5, 0},
               {2, 1, true, false, 0.4, 69, 1371},
               {1, 1, true, true, 0.2, 64 + 128 + 5, 0}};
  for (const auto& c : cases) {
    makeStrip(c.side, c.items);
    if (c.wasVisible) {
      strip->setItemsVisible(true);
      runMainFor(0.5);
    }
    strip->setItemsVisible(c.visible);
    runMainFor(c.seconds - 0.05);
    EXPECT_NE(panel->frame().size.width, c.width) << c.side << " still moving";
    runMainFor(0.1);
    EXPECT_EQ(panel->frame().size.width, c.width) << c.side;
    EXPECT_EQ(panel->frame().origin.x, c.x) << c.side;
    EXPECT_EQ(strip->itemsVisible(), c.visible);
  }
}

TEST_F(TarnwellStripTest, ItemsAreLaidOutAtTheirSideOfTheArrow) {
  makeStrip(2, 2);
  strip->setItemsVisible(true);
  runMainFor(0.5);
  // The arrow is at the right; the row of 128-point items to its left.
  EXPECT_EQ(strip->frame().size.width, 64 + 256);
  EXPECT_EQ(strip->itemsContainerView()->frame(), (Rect{{0, 0}, {256, 128}}));
  EXPECT_EQ((*strip->items())[0]->frame(), (Rect{{0, 0}, {128, 128}}));
  EXPECT_EQ((*strip->items())[1]->frame(), (Rect{{128, 0}, {128, 128}}));

  makeStrip(1, 2);
  strip->setItemsVisible(true);
  runMainFor(0.5);
  EXPECT_EQ(strip->itemsContainerView()->frame(), (Rect{{64, 0}, {256, 128}}));
  EXPECT_EQ((*strip->items())[1]->frame(), (Rect{{128, 0}, {128, 128}}));
}

TEST_F(TarnwellStripTest, RemovingTheLastItemShrinksToTheArrow) {
  makeStrip(1, 1);
  strip->setItemsVisible(true);
  runMainFor(0.5);
  const auto item = strip->items()->front();
  strip->removeItem(TarnwellStripItemView::init());  // not listed: nothing
  EXPECT_EQ(strip->lastRemovedItemIndex(), TarnwellStripView::kNoRemovedItemIndex);
  strip->removeItem(item);
  EXPECT_EQ(strip->lastRemovedItemIndex(), 0u);
  runMainFor(0.3);
  EXPECT_FALSE(item->superview()) << "faded out";
  EXPECT_DOUBLE_EQ(item->alphaValue(), 1);
  runMainFor(0.3);
  EXPECT_TRUE(strip->items()->empty());
  EXPECT_EQ(panel->frame().size.width, 69);
  EXPECT_TRUE(strip->itemsVisible());
  EXPECT_EQ(strip->lastRemovedItemIndex(), TarnwellStripView::kNoRemovedItemIndex);
}

TEST_F(TarnwellStripTest, TheRightButtonTogglesAndHandsItsReleaseOnlyToItems) {
  makeStrip(1, 2);
  strip->setItemsVisible(true);
  runMainFor(0.5);
  auto target = platform::testing::ActionTarget::make();
  strip->setRightTarget(target);
  strip->setRightAction("takeAction");
  platform::testing::EventDriver driver(panel);
  // A short click: the press alone sends the action.
  driver.rightPress(strip.get(), {30, 64});
  driver.rightRelease(strip.get(), {30, 64});
  driver.dispatch();
  EXPECT_EQ(target->count(), 1u);
  // Held past the double-click interval and released on the strip: once more.
  driver.rightPress(strip.get(), {30, 64});
  driver.dispatch();
  runMainFor(0.6);
  driver.rightRelease(strip.get(), {30, 64});
  driver.dispatch();
  EXPECT_EQ(target->count(), 3u);
  // Released over the close button, which is no item: the release goes no
  // further (it would come back to the strip and be handed on without end).
  const auto item = (*strip->items())[0];
  item->setIsHovered(true);
  runMainFor(0.7);
  ASSERT_TRUE(strip->closeButtonView());
  const platform::Rect button = strip->closeButtonView()->frame();
  int runs = 0;
  item->setActionBlock([&](TarnwellStripItemView&) { ++runs; });
  driver.rightPress(strip.get(), {30, 64});
  driver.dispatch();
  runMainFor(0.6);
  driver.rightRelease(strip->itemsContainerView().get(),
                      {button.origin.x + button.size.width / 2, button.origin.y + 2});
  driver.dispatch();
  EXPECT_EQ(target->count(), 4u) << "only the press";
  EXPECT_EQ(runs, 0);
}

TEST_F(TarnwellStripTest, AStripOfNoSideTouchesNoWindow) {
  makeStrip(0, 2);
  const Rect before = panel->frame();
  strip->setItemsVisible(true);
  runMainFor(0.5);
  EXPECT_TRUE(strip->itemsVisible());
  EXPECT_EQ(panel->frame(), before);
}

TEST_F(TarnwellStripTest, TheCloseButtonShowsOnAnItemRestedOn) {
  makeStrip(1, 2);
  strip->setItemsVisible(true);
  runMainFor(0.5);
  const auto item = (*strip->items())[0];
  int closed = 0;
  item->setCloseActionBlock([&](TarnwellStripItemView&) { ++closed; });
  item->setIsHovered(true);
  runMainFor(0.5);
  EXPECT_FALSE(strip->closeButtonView()) << "not before 0.6 s";
  runMainFor(0.15);
  ASSERT_TRUE(strip->closeButtonView());
  // Its top-left corner on the icon's (the 98-point icon of a hovered item).
  const Rect r = item->frameRectForImage();
  const Rect button = strip->closeButtonView()->frame();
  EXPECT_EQ(button.origin.x, item->frame().origin.x + r.origin.x);
  EXPECT_EQ(button.origin.y + button.size.height, r.origin.y + r.size.height);
  strip->closeButtonHit();
  EXPECT_EQ(closed, 1);
  // Within 0.5 s of a close, the next item's button comes after 0.1 s.
  item->setIsHovered(false);
  const auto next = (*strip->items())[1];
  next->setIsHovered(true);
  runMainFor(0.15);
  EXPECT_TRUE(strip->closeButtonView());
  // Leaving takes the button away 0.01 s later.
  next->setIsHovered(false);
  runMainFor(0.02);
  EXPECT_FALSE(strip->closeButtonView());
}

TEST(TarnwellStripItemViewTest, TheIconRectFollowsHoverAndPress) {
  auto item = std::make_shared<TarnwellStripItemView>(Rect{{0, 0}, {128, 128}});
  EXPECT_EQ(item->frameRectForImage(), (Rect{{20, 20}, {88, 88}}));
  item->setIsHovered(true);
  EXPECT_EQ(item->frameRectForImage(), (Rect{{15, 15}, {98, 98}}));
  int runs = 0;
  item->setActionBlock([&](TarnwellStripItemView&) { ++runs; });
  const auto press = *platform::UIEvent::mouseEventWithType(platform::kUIEventTypeLeftMouseDown,
                                                            {64, 64}, 0, 0, 0, 1, 1);
  item->mouseDown(press);
  EXPECT_EQ(item->frameRectForImage(), (Rect{{30, 30}, {68, 68}}));
  item->mouseUp(press);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(item->pressedIcon());
  // Released after the pointer left: no action.
  item->mouseDown(press);
  item->setIsHovered(false);
  item->mouseUp(press);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(item->pressedIcon());
  // A plain right click on an item does nothing.
  item->setIsHovered(true);
  item->rightMouseDown(press);
  item->rightMouseUp(press);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarnwell::testing
