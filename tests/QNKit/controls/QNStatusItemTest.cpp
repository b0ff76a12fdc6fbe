#include "QNKit/controls/QNStatusItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QNKit/NSCategories/NSButtonCell_QNStatusItem.h"
#include "QNKit/controls/QNStatusItemWindow.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using platform::makeRect;
using platform::Rect;
namespace pt = platform::testing;

// A content controller that writes its veil and unveil notices to a journal.
class StatusContentController : public platform::ViewController,
                                public QNNavigationViewControllerItem {
 public:
  StatusContentController(std::string name, std::vector<std::string>* journal,
                          platform::Size size = {160, 90})
      : name_(std::move(name)), journal_(journal), size_(size) {}
  void viewWillUnveil() override { journal_->push_back(name_ + ":willUnveil"); }
  void viewDidUnveil() override { journal_->push_back(name_ + ":didUnveil"); }
  void viewWillVeil() override { journal_->push_back(name_ + ":willVeil"); }
  void viewDidVeil() override { journal_->push_back(name_ + ":didVeil"); }

 protected:
  void loadView() override {
    auto view = std::make_shared<platform::View>(Rect{{0, 0}, size_});
    view->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(
        "H:[v(w)]", {{"w", size_.width}}, {{"v", view}}));
    view->addConstraints(platform::LayoutConstraint::constraintsWithVisualFormat(
        "V:[v(h)]", {{"h", size_.height}}, {{"v", view}}));
    setView(view);
  }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
  platform::Size size_;
};

// The anchor: a 20-point view in a 22-point strip at the top of the 1440 x 900
// screen, the way a status bar button hangs.
class QNStatusItemWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anchorWindow = platform::Window::make(makeRect(0, 878, 1440, 22));
    anchor = std::make_shared<platform::View>(makeRect(700, 0, 20, 22));
    anchorWindow->contentView()->addSubview(anchor);
    window = QNStatusItemWindow::statusItemWindow();
    window->setPositionRelativeToView(anchor);
    controller = std::make_shared<StatusContentController>("A", &journal);
    window->setItemWindowContentViewController(controller);
  }
  void TearDown() override { window->setItemWindowContentViewController(nullptr); }

  // First, so that it outlives the window, which veils its content as it goes.
  std::vector<std::string> journal;
  std::shared_ptr<platform::Window> anchorWindow;
  std::shared_ptr<platform::View> anchor;
  std::shared_ptr<QNStatusItemWindow> window;
  std::shared_ptr<StatusContentController> controller;
};

TEST_F(QNStatusItemWindowTest, TheContentSizesTheWindowAndItHangsCentredUnderTheView) {
  // Arrow strip 10 over the 160 x 90 content; top edge 2 points below the view.
  EXPECT_EQ(window->frame(), makeRect(630, 776, 160, 100));
  EXPECT_EQ(window->level(), platform::kStatusWindowLevel);
  EXPECT_EQ(window->collectionBehavior(), 321u);
  EXPECT_EQ(window->styleMask(), platform::kWindowStyleMaskNonactivatingPanel);
  EXPECT_FALSE(window->isOpen());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(QNStatusItemWindowTest, PlacementKeepsOffTheSideEdges) {
  struct Case {
    double viewX;  // in the strip, 20 wide
    double width;  // of the window
    double expectedX;
  };
  const Case cases[] = {
      {700, 160, 630},     // centred: 710 - 80
      {1400, 160, 1270},   // would end at 1490: 10 points off the right edge
      {1405, 161, 1269},   // floor of half the width, then the right margin
      {5, 160, 10},        // would start at -65: 10 points off the left edge
      {700, 1430, 10},     // cannot keep both margins: the left one wins
      {699.5, 160.5, 629}  // floor(709.5 - 80)
  };
  for (const auto& c : cases) {
    anchor->setFrameOrigin({c.viewX, 0});
    const Rect placed = window->frameRect(makeRect(3, 4, c.width, 50), anchor.get());
    EXPECT_EQ(placed, makeRect(c.expectedX, 826, c.width, 50)) << c.viewX << " " << c.width;
  }
  // Without a view the rectangle stays as it is.
  EXPECT_EQ(window->frameRect(makeRect(3, 4, 5, 6), nullptr), makeRect(3, 4, 5, 6));
  // A view outside any window hangs from the origin of an empty screen.
  auto loose = std::make_shared<platform::View>(makeRect(500, 500, 20, 20));
  EXPECT_EQ(window->frameRect(makeRect(0, 0, 100, 40), loose.get()), makeRect(10, -42, 100, 40));
}

TEST_F(QNStatusItemWindowTest, TheArrowPointsAtTheViewEvenWhenTheWindowIsPushedAside) {
  // The window is 160 wide with corners of radius 5; the arrow's base is 40
  // wide, so its tip stays within 25…135 of the window, where the base is
  // on the straight edge.
  struct ArrowCase {
    double viewX;  // the view's centre is 10 further
    double tipX;   // in the window
  };
  for (ArrowCase c : {
           ArrowCase{700, 80},    // centred
           ArrowCase{1390, 130},  // pushed aside: still pointing at the view
           ArrowCase{1395, 135},  // the last place the base fits
           ArrowCase{1415, 135},  // the view nearer the edge: the arrow stops
           ArrowCase{2, 25},      // the same at the left edge
       }) {
    SCOPED_TRACE(c.viewX);
    anchor->setFrameOrigin({c.viewX, 0});
    window->setFrame(window->frame(), false);
    const Rect arrow = window->arrowPath()->bounds();
    EXPECT_DOUBLE_EQ(platform::midX(arrow), c.tipX);
    if (c.tipX != 25 && c.tipX != 135) {
      EXPECT_DOUBLE_EQ(window->frame().origin.x + platform::midX(arrow), c.viewX + 10);
    }
    EXPECT_GE(arrow.origin.x, 5);
    EXPECT_LE(platform::maxX(arrow), 155);
    EXPECT_EQ(arrow.size.height, 10);
  }
  // A window too narrow for the arrow beside its corners centres it.
  window->setCornerRadius(70);
  EXPECT_DOUBLE_EQ(platform::midX(window->arrowPath()->bounds()), 80);
}

TEST_F(QNStatusItemWindowTest, FollowsTheViewWhenItsWindowMoves) {
  anchorWindow->setFrameOrigin({-200, 878});
  EXPECT_EQ(window->frame().origin, (platform::Point{430, 776}));
  // Other windows moving change nothing.
  auto other = platform::Window::make(makeRect(0, 0, 10, 10));
  other->setFrameOrigin({50, 50});
  EXPECT_EQ(window->frame().origin, (platform::Point{430, 776}));
  // Nor does the old view's window once another view is the anchor.
  window->setPositionRelativeToView(nullptr);
  anchorWindow->setFrameOrigin({0, 878});
  EXPECT_EQ(window->frame().origin, (platform::Point{430, 776}));
}

TEST_F(QNStatusItemWindowTest, FadeAndSlideAtChosenMoments) {
  int shown = 0;
  window->showWindowWithCompletionHandler([&] { ++shown; });
  // At once: 10 points higher, nearly transparent, open and in front, not key.
  EXPECT_EQ(window->frame().origin, (platform::Point{630, 786}));
  EXPECT_DOUBLE_EQ(window->alphaValue(), 0.01);
  EXPECT_TRUE(window->isOpen());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willUnveil"}));
  pt::runMainFor(0.1);
  EXPECT_GT(window->alphaValue(), 0.5);  // eased out: more than half way at half time
  EXPECT_LT(window->alphaValue(), 1);
  EXPECT_GT(window->frame().origin.y, 776);
  EXPECT_LT(window->frame().origin.y, 786);
  EXPECT_EQ(window->frame().size, (platform::Size{160, 100}));
  EXPECT_EQ(shown, 0);
  pt::runMainFor(0.15);
  EXPECT_EQ(shown, 1);
  EXPECT_DOUBLE_EQ(window->alphaValue(), 1);
  EXPECT_EQ(window->frame(), makeRect(630, 776, 160, 100));
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willUnveil", "A:didUnveil"}));

  // Showing again: the completion at once, nothing else.
  window->showWindowWithCompletionHandler([&] { ++shown; });
  EXPECT_EQ(shown, 2);

  journal.clear();
  int hidden = 0;
  window->hideWindowWithCompletionHandler([&] { ++hidden; });
  EXPECT_TRUE(window->isOpen());  // until the fade ends
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willVeil"}));
  pt::runMainFor(0.1);
  EXPECT_GT(window->alphaValue(), 0.5);  // eased in: less than half way at half time
  EXPECT_GT(window->frame().origin.y, 776);
  pt::runMainFor(0.15);
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(window->isOpen());
  EXPECT_FALSE(window->isVisible());
  EXPECT_DOUBLE_EQ(window->alphaValue(), 0);
  // Placed under the view again once the slide is over.
  EXPECT_EQ(window->frame(), makeRect(630, 776, 160, 100));
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willVeil", "A:didVeil"}));
}

TEST_F(QNStatusItemWindowTest, EachTransitionMovesAndFadesItsWay) {
  struct Case {
    unsigned transition;
    double startAlpha;  // just after the show request
    double startY;
    bool completesAtOnce;
  };
  const Case cases[] = {
      {0, 1, 776, true},
      {1, 0, 776, false},
      {2, 0.01, 786, false},
      {7, 1, 776, false},  // no visible change, but its 0.2 s all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transition);
    auto w = QNStatusItemWindow::statusItemWindow();
    std::vector<std::string> log;
    w->setItemWindowContentViewController(std::make_shared<StatusContentController>("B", &log));
    w->setPositionRelativeToView(anchor);
    w->setFrameOrigin({0, 0});  // re-placed under the view all the same
    w->setTransition(c.transition);
    w->setAlphaValue(0.5);
    bool done = false;
    w->showWindowWithCompletionHandler([&] { done = true; });
    EXPECT_DOUBLE_EQ(w->alphaValue(), c.startAlpha);
    EXPECT_EQ(w->frame().origin.y, c.startY);
    EXPECT_EQ(done, c.completesAtOnce);
    EXPECT_EQ(log.size(), c.completesAtOnce ? 2u : 1u);
    EXPECT_EQ(w->isKeyWindow(), c.completesAtOnce);
    pt::runMainFor(0.25);
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(w->alphaValue(), 1);
    EXPECT_EQ(w->frame(), makeRect(630, 776, 160, 100));
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_EQ(log, (std::vector<std::string>{"B:willUnveil", "B:didUnveil"}));

    done = false;
    w->hideWindowWithCompletionHandler([&] { done = true; });
    EXPECT_EQ(done, c.completesAtOnce);
    pt::runMainFor(0.25);
    EXPECT_TRUE(done);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(log,
              (std::vector<std::string>{"B:willUnveil", "B:didUnveil", "B:willVeil", "B:didVeil"}));
  }
}

TEST_F(QNStatusItemWindowTest, ReplacingTheControllerTellsBothOnlyWhileOpen) {
  auto second = std::make_shared<StatusContentController>("B", &journal, platform::Size{200, 50});
  window->setItemWindowContentViewController(second);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(controller->view()->superview(), nullptr);
  EXPECT_EQ(second->view()->superview(), window->containerView().get());
  EXPECT_EQ(window->frame().size, (platform::Size{200, 60}));

  window->setTransition(QNStatusItemWindow::kTransitionNone);
  window->showWindowWithCompletionHandler(nullptr);
  journal.clear();
  window->setItemWindowContentViewController(controller);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"B:willVeil", "B:didVeil", "A:willUnveil", "A:didUnveil"}));
  journal.clear();
  // A controller without the notices is simply not told.
  auto plain = std::make_shared<platform::ViewController>(
      std::make_shared<platform::View>(makeRect(0, 0, 10, 10)));
  window->setItemWindowContentViewController(plain);
  window->setItemWindowContentViewController(nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willVeil", "A:didVeil"}));
}

TEST_F(QNStatusItemWindowTest, Picture) {
  window->setArrowColor(platform::Color::rgb(0.95, 0.95, 0.95));
  window->setContainerBackgroundColor(platform::Color::rgb(0.95, 0.95, 0.95));
  anchor->setFrameOrigin({1405, 0});  // pushed left: the arrow is off centre
  window->setFrame(window->frame(), false);
  window->setTransition(QNStatusItemWindow::kTransitionNone);
  window->showWindowWithCompletionHandler(nullptr);
  window->display();
  const auto& picture = window->backingBitmap();
  ASSERT_NE(picture, nullptr);
  const char* folder = std::getenv("TARNWELL_TEST_OUTPUT");
  auto path = std::filesystem::path(folder ? folder : std::filesystem::temp_directory_path()) /
              "status-item-window.png";
  EXPECT_TRUE(picture->writePNG(path.string()));
  const double scale = window->backingScaleFactor();
  // Window x 1270: the view's centre (1415) is at 145, but the arrow stops
  // with its tip at 135, where its 40-wide base still clears the corner.
  auto at = [&](double x, double yFromTop) {
    return pt::pixelOf(*picture, static_cast<int>(x * scale), static_cast<int>(yFromTop * scale));
  };
  EXPECT_GT(at(135, 1)[3], 200);  // the tip
  EXPECT_GT(at(135, 9)[3], 200);  // the arrow near its base, under the tip
  EXPECT_EQ(at(80, 1)[3], 0);     // beside the arrow: clear
  EXPECT_EQ(at(158, 9.5)[3], 0);  // the window's last points: no arrow cut by its edge
  EXPECT_EQ(at(0, 10)[3], 0);     // the container's rounded corner
  EXPECT_GT(at(80, 50)[3], 200);  // the container
  EXPECT_NEAR(at(80, 50)[0], 242, 1);
}

// The shared status item's behaviour through its button in the status bar.
class QNStatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Application::sharedApplication();
    NSButtonCell_QNStatusItem::load();
    item = QNStatusItem::init();
    item->setStatusImage(
        std::make_shared<platform::Image>("icon", platform::Size{16, 16}, std::nullopt));
    item->setVisible(true);
    item->window()->setItemWindowContentViewController(
        std::make_shared<StatusContentController>("A", &journal));
    button = item->statusItem()->button();
    driver = std::make_unique<pt::EventDriver>(platform::StatusBar::systemStatusBar()->window());
  }
  void TearDown() override { item->window()->setItemWindowContentViewController(nullptr); }
  void press() {
    driver->press(button.get(), {4, 4});
    driver->dispatch();
  }
  void release() {
    driver->release(button.get(), {4, 4});
    driver->dispatch();
  }

  std::vector<std::string> journal;  // outlives the item's window
  std::shared_ptr<QNStatusItem> item;
  std::shared_ptr<platform::StatusBarButton> button;
  std::unique_ptr<pt::EventDriver> driver;
};

TEST_F(QNStatusItemTest, VisibilityMakesAFreshItemEachTime) {
  auto first = item->statusItem();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(item->statusImage()->isTemplate());
  EXPECT_EQ(button->image(), item->statusImage());
  EXPECT_EQ(button->cell()->sendActionOnMask(), 30u);
  EXPECT_EQ(item->window()->positionRelativeToView(), button);
  item->setVisible(false);
  EXPECT_EQ(item->statusItem(), nullptr);
  EXPECT_EQ(item->window()->positionRelativeToView(), button);  // kept from before
  EXPECT_TRUE(platform::StatusBar::systemStatusBar()->statusItems().empty());
  EXPECT_EQ(first->button()->target(), nullptr);
  item->setVisible(true);
  EXPECT_NE(item->statusItem(), first);
  EXPECT_EQ(platform::StatusBar::systemStatusBar()->statusItems().size(), 1u);
}

TEST_F(QNStatusItemTest, AQuickClickOpensTheNextPressCloses) {
  press();
  EXPECT_TRUE(item->window()->isOpen());
  pt::runMainFor(0.1);
  release();
  pt::runMainFor(0.3);
  EXPECT_TRUE(item->window()->isOpen());
  EXPECT_TRUE(item->window()->isKeyWindow());
  EXPECT_TRUE(button->isHighlighted());  // held while open
  press();
  release();
  pt::runMainFor(0.3);
  EXPECT_FALSE(item->window()->isOpen());
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(journal,
            (std::vector<std::string>{"A:willUnveil", "A:didUnveil", "A:willVeil", "A:didVeil"}));
}

TEST_F(QNStatusItemTest, HoldingLongerThanTheIntervalClosesOnRelease) {
  press();
  pt::runMainFor(0.5);
  EXPECT_TRUE(item->window()->isOpen());
  release();
  pt::runMainFor(0.3);
  EXPECT_FALSE(item->window()->isOpen());
  // The right button does the same.
  driver->rightPress(button.get(), {4, 4});
  driver->dispatch();
  pt::runMainFor(0.3);
  EXPECT_TRUE(item->window()->isOpen());
}

TEST_F(QNStatusItemTest, RequestsRunOneAfterAnotherAndRepeatsAnswerAtOnce) {
  std::vector<std::string> done;
  item->showWindowWithCompletionHandler([&] { done.push_back("show"); });
  item->showWindowWithCompletionHandler([&] { done.push_back("show again"); });
  EXPECT_EQ(done, (std::vector<std::string>{"show again"}));
  item->hideWindowWithCompletionHandler([&] { done.push_back("hide"); });
  item->hideWindowWithCompletionHandler([&] { done.push_back("hide again"); });
  EXPECT_EQ(done, (std::vector<std::string>{"show again", "hide again"}));
  // The jobs start on the main queue: nothing has happened yet.
  EXPECT_FALSE(item->window()->isOpen());
  pt::drainMainQueue();
  EXPECT_TRUE(item->window()->isOpen());
  pt::runMainFor(0.1);
  // The hide waits for the opening to end.
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willUnveil"}));
  pt::runMainFor(0.12);
  EXPECT_EQ(done, (std::vector<std::string>{"show again", "hide again", "show"}));
  EXPECT_EQ(journal, (std::vector<std::string>{"A:willUnveil", "A:didUnveil", "A:willVeil"}));
  pt::runMainFor(0.25);
  EXPECT_EQ(done, (std::vector<std::string>{"show again", "hide again", "show", "hide"}));
  EXPECT_FALSE(item->window()->isOpen());
}

TEST_F(QNStatusItemTest, ResigningKeyOrHidingTheApplicationCloses) {
  for (int way = 0; way < 2; ++way) {
    item->showWindowWithCompletionHandler(nullptr);
    pt::runMainFor(0.3);
    ASSERT_TRUE(item->window()->isKeyWindow());
    if (way == 0) {
      auto other = platform::Window::make(makeRect(0, 0, 50, 50));
      other->makeKeyWindow();
    } else {
      platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidHideNotification);
    }
    pt::runMainFor(0.3);
    EXPECT_FALSE(item->window()->isOpen()) << way;
  }
  // Another window resigning leaves it open.
  item->showWindowWithCompletionHandler(nullptr);
  pt::runMainFor(0.3);
  platform::NotificationCenter::defaultCenter().post(platform::kWindowDidResignKeyNotification,
                                                     platform::Window::make(makeRect(0, 0, 5, 5)));
  pt::runMainFor(0.3);
  EXPECT_TRUE(item->window()->isOpen());
}

TEST_F(QNStatusItemTest, TheForcedHighlightIsTheCellsOwnFlag) {
  auto& cell = *button->cell();
  EXPECT_FALSE(NSButtonCell_QNStatusItem::statusBarButtonHighlightForced(cell));
  cell.setHighlighted(true);
  EXPECT_TRUE(button->isHighlighted());  // its own highlight still shows
  cell.setHighlighted(false);
  NSButtonCell_QNStatusItem::setStatusBarButtonHighlightForced(cell, true);
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_TRUE(cell.associatedObject(NSButtonCell_QNStatusItem::kStatusBarButtonHighlightForcedKey)
                  .boolValue());
  // Other cells keep their own answer.
  platform::ButtonCell plain;
  NSButtonCell_QNStatusItem::setStatusBarButtonHighlightForced(plain, true);
  EXPECT_FALSE(plain.isHighlighted());
  EXPECT_TRUE(NSButtonCell_QNStatusItem::qn_isHighlighted(plain));
}

}  // namespace
