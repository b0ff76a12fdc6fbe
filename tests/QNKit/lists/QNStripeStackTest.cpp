/*
 * Drives a stack of stripes inside a scroll view and checks the frames, hiding and fades that come
 * out, then measures the notice view that can serve as a stripe's content. Setting the items or
 * resizing the scroll view composes the stack at once, while a visibility change queues the
 * composition, so those tests must run the main loop before they look. Several tests set the title
 * height to 5 as a probe: a composition puts back 30, so a surviving 5 shows that none ran.
 * Expected heights add one point of divider to a stripe's content, and 30 more for a title band.
 */
#include "QNKit/lists/QNStripeStackView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/lists/QNStripeStackItem.h"
#include "QNKit/lists/QNStripeStackNoticeView.h"
#include "platform/graphics/Image.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Scroller.h"

namespace {

using platform::makeRect;
using platform::Rect;
using platform::Size;
using platform::View;
using Items = QNStripeStackView::Items;
namespace pt = platform::testing;

// Size of the scroll view's frame. Without a border the content area is the same size, so stripes
// adding up to less than 200 leave spare height and taller ones bring in the vertical scroller.
constexpr double kWidth = 300;
constexpr double kHeight = 200;

// Builds an item around a plain view of the given height. The view's width of 100 becomes the
// item's minimum width, yet the laid-out stripe takes the full stack width. With no visibility
// rule passed, an item changes only through setVisible.
std::shared_ptr<QNStripeStackItem> stripe(double height, bool visible = true,
                                          std::optional<std::string> title = std::nullopt) {
  return QNStripeStackItem::initWithTitle(std::move(title), std::nullopt,
                                          std::make_shared<View>(makeRect(0, 0, 100, height)),
                                          visible, nullptr);
}

class QNStripeStackTest : public ::testing::Test {
 protected:
  // The stack is created together with its scroll view and handed back through the out parameter,
  // so both members are filled by this one call. Google Test builds a new fixture for each test,
  // so nothing carries over between them.
  void SetUp() override {
    scrollView =
        QNStripeStackView::scrollViewAndStripeStackView(&stack, makeRect(0, 0, kWidth, kHeight));
  }
  // Lets every fade and move of the 0.2 s groups finish.
  void settle() { pt::runMainFor(0.5); }
  // Asked of the platform rather than written as a number, so the expected widths follow whatever
  // scroller width it reports.
  double scrollerWidth() const { return platform::Scroller::scrollerWidth(); }

  std::shared_ptr<QNStripeStackView> stack;
  std::shared_ptr<platform::ScrollView> scrollView;
};

TEST_F(QNStripeStackTest, ClassOperationMakesTheStackTheScrollViewsDocument) {
  ASSERT_TRUE(stack);
  EXPECT_EQ(scrollView->documentView(), stack);
  EXPECT_EQ(scrollView->frame(), makeRect(0, 0, kWidth, kHeight));
  EXPECT_TRUE(scrollView->hasVerticalScroller());
  EXPECT_TRUE(scrollView->autohidesScrollers());
  // Flipped coordinates count y down from the top, which is why the expected frames start at 0 for
  // the first item and grow for the later ones.
  EXPECT_TRUE(stack->isFlipped());
  EXPECT_TRUE(stack->fillEmptySpaceWithFillerView());
  // Following a resize depends on this notification; the resize tests below rely on it being
  // switched on by the class operation.
  EXPECT_TRUE(scrollView->postsFrameChangedNotifications());
  // Without the out parameter the scroll view still comes.
  EXPECT_TRUE(QNStripeStackView::scrollViewAndStripeStackView(nullptr, makeRect(0, 0, 10, 10)));
}

TEST_F(QNStripeStackTest, EmptyStackWithFillerCoversTheContentArea) {
  stack->setItems({});
  EXPECT_EQ(stack->frame(), makeRect(0, 0, kWidth, kHeight));
  ASSERT_TRUE(stack->fillerView());
  EXPECT_EQ(stack->fillerView()->frame(), makeRect(0, 0, kWidth, kHeight));
  EXPECT_TRUE(stack->fillerView()->backgroundGradient());
}

TEST_F(QNStripeStackTest, FillerTakesTheSpaceUnderTheLastItem) {
  auto a = stripe(40), b = stripe(60);
  stack->setItems({a, b});
  EXPECT_EQ(a->frame(), makeRect(0, 0, kWidth, 41));
  EXPECT_EQ(b->frame(), makeRect(0, 41, kWidth, 61));
  EXPECT_EQ(stack->frame(), makeRect(0, 0, kWidth, kHeight));
  // The two stripes take 41 + 61 = 102 points, so the filler starts at y 102 and gets the
  // remaining 98 of the 200.
  EXPECT_EQ(stack->fillerView()->frame(), makeRect(0, 102, kWidth, kHeight - 102));
  // The content view sits above the one-point divider.
  EXPECT_EQ(a->view()->superview(), a.get());
  EXPECT_EQ(a->view()->frame(), makeRect(0, 1, kWidth, 40));
  EXPECT_FALSE(a->isLastItem());
  EXPECT_TRUE(b->isLastItem());
}

TEST_F(QNStripeStackTest, ItemsTallerThanTheFrameMeasureBesideAVerticalScroller) {
  auto a = stripe(150), b = stripe(100, true, "Title");
  stack->setItems({a, b});
  // The stripes need 151 + 131 = 282 points, more than the 200 of the frame, so the width of a
  // vertical scroller comes off before they are laid out. The 131 is 100 of content, 1 of divider
  // and 30 of title band.
  const double width = kWidth - scrollerWidth();
  EXPECT_EQ(stack->frame(), makeRect(0, 0, width, 151 + 131));
  EXPECT_EQ(b->frame(), makeRect(0, 151, width, 131));
  // With no space left over, the filler is parked at a 1 by 1 rect instead of getting a zero or
  // negative height.
  EXPECT_EQ(stack->fillerView()->frame(), makeRect(0, 0, 1, 1));
}

// Whether a scroller is needed is judged against the scroll view's frame,
// not the content area inside its border: items taller than that area but
// not than the frame still measure without one.
TEST_F(QNStripeStackTest, TheScrollerIsJudgedByTheFrameHeight) {
  scrollView->setBorderType(platform::BorderType::Line);
  const double border = platform::ScrollView::borderWidth(platform::BorderType::Line);
  // With no border the frame and the content area would be equal, and the test could not tell
  // which of them is compared.
  ASSERT_GT(border, 0);
  // With its divider line one taller than the content area, one lower than
  // the frame.
  stack->setItems({stripe(kHeight - 2 * border)});
  EXPECT_EQ(stack->frame().size.width, kWidth - 2 * border);
}

TEST_F(QNStripeStackTest, WithoutFillerTheStackIsAsTallAsItsVisibleItems) {
  stack->setFillEmptySpaceWithFillerView(false);
  auto hidden = stripe(500, false);
  stack->setItems({stripe(40), hidden, stripe(20, true, "Band")});
  // The hidden stripe of 500 adds nothing: 40 + 1 and 20 + 1 + 30 make 92. Had it counted, the
  // total would have passed 200 and the width would have shrunk for a scroller too.
  EXPECT_EQ(stack->frame(), makeRect(0, 0, kWidth, 41 + 51));
  EXPECT_EQ(stack->fillerView()->frame(), makeRect(0, 0, 1, 1));
  // Never revealed: still hidden, content not added.
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_EQ(hidden->view()->superview(), nullptr);
}

// One row of the spare-height table. The heights are contents without the divider, and a filler
// height of 1 stands for the parked filler rather than for a real strip of space.
struct SpareCase {
  const char* name;
  double firstMax, secondMax;  // maximum heights (minimum 20 each)
  bool fill;
  double firstHeight, secondHeight, fillerHeight;
};

class QNStripeStackSpareTest : public QNStripeStackTest,
                               public ::testing::WithParamInterface<SpareCase> {};

TEST_P(QNStripeStackSpareTest, SpareHeightGoesToTheEarliestGrowableItems) {
  const SpareCase& c = GetParam();
  // Two stripes of 20 (+1) and a fixed stripe of 107 (+1): 50 points spare.
  auto first = stripe(20), second = stripe(20), fixed = stripe(107);
  // The maximum has to be raised after the item has its view, because setting a view caps the
  // maximum at that view's height. The fixed stripe keeps that cap and so takes none of the spare
  // height.
  first->setMaximumSize({65535, c.firstMax});
  second->setMaximumSize({65535, c.secondMax});
  stack->setFillEmptySpaceWithFillerView(c.fill);
  stack->setItems({first, second, fixed});
  EXPECT_EQ(first->frame().size.height, c.firstHeight + 1);
  EXPECT_EQ(second->frame().size.height, c.secondHeight + 1);
  EXPECT_EQ(second->frame().origin.y, c.firstHeight + 1);
  EXPECT_EQ(stack->fillerView()->frame().size.height, c.fillerHeight);
  // The stack itself only counts minimum heights when it does not fill.
  EXPECT_EQ(stack->frame().size.height, c.fill ? kHeight : 150);
}

// In FirstFullThenSecond the first stripe grows by 30 to its maximum of 50 and the second takes
// the other 20, ending at 40. In BothCappedLeaveTheRestToTheFiller each grows by 10 and the filler
// gets 30. The row names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, QNStripeStackSpareTest,
    ::testing::Values(SpareCase{"FirstTakesAll", 100, 100, true, 70, 20, 1},
                      SpareCase{"FirstFullThenSecond", 50, 100, true, 50, 40, 1},
                      SpareCase{"BothCappedLeaveTheRestToTheFiller", 30, 30, true, 30, 30, 30},
                      SpareCase{"NoneGrows", 20, 20, true, 20, 20, 50},
                      SpareCase{"GrowsEvenWithoutFiller", 30, 100, false, 30, 60, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QNStripeStackTest, SetViewCapsTheMaximumAtTheViewsHeight) {
  auto item = stripe(40);
  EXPECT_EQ(item->minimumSize(), (Size{100, 40}));
  EXPECT_EQ(item->maximumSize(), (Size{65535, 40}));
  // Removing the view brings the minimum down to zero in both directions and the maximum height
  // with it, so an item without content asks for no height and cannot absorb spare height.
  item->setView(nullptr);
  EXPECT_EQ(item->minimumSize(), (Size{0, 0}));
  EXPECT_EQ(item->maximumSize().height, 0);
}

TEST_F(QNStripeStackTest, TitleBandFollowsTheTitle) {
  EXPECT_TRUE(stripe(10, true, "A")->showTitle());
  EXPECT_FALSE(stripe(10)->showTitle());
  // An empty title is still a title.
  EXPECT_TRUE(stripe(10, true, "")->showTitle());
}

TEST_F(QNStripeStackTest, CompositionResetsTitleMetrics) {
  stack->setTitleHeight(5);
  stack->setTitleIndent(2);
  // The setter alone does not compose, so the 5 stays until composeItems runs. Other tests build
  // on exactly this to detect a composition.
  EXPECT_EQ(stack->titleHeight(), 5);
  stack->composeItems();
  EXPECT_EQ(stack->titleHeight(), 30);
  EXPECT_EQ(stack->titleIndent(), 10);
  EXPECT_FALSE(stack->textAttributes().isNone());
}

TEST_F(QNStripeStackTest, UnchangedVisibilityDoesNotRecompose) {
  auto item = stripe(40);
  stack->setItems({item});
  stack->setTitleHeight(5);  // a composition would put back 30
  item->setVisible(true);
  // Runs the main loop long enough for a queued composition to show up; checking at once would
  // pass even if one were waiting.
  settle();
  EXPECT_EQ(stack->titleHeight(), 5);
  item->setVisible(false);
  // Queued, not at once.
  EXPECT_EQ(stack->titleHeight(), 5);
  settle();
  EXPECT_EQ(stack->titleHeight(), 30);
}

TEST_F(QNStripeStackTest, HidingAnItemFadesItAndSlidesTheItemsBelow) {
  auto a = stripe(40), b = stripe(60);
  stack->setItems({a, b});
  // Without this wait the fade-in from setItems could still be running, and the alpha read later
  // would not belong to the fade-out alone.
  settle();  // the first fade-in
  a->setVisible(false);
  pt::drainMainQueue();  // the queued composition
  // Stops about halfway through the 0.2 second animation. The item is partly transparent but not
  // yet hidden, and the one below is on its way from y 41 to 0.
  pt::runMainFor(0.1);
  EXPECT_FALSE(a->isHidden());
  EXPECT_GT(a->alphaValue(), 0);
  EXPECT_LT(a->alphaValue(), 1);
  EXPECT_GT(b->frame().origin.y, 0);
  EXPECT_LT(b->frame().origin.y, 41);
  settle();
  EXPECT_TRUE(a->isHidden());
  // Alpha is back at full once the item is hidden, so hiding rests on the hidden flag and not on a
  // leftover alpha of 0.
  EXPECT_EQ(a->alphaValue(), 1);
  EXPECT_EQ(b->frame(), makeRect(0, 0, kWidth, 61));
  // Hidden items keep their last frame.
  EXPECT_EQ(a->frame(), makeRect(0, 0, kWidth, 41));
  EXPECT_TRUE(b->isLastItem());

  a->setVisible(true);
  settle();
  EXPECT_FALSE(a->isHidden());
  EXPECT_EQ(a->alphaValue(), 1);
  EXPECT_EQ(b->frame(), makeRect(0, 41, kWidth, 61));
}

TEST_F(QNStripeStackTest, ShowingAgainDuringTheFadeOutKeepsTheItem) {
  auto a = stripe(40);
  stack->setItems({a});
  settle();
  a->setVisible(false);
  pt::drainMainQueue();
  pt::runMainFor(0.05);
  ASSERT_FALSE(a->isHidden());  // mid-fade
  a->setVisible(true);
  // Waits past the time at which the interrupted fade-out would have ended. Its ending must not
  // hide the item, since the item has been made visible again in the meantime.
  settle();
  EXPECT_FALSE(a->isHidden());
  EXPECT_EQ(a->alphaValue(), 1);
}

TEST_F(QNStripeStackTest, ScrollViewResizePlacesItemsDirectly) {
  auto a = stripe(40), b = stripe(60);
  stack->setItems({a, b});
  // The frame change reaches the stack through the scroll view's notification, and the checks
  // follow without running the main loop, so the layout has to happen inside this call.
  scrollView->setFrame(makeRect(0, 0, 400, kHeight));
  // No animation: in place at once, content views resized with the item.
  EXPECT_EQ(stack->frame(), makeRect(0, 0, 400, kHeight));
  EXPECT_EQ(b->frame(), makeRect(0, 41, 400, 61));
  EXPECT_EQ(b->view()->frame(), makeRect(0, 1, 400, 60));
  EXPECT_FALSE(platform::AnimationContext::isAnimatingValue(b.get(), "frame"));
}

TEST_F(QNStripeStackTest, OnlyTheFollowedScrollViewsFrameChangesCompose) {
  stack->setItems({stripe(40)});
  stack->setTitleHeight(5);
  auto other = std::make_shared<platform::ScrollView>(makeRect(0, 0, 10, 10));
  // The other scroll view must really post its frame changes; otherwise the surviving 5 would say
  // nothing about whether the stack tells the two senders apart.
  other->setPostsFrameChangedNotifications(true);
  other->setFrame(makeRect(0, 0, 20, 20));
  EXPECT_EQ(stack->titleHeight(), 5);
  scrollView->setFrame(makeRect(0, 0, 250, kHeight));
  EXPECT_EQ(stack->titleHeight(), 30);
}

TEST_F(QNStripeStackTest, DroppedItemsFadeAndLeaveUnlessPutBack) {
  auto keep = stripe(40), drop = stripe(40), back = stripe(40);
  stack->setItems({keep, drop, back});
  settle();
  // Two items start to fade here and stay subviews until the fade ends. One of them returns in the
  // next call, so the end of its earlier fade must not take it out of the stack.
  stack->setItems({keep});
  EXPECT_EQ(drop->superview(), stack.get());  // fading
  stack->setItems({keep, back});              // put back before its fade ended
  settle();
  EXPECT_EQ(drop->superview(), nullptr);
  EXPECT_EQ(back->superview(), stack.get());
  EXPECT_FALSE(back->isHidden());
  // A dropped item is no longer observed.
  stack->setTitleHeight(5);
  drop->setVisible(false);
  settle();
  EXPECT_EQ(stack->titleHeight(), 5);
}

TEST_F(QNStripeStackTest, OutsideAScrollViewNothingIsLaidOut) {
  // This stack has no scroll view to take a size from. Its items are still added as subviews, but
  // they stay hidden at their 1 by 1 starting frame and the stack keeps its own frame.
  auto loose = std::make_shared<QNStripeStackView>(makeRect(0, 0, 100, 100));
  auto item = stripe(40);
  loose->setItems({item});
  EXPECT_EQ(item->superview(), loose.get());
  EXPECT_TRUE(item->isHidden());
  EXPECT_EQ(item->frame(), makeRect(0, 0, 1, 1));
  EXPECT_EQ(loose->fillerView()->frame(), makeRect(0, 0, 1, 1));
  EXPECT_EQ(loose->frame(), makeRect(0, 0, 100, 100));
}

TEST_F(QNStripeStackTest, VisibilityRuleSetsVisibleOnlyWhenItsAnswerDiffers) {
  int calls = 0;
  bool answer = true;
  auto item = QNStripeStackItem::initWithTitle(std::nullopt, "id",
                                               std::make_shared<View>(makeRect(0, 0, 10, 10)), true,
                                               [&](QNStripeStackView* s, QNStripeStackItem&) {
                                                 EXPECT_EQ(s, stack.get());
                                                 ++calls;
                                                 return answer;
                                               });
  stack->setItems({item});
  stack->setTitleHeight(5);
  // The rule answers true while the item is already visible, so nothing is set and no composition
  // is queued. The second call answers false, which changes the flag at once and the layout later.
  item->recalculateVisibilityForStackView(stack.get());
  settle();
  EXPECT_EQ(stack->titleHeight(), 5);
  answer = false;
  item->recalculateVisibilityForStackView(stack.get());
  EXPECT_FALSE(item->visible());
  settle();
  EXPECT_EQ(stack->titleHeight(), 30);
  // One call per recalculation: neither setItems nor the composition that followed the change
  // asked the rule.
  EXPECT_EQ(calls, 2);
  // Without a rule nothing happens.
  auto plain = stripe(10);
  plain->recalculateVisibilityForStackView(stack.get());
  EXPECT_TRUE(plain->visible());
}

TEST_F(QNStripeStackTest, StackFrameIsObservable) {
  // Collects the new frame from every change that carries one. The test looks at the last entry,
  // because a composition may set the frame more than once on its way to the final size.
  struct FrameObserver : platform::KeyValueObserver {
    std::vector<Rect> seen;
    void observeValueForKeyPath(const std::string&, const std::shared_ptr<platform::Object>&,
                                const platform::KeyValueChange& change, const void*) override {
      if (change.newValue) seen.push_back(change.newValue->asRect());
    }
  };
  auto observer = std::make_shared<FrameObserver>();
  // With the filler on, the stack would cover the full 200 points; off, its height is the single
  // stripe's 41, a value that can only come from the items.
  stack->setFillEmptySpaceWithFillerView(false);
  platform::KeyValueObserving::addObserver(stack, observer, "frame",
                                           platform::kKeyValueObservingOptionNew, nullptr);
  stack->setItems({stripe(40)});
  ASSERT_FALSE(observer->seen.empty());
  EXPECT_EQ(observer->seen.back(), makeRect(0, 0, kWidth, 41));
  platform::KeyValueObserving::removeObserver(*stack, observer.get(), "frame");
}

TEST(QNStripeStackNoticeViewTest, EmptyNoticeMeasuresTwiceThePadding) {
  QNStripeStackNoticeView notice(makeRect(0, 0, 1, 1));
  // The padding is 17 above and 17 below. Bottom padding comes on top of that, so 6 more gives 40.
  EXPECT_EQ(notice.heightForWidth(300), 34);
  notice.setBottomPadding(6);
  EXPECT_EQ(notice.heightForWidth(300), 40);
  // An empty text takes no room either.
  notice.setTitle(std::string(), platform::ControlSize::Small, nullptr);
  EXPECT_EQ(notice.heightForWidth(300), 40);
}

TEST(QNStripeStackNoticeViewTest, TextWrapsTallerAtNarrowerWidths) {
  auto notice = QNStripeStackNoticeView::noticeViewWithFrame(
      makeRect(0, 0, 1, 1), "A title", "A body long enough to wrap onto several lines of text",
      nullptr, platform::ControlSize::Small);
  const double wide = notice->heightForWidth(600);
  const double narrow = notice->heightForWidth(120);
  EXPECT_GT(wide, 34 + 8);  // title, gap and body
  EXPECT_GT(narrow, wide);
  // The padding of 17 applies at the sides as well, leaving 166 points for text at a total width
  // of 200. At the width of 120 above only 86 remain, which is what makes the body wrap further.
  EXPECT_EQ(notice->maxTextWidthForTotalWidth(200), 200 - 34);
  // Without a title there is no gap.
  auto bodyOnly = QNStripeStackNoticeView::noticeViewWithFrame(
      makeRect(0, 0, 1, 1), std::nullopt, "Body", nullptr, platform::ControlSize::Small);
  auto both = QNStripeStackNoticeView::noticeViewWithFrame(makeRect(0, 0, 1, 1), "Body", "Body",
                                                           nullptr, platform::ControlSize::Small);
  EXPECT_GT(both->heightForWidth(300) - bodyOnly->heightForWidth(300), 8);
  // The gap of 8 stands only between a title and a body: the two padded
  // single texts add up to the pair less one padding, plus the gap.
  auto titleOnly = QNStripeStackNoticeView::noticeViewWithFrame(
      makeRect(0, 0, 1, 1), "Body", std::nullopt, nullptr, platform::ControlSize::Small);
  // With title height t and body height b, the pair measures 34 + t + 8 + b, while the single
  // notices measure 34 + t and 34 + b. Their sum holds the padding twice and no gap, hence minus
  // 34 and plus 8. Using the same strings makes t and b cancel out whatever the fonts are.
  EXPECT_EQ(both->heightForWidth(300),
            titleOnly->heightForWidth(300) + bodyOnly->heightForWidth(300) - 34 + 8);
  // A missing string leaves the text as it was.
  notice->setTitle(std::nullopt, platform::ControlSize::Small, nullptr);
  EXPECT_EQ(notice->title()->string(), "A title");
}

TEST(QNStripeStackNoticeViewTest, ImageNarrowsTheTextAndSetsAMinimumHeight) {
  auto image = std::make_shared<platform::Image>(Size{40, 80});
  auto notice = QNStripeStackNoticeView::noticeViewWithFrame(
      makeRect(0, 0, 1, 1), std::nullopt, std::nullopt, image, platform::ControlSize::Small);
  // The image takes its own width of 40 plus a space of 20 from the text, leaving 106 of the 200
  // points.
  EXPECT_EQ(notice->maxTextWidthForTotalWidth(200), 200 - 34 - 40 - 20);
  // With no text to measure, the image's height of 80 sets the content height, giving 114 with the
  // padding.
  EXPECT_EQ(notice->heightForWidth(200), 34 + 80);
}

// A notice differs from a plain view in that its height depends on the width, so the stripe has to
// be measured again when the stack gets narrower.
TEST_F(QNStripeStackTest, NoticeContentGrowsTheStripeWithItsText) {
  stack->setFillEmptySpaceWithFillerView(false);
  auto notice = QNStripeStackNoticeView::noticeViewWithFrame(
      makeRect(0, 0, 10, 10), "Notice", "Text that wraps when the stack is narrow enough to wrap",
      nullptr, platform::ControlSize::Small);
  auto item = QNStripeStackItem::initWithTitle(std::nullopt, std::nullopt, notice, true, nullptr);
  stack->setItems({item});
  const double wide = item->frame().size.height;
  // The stripe has no title band, so its height is the notice measured at the full stack width
  // plus the divider.
  EXPECT_EQ(wide, notice->heightForWidth(kWidth) + 1);
  scrollView->setFrame(makeRect(0, 0, 120, kHeight));
  // Compares with greater-than rather than an exact height, since the line breaks depend on the
  // font and a tall result may also lose width to a scroller.
  EXPECT_GT(item->frame().size.height, wide);
}

}  // namespace
