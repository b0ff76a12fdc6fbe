/*
 * Pushes plain coloured views into a transition container and checks what can be seen from
 * outside: the order of phase calls and completions, the frames, shadows and alpha of the
 * wrappers, the size constraints, the focus and the drawn pixels. Each push puts its view in a
 * wrapper; the old wrapper stays the current one until the transition ends, and further pushes
 * wait in a queue. Time passes only when a test pumps the main run loop, so the start state can be
 * read straight after a push and the middle of an animation after a short pump.
 */
#include "QNKit/controls/QNTransitionView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

namespace {

using platform::Size;
using platform::View;
namespace pt = platform::testing;

// A content view of a fixed size and colour that can take the focus.
class TransitionContentView : public View {
 public:
  TransitionContentView(Size size, std::shared_ptr<platform::Color> color)
      : View(platform::Rect{{0, 0}, size}), color_(std::move(color)) {}
  // Without this the focus test could not make a content view the first responder.
  bool acceptsFirstResponder() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override {
    auto context = platform::GraphicsContext::currentContext();
    context->setFillColor(*color_);
    // A flat fill lets a single pixel tell which view is showing at a point.
    context->fillRect(dirtyRect);
  }

 private:
  std::shared_ptr<platform::Color> color_;
};

// Holds a window whose content view is the container, and a journal that the recording blocks
// append to. Tests with a table of cases call SetUp again for each case to get a fresh window and
// container. SetUp does not empty the journal, so a test that compares it must clear it itself.
class QNTransitionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(platform::makeRect(0, 0, 100, 60));
    transition = QNTransitionView::transitionViewWithFrame(platform::makeRect(0, 0, 100, 60));
    window->setContentView(transition);
  }

  // The default size equals the container's, so such a push causes no change of size.
  std::shared_ptr<TransitionContentView> content(Size size = {100, 60}) {
    return std::make_shared<TransitionContentView>(size, platform::Color::rgb(0.2, 0.4, 0.8));
  }
  // Records phases, and the completion as "C", under a name.
  QNTransitionView::EventBlock phases(const std::string& name) {
    // Phase 4 under the name "b" is recorded as "b4". The block holds a pointer to the fixture, so
    // transitions that use it have to finish while the fixture is alive.
    return [this, name](QNTransitionView&, unsigned phase) {
      journal.push_back(name + std::to_string(phase));
    };
  }
  QNTransitionView::Completion completion(const std::string& name) {
    return [this, name] { journal.push_back(name + "C"); };
  }
  // The distance of a wrapper's top edge below the container's top edge.
  double topOffset(const View& view) {
    // Frames are measured from the bottom edge, so the top has to be worked out. In a container 60
    // high, a wrapper 60 high at y = -60 gives 60 - (-60 + 60) = 60: it sits just below the
    // visible area.
    return transition->bounds().size.height - (view.frame().origin.y + view.frame().size.height);
  }
  // The wrapper that is not the current one during a transition.
  std::shared_ptr<View> incomingHelper() {
    // Works only between a push and the end of its animation, while both wrappers are subviews and
    // the outgoing one still counts as current. With a single wrapper it returns null.
    for (const auto& subview : transition->subviews()) {
      if (subview != transition->currentHelperView()) return subview;
    }
    return nullptr;
  }

  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNTransitionView> transition;
  std::vector<std::string> journal;
};

TEST_F(QNTransitionViewTest, PhasesComeInTheOrderOfTheirPath) {
  struct Case {
    const char* name;
    bool withCurrent;
    unsigned kind;
    std::vector<std::string> expected;
  };
  // The two paths differ in the place of phase 6. The immediate path reports it after the
  // completion, the animated one before phases 2 and 3.
  const std::vector<std::string> immediate = {"b1", "b4", "b5", "b2", "b3", "bC", "b6", "b7"};
  const std::vector<std::string> animated = {"b1", "b4", "b5", "b6", "b2", "b3", "bC", "b7"};
  const Case cases[] = {
      {"the first push is immediate", false, QNTransitionView::kPush, immediate},
      {"kind 0", true, QNTransitionView::kImmediate, immediate},
      {"kinds above 10 act as 0", true, 11, immediate},
      {"a push animates", true, QNTransitionView::kPush, animated},
  };
  for (const auto& c : cases) {
    SetUp();
    // Skipped in the first case, which shows that even an animating kind takes the immediate path
    // when there is nothing to move out.
    if (c.withCurrent) transition->pushView(content(), 0, nullptr, nullptr);
    pt::runMainFor(1);
    // Drops what the previous case recorded, as SetUp leaves the journal alone.
    journal.clear();
    transition->pushView(content(), c.kind, phases("b"), completion("b"));
    pt::runMainFor(1);
    EXPECT_EQ(journal, c.expected) << c.name;
    // Between transitions one wrapper fills the container, its view fills it.
    ASSERT_EQ(transition->subviews().size(), 1u) << c.name;
    auto helper = transition->currentHelperView();
    EXPECT_EQ(transition->subviews()[0], helper) << c.name;
    EXPECT_EQ(helper->frame(), transition->bounds()) << c.name;
    EXPECT_EQ(transition->currentView()->frame(), helper->bounds()) << c.name;
    EXPECT_EQ(helper->shadow(), nullptr) << c.name;
    // The fixed size holds only during a transition. Afterwards the limits take over again, and
    // the container may be resized within them.
    EXPECT_FALSE(transition->fixedWidthConstraint()->isActive()) << c.name;
    EXPECT_TRUE(transition->maxWidthConstraint()->isActive()) << c.name;
  }
}

TEST_F(QNTransitionViewTest, EachKindMovesTheWrappersItsWay) {
  struct Case {
    unsigned kind;
    // For kinds 1 to 5 these are x origins, for 6 to 10 distances of the top edge below the
    // container's top. Kind 6, for example, starts its incoming wrapper 60 above the container
    // while the outgoing one leaves 60 downwards.
    double incomingStart, outgoingEnd;  // along the kind's axis
    // The current wrapper lost its shadow when it arrived; kind 9 hands it
    // the incoming one's.
    bool incomingShadow, outgoingShadow, incomingBelow, fadesIn;
  };
  // Both views 100 x 60, so the start and target sizes agree.
  const Case cases[] = {
      {1, -100, -20, true, false, false, false},  {2, -100, -20, false, false, false, false},
      {3, -100, 0, false, false, false, false},   {4, -100, 100, false, false, false, false},
      {5, 100, -100, false, false, false, false}, {6, -60, 60, true, false, false, false},
      {7, 60, -60, true, false, false, false},    {8, 60, 0, true, false, false, false},
      {9, 0, 60, false, true, true, false},       {10, 0, 0, true, false, false, true},
  };
  for (const auto& c : cases) {
    SetUp();
    transition->pushView(content(), 0, nullptr, nullptr);
    pt::runMainFor(1);
    auto outgoing = transition->currentHelperView();
    transition->pushView(content(), c.kind, nullptr, nullptr);
    // Fetched before the run loop is pumped, because the incoming wrapper turns into the current
    // one when the transition ends.
    auto incoming = incomingHelper();
    ASSERT_NE(incoming, nullptr) << c.kind;
    const bool horizontal = c.kind <= 5;
    auto along = [&](const View& v) { return horizontal ? v.frame().origin.x : topOffset(v); };
    // The start state is laid out before the animation begins.
    EXPECT_EQ(along(*incoming), c.incomingStart) << c.kind;
    EXPECT_EQ(along(*outgoing), 0) << c.kind;
    // The subviews come back as plain views, and the cast relies on the container having no
    // subviews but its wrappers.
    EXPECT_EQ(static_cast<bool>(static_cast<QNTransitionHelperView&>(*incoming).shadow()),
              c.incomingShadow)
        << c.kind;
    EXPECT_EQ(static_cast<bool>(outgoing->shadow()), c.outgoingShadow) << c.kind;
    // Subviews are ordered from back to front, so the front of the list is the lowest view. Only
    // kind 9 puts the incoming wrapper under the outgoing one, which slides away and uncovers it.
    EXPECT_EQ(transition->subviews().front() == incoming, c.incomingBelow) << c.kind;
    EXPECT_EQ(incoming->alphaValue(), c.fadesIn ? 0 : 1) << c.kind;
    EXPECT_TRUE(transition->fixedWidthConstraint()->constant() == 100) << c.kind;
    // Half-way (0.3 s by default) both are on their way.
    pt::runMainFor(0.15);
    // A wrapper that starts at 0 does not move, and the strict comparison with 0 would fail for
    // it. Absolute values let one check serve both directions.
    if (c.incomingStart != 0) {
      EXPECT_GT(std::abs(along(*incoming)), 0) << c.kind;
      EXPECT_LT(std::abs(along(*incoming)), std::abs(c.incomingStart)) << c.kind;
    }
    // The same guard for kinds 3, 8 and 10, whose outgoing wrapper stays at 0.
    if (c.outgoingEnd != 0) {
      EXPECT_GT(std::abs(along(*outgoing)), 0) << c.kind;
      EXPECT_LT(std::abs(along(*outgoing)), std::abs(c.outgoingEnd)) << c.kind;
    }
    if (c.fadesIn) {
      EXPECT_GT(incoming->alphaValue(), 0) << c.kind;
      EXPECT_LT(incoming->alphaValue(), 1) << c.kind;
    }
    if (c.kind == QNTransitionView::kSlideInFromLeftShrinkingBehind) {
      // Shrinking about its centre.
      platform::Rect shown = outgoing->layer()->presentationLayer()->frame();
      // The size is read from the presentation layer, which holds the values on screen in
      // mid-animation. The wrapper of 100 x 60 must keep its centre at (50, 30) while its width
      // lies between 90 and 99.
      EXPECT_LT(shown.size.width, 99);
      EXPECT_GT(shown.size.width, 90);
      EXPECT_NEAR(shown.origin.x + shown.size.width / 2, 50, 1e-6);
      EXPECT_NEAR(shown.origin.y + shown.size.height / 2, 30, 1e-6);
    }
    // Together with the first pump this makes 0.35 s, just past the 0.3 s of the animation.
    pt::runMainFor(0.2);
    EXPECT_EQ(transition->currentHelperView(), incoming) << c.kind;
    EXPECT_EQ(outgoing->superview(), nullptr) << c.kind;
    EXPECT_EQ(incoming->frame(), transition->bounds()) << c.kind;
    EXPECT_EQ(incoming->alphaValue(), 1) << c.kind;
  }
}

TEST_F(QNTransitionViewTest, PushesWaitForTheRunningTransitionInArrivalOrder) {
  transition->pushView(content(), 0, phases("a"), completion("a"));
  pt::runMainFor(1);
  journal.clear();
  auto b = content({80, 50});
  auto c = content({120, 40});
  transition->pushView(b, QNTransitionView::kPush, phases("b"), completion("b"));
  transition->pushView(c, QNTransitionView::kPop, phases("c"), completion("c"));
  // The last queued view is already c, although neither b nor c is current yet; b is still moving
  // in.
  EXPECT_EQ(transition->lastQueuedCurrentView(), c);
  EXPECT_EQ(transition->currentView() != b, true);
  // Slightly longer than one transition of 0.3 s, so b is finished and c has started but not
  // ended. That is why the journal stops at c6 below.
  pt::runMainFor(0.31);
  // c starts only after b's completion and last phase.
  std::vector<std::string> expected = {"b1", "b4", "b5", "b6", "b2", "b3",
                                       "bC", "b7", "c1", "c4", "c5", "c6"};
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(transition->currentView(), b);
  // b was pushed with its own size as minimum and maximum.
  EXPECT_EQ(transition->minWidthConstraint()->constant(), 80);
  EXPECT_EQ(transition->maxHeightConstraint()->constant(), 50);
  pt::runMainFor(0.31);
  EXPECT_EQ(transition->currentView(), c);
  // Being pushed with its own size as both limits, c forces a target width of 120, above the 80
  // that b left.
  EXPECT_EQ(transition->fixedWidthConstraint()->constant(), 120);
  // The constraints hold the new size already, but the bounds take it only in a layout pass.
  window->layoutIfNeeded();
  EXPECT_EQ(transition->bounds().size, (Size{120, 40}));

  // A waiting push dropped by a flush never runs; the running one finishes.
  journal.clear();
  // With the queue idle this push starts at once, so the flush further down can drop only e.
  transition->pushView(content(), QNTransitionView::kPush, phases("d"), completion("d"));
  transition->pushView(content(), QNTransitionView::kPush, phases("e"), completion("e"));
  transition->flushQueue();
  pt::runMainFor(1);
  EXPECT_EQ(journal.back(), "d7");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "eC"), 0);
  // Pushing the current view only completes; the queue goes on after it.
  journal.clear();
  // The completion comes before the call returns and no phase is reported, so "fC" stands alone in
  // the first comparison.
  transition->pushView(transition->currentView(), QNTransitionView::kPush, phases("f"),
                       completion("f"));
  transition->queueBlock([this](std::function<void()> done) {
    // The block is held back until the main queue is drained, even though nothing is animating;
    // the two comparisons below show the journal before and after that.
    journal.push_back("g");
    done();
  });
  EXPECT_EQ(journal, (std::vector<std::string>{"fC"}));
  pt::drainMainQueue();
  EXPECT_EQ(journal, (std::vector<std::string>{"fC", "g"}));
}

TEST_F(QNTransitionViewTest, TargetSizesAndLimitsFollowThePushedSizes) {
  struct Case {
    const char* name;
    // The target is the current size raised to the minimum and then cut to the maximum, each
    // dimension by itself. With 100 x 60 now, a minimum of 150 x 80 and a maximum of 120 x 70, it
    // goes to 150 x 80 and then to 120 x 70. The minimum limit is cut in the same way, so it never
    // exceeds the maximum. A zero in the maximum becomes 65536.
    Size minimum, maximum, target, limitMin, limitMax;
  };
  const Case cases[] = {
      {"the current size within the limits", {50, 30}, {200, 200}, {100, 60}, {50, 30}, {200, 200}},
      {"raised to the minimum", {150, 80}, {300, 300}, {150, 80}, {150, 80}, {300, 300}},
      {"the maximum wins over a larger minimum, in the limits too",
       {150, 80},
       {120, 70},
       {120, 70},
       {120, 70},
       {120, 70}},
      {"0 x 0 means unbounded", {150, 0}, {0, 0}, {150, 60}, {150, 0}, {65536, 65536}},
      {"one zero dimension is unbounded too",
       {150, 80},
       {0, 70},
       {150, 70},
       {150, 70},
       {65536, 70}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Gives the container a current view and a size of 100 x 60, the starting point of the targets
    // in the table.
    transition->pushView(content(), 0, nullptr, nullptr);
    pt::runMainFor(1);
    transition->pushView(content(), c.minimum, c.maximum, QNTransitionView::kPush, nullptr,
                         nullptr);
    pt::runMainFor(1);
    // The fixed constraints are inactive by now, but keep the constant of the last transition and
    // so still show its target.
    EXPECT_EQ(transition->fixedWidthConstraint()->constant(), c.target.width) << c.name;
    EXPECT_EQ(transition->fixedHeightConstraint()->constant(), c.target.height) << c.name;
    EXPECT_EQ(transition->minWidthConstraint()->constant(), c.limitMin.width) << c.name;
    EXPECT_EQ(transition->minHeightConstraint()->constant(), c.limitMin.height) << c.name;
    EXPECT_EQ(transition->maxWidthConstraint()->constant(), c.limitMax.width) << c.name;
    EXPECT_EQ(transition->maxHeightConstraint()->constant(), c.limitMax.height) << c.name;
  }
}

TEST_F(QNTransitionViewTest, AnAnimatedTransitionTakesTheFocusOutOfTheOutgoingWrapper) {
  for (unsigned kind : {QNTransitionView::kImmediate, QNTransitionView::kPush}) {
    SetUp();
    auto focused = content();
    transition->pushView(focused, 0, nullptr, nullptr);
    pt::runMainFor(1);
    // The test means nothing unless the focus really is inside the wrapper that is about to leave.
    ASSERT_TRUE(window->makeFirstResponder(focused));
    transition->pushView(content(), kind, nullptr, nullptr);
    if (kind == QNTransitionView::kImmediate) {
      // Read before the run loop is pumped: an immediate push does not move the focus by itself,
      // while an animated one hands it to the window before the movement starts.
      EXPECT_EQ(window->firstResponder(), focused);
    } else {
      EXPECT_EQ(window->firstResponder(), window);
    }
    pt::runMainFor(1);
  }
}

TEST_F(QNTransitionViewTest, APushWithoutAWrapperStillCompletesAndTheQueueGoesOn) {
  transition->pushView(content(), 0, nullptr, nullptr);
  pt::runMainFor(1);
  // A null view yields no wrapper, so the push follows the immediate order although its kind
  // animates. It leaves no current wrapper behind either, which is why m after it is immediate
  // too.
  transition->pushView(nullptr, QNTransitionView::kPush, phases("n"), completion("n"));
  transition->pushView(content(), QNTransitionView::kPush, phases("m"), completion("m"));
  pt::runMainFor(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"n1", "n4", "n5", "n2", "n3", "nC", "n6", "n7", "m1",
                                               "m4", "m5", "m2", "m3", "mC", "m6", "m7"}));
  EXPECT_NE(transition->currentView(), nullptr);
}

TEST_F(QNTransitionViewTest, BackgroundColourDecidesOpacityAndFill) {
  auto shown = content({60, 60});
  // The explicit limits keep the container at 100 x 60. Without them the view's own 60 x 60 would
  // be used for both.
  transition->pushView(shown, {100, 60}, {100, 60}, 0, nullptr, nullptr);
  pt::runMainFor(1);
  auto helper = transition->currentHelperView();
  EXPECT_TRUE(transition->isOpaque());
  EXPECT_TRUE(helper->isOpaque());
  // An alpha below 1 is enough to end the opacity, and the wrapper follows the container's colour
  // without a new push.
  transition->setBackgroundColor(platform::Color::rgb(1, 0, 0, 0.5));
  EXPECT_FALSE(transition->isOpaque());
  EXPECT_FALSE(helper->isOpaque());
  transition->setBackgroundColor(nullptr);
  EXPECT_FALSE(transition->isOpaque());
  EXPECT_FALSE(helper->isOpaque());
  // Outside a transition view a wrapper is opaque.
  QNTransitionHelperView loose;
  EXPECT_TRUE(loose.isOpaque());
  EXPECT_TRUE(transition->layer() != nullptr);  // layer-backed once in the window

  // Without a colour nothing of the container's own shows; with one it fills.
  auto empty = QNTransitionView::transitionViewWithFrame(platform::makeRect(0, 0, 20, 20));
  empty->setBackgroundColor(nullptr);
  // Index 3 is alpha; 0 means that neither the container nor anything in it has painted the pixel.
  EXPECT_EQ(pt::pixelOf(*empty->renderToBitmap(1), 10, 10)[3], 0);
  empty->setBackgroundColor(platform::Color::rgb(0, 1, 0));
  EXPECT_EQ(pt::pixelOf(*empty->renderToBitmap(1), 10, 10), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(QNTransitionViewTest, MidTransitionPicture) {
  transition->setBackgroundColor(platform::Color::rgb(0.9, 0.9, 0.9));
  transition->pushView(content(), 0, nullptr, nullptr);
  pt::runMainFor(1);
  transition->pushView(
      std::make_shared<TransitionContentView>(Size{100, 60}, platform::Color::rgb(0.9, 0.5, 0.1)),
      QNTransitionView::kCoverFromBelow, nullptr, nullptr);
  // A third of the way through, the incoming view covers part of the lower side and leaves the top
  // to the outgoing one.
  pt::runMainFor(0.1);
  // At scale 2 the 100 x 60 container gives 200 x 120 pixels. The pixels read below, at rows 4 and
  // 116 of column 100, lie 2 points from the top and the bottom edge, in the middle of the width.
  auto picture = transition->renderToBitmap(2);
  // The picture goes to the folder named by the environment variable, or to the system's temporary
  // folder if that is not set.
  const char* folder = std::getenv("TARNWELL_TEST_OUTPUT");
  auto path = std::filesystem::path(folder ? folder : std::filesystem::temp_directory_path()) /
              "transition-cover.png";
  EXPECT_TRUE(picture->writePNG(path.string()));
  // Top: the outgoing blue view; bottom: the incoming orange one moving up.
  EXPECT_EQ(pt::pixelOf(*picture, 100, 4)[2], 204);
  // Red of the incoming view: 0.9 * 255 = 229.5, stored as 230.
  EXPECT_EQ(pt::pixelOf(*picture, 100, 116)[0], 230);
  // Lets the transition end before the fixture and its window are released.
  pt::runMainFor(1);
}

}  // namespace
