/*
 * Drives a navigation bar inside a window and checks its layout, drawing, item list and delegate
 * calls. Items are pushed and popped on the bar directly, and a recording delegate keeps the order
 * in which it is asked and told. Constraint changes show in the frames after layout(), and
 * animated changes need the main run loop pumped first. Tests that walk a case table call SetUp()
 * themselves to get a new window and bar.
 */
#include "QNKit/navigation/QNNavigationBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace {

namespace pt = platform::testing;
using platform::Rect;

std::shared_ptr<QNNavigationItem> item(const std::string& title) {
  auto made = std::make_shared<QNNavigationItem>();
  made->setTitle(title);
  return made;
}

// A view whose fitting height is fixed by a constraint.
// A view of its own height; with a width (a right view) of its own width
// too, without (an adjacent view) as wide as the bar makes it.
std::shared_ptr<platform::View> viewOfHeight(double height, double width = 0) {
  auto view = std::make_shared<platform::View>();
  // Otherwise the view's own frame would be turned into constraints that contradict the height
  // below.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->heightAnchor().constraintEqualToConstant(height)->setActive(true);
  if (width > 0) view->widthAnchor().constraintEqualToConstant(width)->setActive(true);
  return view;
}

// Agrees to everything unless told otherwise: refusedPop holds the title of the item whose pop is
// turned down, and allowBack set to false stops the back button. A request is noted before it is
// answered, so a refused pop leaves a "shouldPop" with no "didPop".
class RecordingDelegate : public QNNavigationBarDelegate {
 public:
  std::vector<std::string> heard;
  std::string refusedPop;
  bool allowBack = true;

  bool navigationBarShouldPushItem(QNNavigationBar&, QNNavigationItem& item) override {
    heard.push_back("shouldPush " + item.title());
    return true;
  }
  void navigationBarDidPushItem(QNNavigationBar&, QNNavigationItem& item) override {
    heard.push_back("didPush " + item.title());
  }
  bool navigationBarShouldPopItem(QNNavigationBar&, QNNavigationItem& item) override {
    heard.push_back("shouldPop " + item.title());
    return item.title() != refusedPop;
  }
  void navigationBarDidPopItem(QNNavigationBar&, QNNavigationItem& item) override {
    heard.push_back("didPop " + item.title());
  }
  bool navigationBarShouldAllowBackButtonPress(QNNavigationBar&) override {
    heard.push_back("back");
    return allowBack;
  }
};

class QNNavigationBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(platform::makeRect(100, 100, 400, 200));
    bar = QNNavigationBar::init();
    auto content = window->contentView();
    content->addSubview(bar);
    // The bottom edge stays free, because a fourth constraint would fix the height and hide what
    // the bar asks for. The top offset of zero matters too: dragging the window depends on the bar
    // touching its top.
    platform::LayoutConstraint::activateConstraints(
        {bar->topAnchor().constraintEqualToAnchor(content->topAnchor()),
         bar->leftAnchor().constraintEqualToAnchor(content->leftAnchor()),
         bar->rightAnchor().constraintEqualToAnchor(content->rightAnchor())});
    window->layoutIfNeeded();
  }
  void layout() { window->layoutIfNeeded(); }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNNavigationBar> bar;
};

TEST_F(QNNavigationBarTest, StartsWithThreeTimesTheFontSizeAndAWhiteLook) {
  EXPECT_EQ(bar->barHeight(), 39);
  EXPECT_EQ(bar->titleImageSize(), (platform::Size{26, 26}));
  EXPECT_EQ(bar->frame().size.height, 39);
  EXPECT_EQ(bar->navigationBarContainer()->frame().size.height, 39);
  EXPECT_EQ(bar->style(), 0);
  EXPECT_EQ(bar->backgroundColor(), platform::Color::whiteColor());
  EXPECT_EQ(bar->borderWidth(), (platform::EdgeInsets{0, 0, 1, 0}));
  EXPECT_TRUE(bar->backButton()->isHidden());
  EXPECT_TRUE(bar->drawSeperatorBetweenBarAndAjacentViews());
  // The bottom line is drawn in the border colour.
  pt::DrawingCanvas canvas({400, 39});
  bar->displayInContext(canvas.context());
  bool bottomLine = false;
  // The line is recognised by its shape: one point high like the bottom border, and 400 wide like
  // the bar in this window.
  for (const auto& fill : canvas.opsOfKind(platform::DrawingOpKind::FillRect)) {
    if (fill.rect.size.height == 1 && fill.rect.size.width == 400) bottomLine = true;
  }
  EXPECT_TRUE(bottomLine);
}

// A height of 30 gives an image of two thirds, 20, just as 39 gives 26, and puts the window
// buttons a third, 10, from the left.
TEST_F(QNNavigationBarTest, BarHeightSetsImageSizeAndWindowButtonMargins) {
  bar->setWindowButtonsStyle(1);
  bar->setBarHeight(30);
  layout();
  EXPECT_EQ(bar->titleImageSize(), (platform::Size{20, 20}));
  EXPECT_EQ(bar->frame().size.height, 30);
  auto buttons = bar->windowButtonsView()->frame();
  EXPECT_EQ(buttons.origin.x, 10);
  EXPECT_EQ(bar->backButton()->frame().origin.x - (buttons.origin.x + buttons.size.width), 12);
  bar->setWindowButtonsStyle(0);
  EXPECT_EQ(bar->windowButtonsView()->superview(), nullptr);
}

// The button's title comes from the item below the top one, while hideBackButton is read from the
// top item. With one item left there is nothing to go back to, so the button is hidden and its
// title emptied.
TEST_F(QNNavigationBarTest, TheBackButtonShowsThePreviousTitle) {
  struct Case {
    const char* name;
    std::string firstTitle;
    bool hideBackButton;
    bool hidden;
    std::string title;
  };
  // Title and visibility are independent: an empty title does not hide the button, and a hidden
  // button still carries the previous title.
  const Case cases[] = {
      {"titled", "General", false, false, "General"},
      {"untitled", "", false, false, ""},
      {"hidden by the item", "General", true, true, "General"},
  };
  for (const auto& c : cases) {
    // The test runner has already called this once; the new call drops the item left over from the
    // previous case, which would otherwise become part of this one.
    SetUp();
    bar->pushNavigationItem(item(c.firstTitle), false);
    EXPECT_TRUE(bar->backButton()->isHidden()) << c.name;
    EXPECT_EQ(bar->titleLabel()->stringValue(), c.firstTitle) << c.name;
    auto second = item("Detail");
    second->setHideBackButton(c.hideBackButton);
    bar->pushNavigationItem(second, false);
    EXPECT_EQ(bar->backButton()->isHidden(), c.hidden) << c.name;
    EXPECT_EQ(bar->backButton()->title(), c.title) << c.name;
    EXPECT_EQ(bar->titleLabel()->stringValue(), "Detail") << c.name;
    EXPECT_EQ(bar->backItem()->title(), c.firstTitle) << c.name;
    bar->popNavigationItemAnimated(false);
    EXPECT_TRUE(bar->backButton()->isHidden()) << c.name;
    EXPECT_EQ(bar->backButton()->title(), "") << c.name;
  }
}

// barHeightWithItem() answers for an item that is not on the bar yet, and pushing that item must
// then give the same height in the frame. The row counts 39 unless the item hides it, and the
// adjacent view adds its own height: 39 + 30 = 69, or 30 alone without the row.
TEST_F(QNNavigationBarTest, HeightWithAnItemCountsItsRowAndAdjacentView) {
  struct Case {
    bool hideBar;
    double adjacent;  // 0: none
    double height;
  };
  const Case cases[] = {{true, 30, 30}, {true, 0, 0}, {false, 30, 69}, {false, 0, 39}};
  for (const auto& c : cases) {
    SetUp();
    auto shown = item("Tabs");
    shown->setHideNavigationBar(c.hideBar);
    if (c.adjacent > 0) shown->setAdjacentView(viewOfHeight(c.adjacent));
    EXPECT_EQ(bar->barHeightWithItem(shown.get()), c.height) << c.hideBar << " " << c.adjacent;
    bar->pushNavigationItem(item("Root"), false);
    bar->pushNavigationItem(shown, false);
    layout();
    EXPECT_EQ(bar->frame().size.height, c.height) << c.hideBar << " " << c.adjacent;
    if (c.adjacent > 0) {
      auto adjacent = bar->currentAdjacentView();
      ASSERT_EQ(adjacent, shown->adjacentView());
      // Under the row, as wide as it; the row draws the separator meanwhile.
      EXPECT_EQ(adjacent->frame().size.width, 400);
      EXPECT_EQ(bar->navigationBarContainer()->borderWidth().bottom, 1);
    }
  }
}

// A pop over several items is all or nothing. The delegate is asked from the lowest item to the
// top, B then C, and removal starts after the last yes, so C's refusal also keeps B, which had
// been agreed to.
TEST_F(QNNavigationBarTest, ARefusedPopKeepsEveryItem) {
  auto delegate = std::make_shared<RecordingDelegate>();
  bar->setDelegate(delegate);
  auto root = item("A");
  bar->pushNavigationItem(root, false);
  bar->pushNavigationItem(item("B"), false);
  bar->pushNavigationItem(item("C"), false);
  delegate->heard.clear();
  delegate->refusedPop = "C";
  bar->popToNavigationItem(root, false);
  EXPECT_EQ(bar->items().size(), 3u);
  EXPECT_EQ(delegate->heard, (std::vector<std::string>{"shouldPop B", "shouldPop C"}));
  delegate->heard.clear();
  delegate->refusedPop.clear();
  bar->popToNavigationItem(root, false);
  EXPECT_EQ(bar->items().size(), 1u);
  EXPECT_EQ(delegate->heard,
            (std::vector<std::string>{"shouldPop B", "shouldPop C", "didPop B", "didPop C"}));
  // An item not on the list pops nothing.
  bar->popToNavigationItem(item("A"), false);
  // Items are matched by identity: the one passed above shares the title "A" with the root but is
  // another object.
  EXPECT_EQ(bar->items().size(), 1u);
}

TEST_F(QNNavigationBarTest, TheBackButtonPopsUnlessTheDelegateTakesIt) {
  auto delegate = std::make_shared<RecordingDelegate>();
  bar->setDelegate(delegate);
  bar->pushNavigationItem(item("A"), false);
  bar->pushNavigationItem(item("B"), false);
  delegate->allowBack = false;
  bar->backButton()->performClick(nullptr);
  EXPECT_EQ(bar->items().size(), 2u);
  delegate->allowBack = true;
  bar->backButton()->performClick(nullptr);
  // The pop started by the button gets a second of run loop time to finish before the count is
  // read.
  pt::runMainFor(1);
  EXPECT_EQ(bar->items().size(), 1u);
  EXPECT_EQ(delegate->heard.back(), "didPop B");
}

// The push is looked at after 0.15 seconds and again after 0.45, when it has settled. In between,
// both right views share the bar, one fading out as the other fades in, while the height grows
// from 39 towards 39 + 30 = 69.
TEST_F(QNNavigationBarTest, AnAnimatedPushFadesTheViewsAndSettlesAtTheEnd) {
  auto first = item("A");
  auto oldRight = viewOfHeight(20, 40);
  first->setRightView(oldRight);
  bar->pushNavigationItem(first, false);
  layout();
  auto second = item("B");
  auto newRight = viewOfHeight(20, 40);
  second->setRightView(newRight);
  second->setAdjacentView(viewOfHeight(30));
  bar->pushNavigationItem(second, true);
  pt::runMainFor(0.15);
  layout();
  // Half way: both right views are in the bar, the height between 39 and 69.
  EXPECT_EQ(oldRight->superview(), bar.get());
  EXPECT_LT(oldRight->alphaValue(), 1);
  EXPECT_GT(newRight->alphaValue(), 0);
  EXPECT_GT(bar->frame().size.height, 39);
  EXPECT_LT(bar->frame().size.height, 69);
  pt::runMainFor(0.3);
  layout();
  EXPECT_EQ(oldRight->superview(), nullptr);
  // The alpha must go back to 1 once the view is out of the bar, or a later pop that shows the
  // first item again would bring back a faded view.
  EXPECT_EQ(oldRight->alphaValue(), 1);
  EXPECT_EQ(newRight->alphaValue(), 1);
  EXPECT_EQ(bar->frame().size.height, 69);
  EXPECT_FALSE(bar->backButton()->isHidden());
  // Right view: 10 points inside the row's right end.
  EXPECT_EQ(newRight->frame().origin.x + newRight->frame().size.width, 390);
}

// Going back to style 0 differs from never having left it. The effect views go and the white
// background returns, but the line is black and the separator flag stays false, whereas a new bar
// starts with it true.
TEST_F(QNNavigationBarTest, StyleTwoThenZeroKeepsTheBlackLine) {
  bar->setStyle(2);
  ASSERT_NE(bar->vibrantBackgroundView(), nullptr);
  ASSERT_NE(bar->backgroundTintView(), nullptr);
  EXPECT_EQ(bar->vibrantBackgroundView()->material(), platform::kVisualEffectMaterialLight);
  // Here the row lives inside the tint view, so the change back has to move it to the bar, or it
  // would vanish along with that view.
  EXPECT_EQ(bar->navigationBarContainer()->superview(), bar->backgroundTintView().get());
  EXPECT_FALSE(bar->drawSeperatorBetweenBarAndAjacentViews());
  bar->setStyle(0);
  EXPECT_EQ(bar->vibrantBackgroundView(), nullptr);
  EXPECT_EQ(bar->backgroundTintView(), nullptr);
  EXPECT_EQ(bar->backgroundColor(), platform::Color::whiteColor());
  EXPECT_EQ(bar->navigationBarContainer()->superview(), bar.get());
  EXPECT_EQ(bar->borderColor(), platform::Color::blackColor());
  EXPECT_EQ(bar->borderWidth(), (platform::EdgeInsets{0, 0, 1, 0}));
  EXPECT_FALSE(bar->drawSeperatorBetweenBarAndAjacentViews());
  bar->setStyle(1);
  EXPECT_EQ(bar->vibrantBackgroundView()->material(), platform::kVisualEffectMaterialTitlebar);
  EXPECT_EQ(bar->borderWidth(), (platform::EdgeInsets{0, 0, 0, 0}));
}

// The window follows the pointer's offset: from (200, 20) to (230, 10) is +30 and -10, which takes
// the origin from (100, 100) to (130, 90).
TEST_F(QNNavigationBarTest, APressDragsTheWindowOnlyWhenTheBarTouchesItsTop) {
  pt::EventDriver driver(window);
  driver.press(bar.get(), {200, 20});
  driver.drag(bar.get(), {230, 10});
  driver.release(bar.get(), {230, 10});
  driver.dispatch();
  EXPECT_EQ(window->frame().origin, (platform::Point{130, 90}));

  // One point lower: an ordinary click.
  auto content = window->contentView();
  // Edits the constraint that SetUp() installed, since a second top constraint with another
  // constant would conflict with it.
  for (const auto& constraint : content->constraints()) {
    if (constraint->firstItemPointer() == bar.get() &&
        constraint->firstAttribute() == platform::LayoutAttribute::Top) {
      constraint->setConstant(1);
    }
  }
  layout();
  const platform::Point before = window->frame().origin;
  driver.press(bar.get(), {200, 20});
  driver.drag(bar.get(), {230, 10});
  driver.release(bar.get(), {230, 10});
  driver.dispatch();
  EXPECT_EQ(window->frame().origin, before);
}

// The states build on one another, so their order matters: dark grey before the window is made
// key, the selection colour after that, and the same colour mixed with a quarter of black while
// highlighted.
TEST_F(QNNavigationBarTest, TheBackButtonDrawsInTheColourOfItsState) {
  bar->pushNavigationItem(item("General"), false);
  bar->pushNavigationItem(item("Detail"), false);
  layout();
  const auto& button = bar->backButton();
  auto draw = [&] {
    pt::DrawingCanvas canvas(button->bounds().size);
    button->drawRect(button->bounds());
    auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
    auto strokes = canvas.opsOfKind(platform::DrawingOpKind::Stroke);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(strokes.size(), 1u);
    // A failed expectation above does not leave the lambda, so this keeps an empty list from being
    // indexed.
    if (texts.empty() || strokes.empty()) return std::array<double, 4>{};
    EXPECT_EQ(texts[0].text, "General");
    EXPECT_EQ(texts[0].color, strokes[0].color);
    // The chevron sits left of the title.
    EXPECT_LT(strokes[0].rect.origin.x + strokes[0].rect.size.width, texts[0].rect.origin.x);
    return strokes[0].color;
  };
  const auto darkGrey = platform::Color::calibratedWhite(1.0 / 3.0)->rgba();
  EXPECT_EQ(draw(), darkGrey);
  window->makeKeyAndOrderFront();
  const auto& selection = platform::Color::alternateSelectedControlColor();
  EXPECT_EQ(draw(), selection->rgba());
  button->setHighlighted(true);
  EXPECT_EQ(draw(),
            selection->blendedColorWithFraction(0.25, *platform::Color::blackColor())->rgba());
  // Arrow width (half the title height) + 3 + title width.
  const auto size = button->intrinsicContentSize();
  // Arrow and gap alone would only equal the right-hand side, so the strict comparison shows that
  // the title takes up room.
  EXPECT_GT(size.width, size.height / 2 + 3);
}

}  // namespace
