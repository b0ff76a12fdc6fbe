// The item accessory's opening and closing on the virtual clock: the easing,
// the progress at chosen moments, replacing and closing, the display link's
// life and failures, and the scrolling that shows an opening accessory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CollectionTableLayoutTestSupport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/DisplayLink.h"

namespace collection_table_testing {
namespace {

using Accessory = std::shared_ptr<QNCollectionTableViewAccessory>;
using platform::testing::runMainFor;

// Ticks land on the virtual clock's large time values, which round the
// elapsed time by about a microsecond.
constexpr double kTickRounding = 1e-5;

// An item accessory row of `height` points under the item.
Accessory detailFor(IndexPath target, double height = 100) {
  auto accessory = QNCollectionTableViewAccessory::accessoryOfType(
      kQNCollectionTableViewAccessoryTypeItem, "detail", kQNCollectionTableViewAccessoryPinningNone,
      nullptr, [height](auto&&...) { return height; }, {});
  accessory->setTargetIndexPath(target);
  return accessory;
}

// Rows of 20 in one section of 30 under a header of 32, shown 200 high.
struct Animated {
  Animated() : t({30}, 320, 200) {
    t.layout->setRowHeight(20);
    t.layout->setRowSpacing(0);
    t.layOut();
  }
  // Frames of the display cycle: each tick's step, then the view's pass.
  void runFrames(double seconds) {
    for (double shown = 0; shown < seconds - 1e-9; shown += platform::DisplayLink::kRefreshPeriod) {
      runMainFor(platform::DisplayLink::kRefreshPeriod);
      t.layOut();
    }
  }
  double rowHeight(IndexPath target) {
    t.layOut();
    auto row = t.supplementary("detail", target);
    return row && !row->isHidden() ? row->frame().size.height : -1;
  }
  Table t;
};

TEST(QNCollectionTableViewLayoutAnimationTest, EasingIsSymmetricAboutTheMiddle) {
  struct Case {
    double x, y;
  };
  for (const Case& c :
       std::vector<Case>{{0, 0}, {0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1, 1}}) {
    EXPECT_DOUBLE_EQ(QNCollectionTableViewLayout::easeInOutTranslation(c.x), c.y) << c.x;
  }
  for (double x : {0.1, 0.3, 0.45}) {
    EXPECT_NEAR(QNCollectionTableViewLayout::easeInOutTranslation(x) +
                    QNCollectionTableViewLayout::easeInOutTranslation(1 - x),
                1, 1e-12);
  }
}

TEST(QNCollectionTableViewLayoutAnimationTest, AnAccessoryOpensOverTheTransition) {
  Animated a;
  auto detail = detailFor(ip(2, 0));
  a.t.layout->setItemAccessory(detail);
  ASSERT_TRUE(a.t.layout->displayLinkForTesting());
  EXPECT_EQ(a.t.layout->itemAccessoryForIndexPath(ip(2, 0)), detail);
  // Progress at chosen moments: eased, so a quarter of the time gives 1/16.
  struct Moment {
    double seconds, progress;
  };
  double elapsed = 0;
  for (const Moment& m : std::vector<Moment>{{0.05, 0.0625}, {0.1, 0.5}, {0.15, 0.9375}}) {
    runMainFor(m.seconds - elapsed);
    elapsed = m.seconds;
    EXPECT_NEAR(detail->animationProgress(), m.progress, kTickRounding) << m.seconds;
    EXPECT_EQ(a.rowHeight(ip(2, 0)), std::floor(detail->animationProgress() * 100)) << m.seconds;
    EXPECT_TRUE(detail->isAnimating());
  }
  runMainFor(0.1);
  EXPECT_EQ(detail->animationProgress(), 1);
  EXPECT_FALSE(detail->isAnimating());
  EXPECT_EQ(a.rowHeight(ip(2, 0)), 100);
  // The rows below made room; the link stopped a step after the end.
  EXPECT_EQ(a.t.item(ip(3, 0))->frame().origin.y, 32 + 60 + 100);
  EXPECT_EQ(a.t.layout->displayLinkForTesting(), nullptr);
  // The same accessory again changes nothing.
  a.t.layout->setItemAccessory(detail);
  EXPECT_EQ(a.t.layout->displayLinkForTesting(), nullptr);
}

TEST(QNCollectionTableViewLayoutAnimationTest, ReplacingAHalfOpenAccessoryClosesItFromThere) {
  Animated a;
  auto first = detailFor(ip(1, 0));
  auto second = detailFor(ip(4, 0));
  a.t.layout->setItemAccessory(first);
  runMainFor(0.1);
  ASSERT_NEAR(first->animationProgress(), 0.5, kTickRounding);
  const double now = platform::Clock::now();
  a.t.layout->setItemAccessory(second);
  EXPECT_FALSE(first->animationDirectionIn());
  EXPECT_NEAR(first->animationEnd() - now, 0.1, kTickRounding);  // half the time
  EXPECT_NEAR(second->animationEnd() - now, 0.2, kTickRounding);
  runMainFor(0.05);
  // Closing: 0.5 × ease(1 − 0.5); opening: ease(0.25).
  EXPECT_NEAR(first->animationProgress(), 0.25, kTickRounding);
  EXPECT_NEAR(second->animationProgress(), 0.0625, kTickRounding);
  runMainFor(0.1);
  EXPECT_EQ(first->animationProgress(), 0);
  EXPECT_EQ(a.t.layout->itemAccessoryForIndexPath(ip(1, 0)), nullptr);
  EXPECT_EQ(a.rowHeight(ip(1, 0)), -1);
  EXPECT_EQ(a.t.layout->displayedItemAccessories(), (std::vector<Accessory>{second}));

  // None, or an accessory without a target, closes the current one.
  auto untargeted = std::make_shared<QNCollectionTableViewAccessory>();
  runMainFor(0.1);
  a.t.layout->setItemAccessory(untargeted);
  EXPECT_EQ(a.t.layout->itemAccessory(), nullptr);
  EXPECT_FALSE(second->animationDirectionIn());
  runMainFor(0.25);
  EXPECT_TRUE(a.t.layout->displayedItemAccessories().empty());
  EXPECT_EQ(a.t.layout->displayLinkForTesting(), nullptr);
}

TEST(QNCollectionTableViewLayoutAnimationTest, AZeroSpanEndsAtOnceWithoutNaN) {
  // A transition of no time opens fully at the first step, and an accessory
  // closed before it opened (progress 0) is gone at the next one.
  Animated a;
  a.t.layout->setTransitionDuration(0);
  auto detail = detailFor(ip(1, 0));
  a.t.layout->setItemAccessory(detail);
  a.t.layout->advanceAnimations();
  EXPECT_EQ(detail->animationProgress(), 1);
  EXPECT_FALSE(detail->isAnimating());
  EXPECT_EQ(a.rowHeight(ip(1, 0)), 100);

  a.t.layout->setTransitionDuration(0.2);
  auto unopened = detailFor(ip(2, 0));
  a.t.layout->setItemAccessory(unopened);
  a.t.layout->setItemAccessory(nullptr);
  EXPECT_EQ(unopened->animationEnd(), unopened->animationStart());
  a.t.layout->advanceAnimations();
  EXPECT_EQ(unopened->animationProgress(), 0);
  EXPECT_FALSE(unopened->isAnimating());
  // Only the first one, closing over the full duration, is still shown.
  EXPECT_EQ(a.t.layout->displayedItemAccessories(), (std::vector<Accessory>{detail}));
  EXPECT_FALSE(std::isnan(detail->animationProgress()));
}

TEST(QNCollectionTableViewLayoutAnimationTest, ALinkThatFailsIsLoggedAndTriedAgain) {
  struct Case {
    const char* name;
    bool failCreation;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{{"creation", true, "Error creating CVDisplayLink: -6661"},
                                         {"start", false, "Error starting CVDisplayLink: -6661"}}) {
    SCOPED_TRACE(c.name);
    Animated a;
    platform::testing::LogCapture log;
    if (c.failCreation) {
      platform::DisplayLink::failNextCreationForTesting(-6661);
    } else {
      platform::DisplayLink::failNextStartForTesting(-6661);
    }
    auto first = detailFor(ip(1, 0));
    a.t.layout->setItemAccessory(first);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(a.t.layout->displayLinkForTesting(), nullptr);
    runMainFor(0.3);
    EXPECT_EQ(first->animationProgress(), 0);  // no step ran

    // The next transition animates both.
    a.t.layout->setItemAccessory(detailFor(ip(2, 0)));
    runMainFor(0.3);
    EXPECT_EQ(a.t.layout->itemAccessory()->animationProgress(), 1);
  }
}

TEST(QNCollectionTableViewLayoutAnimationTest, TheCallbackNeedsALayout) {
  int error = 0;
  auto link = platform::DisplayLink::createWithActiveDisplays(&error);
  ASSERT_TRUE(link);
  std::uint64_t flags = 0;
  EXPECT_EQ(QNCollectionTableViewLayoutDisplayLinkCallback(*link, 0, 0, 0, &flags, {}),
            platform::kDisplayLinkError);
}

TEST(QNCollectionTableViewLayoutAnimationTest, OpeningNearTheBottomScrollsItIntoView) {
  struct Case {
    const char* name;
    std::int64_t item;
    double height;
    double scrolledTo;
  };
  const std::vector<Case> cases = {
      // Row 3 ends at 112, its accessory at 212: 12 points below the 200 shown.
      {"just enough", 3, 100, 12},
      // Showing all of 180 would need 92; the item stops under the pinned header.
      {"never past the item", 3, 180, 92 - 32},
      {"already visible", 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Animated a;
    a.t.scrollTo(0);
    a.t.layOut();
    a.t.layout->setItemAccessory(detailFor(ip(c.item, 0), c.height));
    a.runFrames(0.3);
    EXPECT_EQ(a.t.clip->bounds().origin.y, c.scrolledTo);
  }
}

}  // namespace
}  // namespace collection_table_testing
