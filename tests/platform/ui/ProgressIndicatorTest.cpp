#include "platform/ui/ProgressIndicator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "UITestSupport.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"

namespace platform::testing {
namespace {

class ProgressIndicatorTest : public UITest {
 protected:
  std::shared_ptr<ProgressIndicator> bar =
      std::make_shared<ProgressIndicator>(Rect{{0, 0}, {200, 20}});

  // The colours along the bar's middle row, one per point.
  std::vector<std::array<int, 4>> middleRow() {
    auto bitmap = bar->renderToBitmap(1);
    std::vector<std::array<int, 4>> row;
    for (int x = 0; x < 200; ++x) row.push_back(pixelOf(*bitmap, x, 10));
    return row;
  }
  static bool isAccent(const std::array<int, 4>& p) { return p[2] > 150 && p[0] < 60; }
  static bool isTrack(const std::array<int, 4>& p) {
    return p[0] == p[1] && p[1] == p[2] && p[0] > 180 && p[3] == 255;
  }
};

TEST_F(ProgressIndicatorTest, KeepsTheValueWithinTheRange) {
  EXPECT_TRUE(bar->isIndeterminate());  // the platform's default
  EXPECT_EQ(bar->minValue(), 0);
  EXPECT_EQ(bar->maxValue(), 100);
  struct Case {
    double min, max, value, expected, fraction;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{0, 100, 25, 25, 0.25}, Case{0, 100, 150, 100, 1},
                        Case{0, 100, -3, 0, 0}, Case{0, 100, nan, 0, 0}, Case{10, 20, 15, 15, 0.5},
                        Case{5, 5, 7, 5, 0}, Case{0, 1, 0.4, 0.4, 0.4}}) {
    bar->setMinValue(c.min);
    bar->setMaxValue(c.max);
    bar->setDoubleValue(c.value);
    EXPECT_DOUBLE_EQ(bar->doubleValue(), c.expected) << c.min << ".." << c.max << " " << c.value;
    EXPECT_DOUBLE_EQ(bar->fractionFilled(), c.fraction) << c.min << ".." << c.max << " " << c.value;
  }
  bar->setMinValue(0);
  bar->setMaxValue(1);
  bar->setDoubleValue(0.9);
  bar->incrementBy(0.5);
  EXPECT_DOUBLE_EQ(bar->doubleValue(), 1);
  // A range narrowed below the value pulls the value in.
  bar->setMaxValue(0.5);
  EXPECT_DOUBLE_EQ(bar->doubleValue(), 0.5);
}

// Determinate: the filled share from the left, the rest bare track.
// Indeterminate: the whole track carries the band, whatever the value.
TEST_F(ProgressIndicatorTest, DrawsTheFilledShareOrTheWholeBand) {
  bar->setIndeterminate(false);
  bar->setDoubleValue(25);
  auto row = middleRow();
  EXPECT_TRUE(isAccent(row[10]));
  EXPECT_TRUE(isAccent(row[45]));
  EXPECT_TRUE(isTrack(row[55]));
  EXPECT_TRUE(isTrack(row[190]));
  EXPECT_EQ(row[0][3], 0);  // outside the track stays clear

  bar->setDoubleValue(0);
  row = middleRow();
  EXPECT_TRUE(isTrack(row[5]));

  bar->setIndeterminate(true);
  row = middleRow();
  int banded = 0;
  for (int x = 5; x < 195; ++x) banded += !isTrack(row[x]);
  EXPECT_EQ(banded, 190);
}

// The band moves with the clock while animating and rests once stopped; a
// determinate bar does not change.
TEST_F(ProgressIndicatorTest, AnimationMovesTheBandUntilStopped) {
  const auto resting = middleRow();
  runMainFor(1);
  EXPECT_EQ(middleRow(), resting);

  bar->startAnimation();
  EXPECT_TRUE(bar->isAnimating());
  runMainFor(0.1);
  const auto moved = middleRow();
  EXPECT_NE(moved, resting);
  bar->stopAnimation();
  EXPECT_FALSE(bar->isAnimating());
  runMainFor(1);
  EXPECT_EQ(middleRow(), moved);

  bar->setIndeterminate(false);
  bar->setDoubleValue(50);
  bar->startAnimation();
  const auto determinate = middleRow();
  runMainFor(0.5);
  EXPECT_EQ(middleRow(), determinate);
  // A bar let go of while animating leaves nothing firing behind it.
  bar.reset();
  runMainFor(0.5);
}

}  // namespace
}  // namespace platform::testing
