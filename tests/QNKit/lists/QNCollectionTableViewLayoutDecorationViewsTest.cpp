/*
 * Checks that the two decoration views paint just the rectangle passed to drawRect, each in its
 * own opaque colour. Each case draws on a new canvas, which is then asked for its filled rects and
 * for one pixel.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutDecorationViews.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/testing/DrawingTestSupport.h"

namespace {

using platform::makeRect;

TEST(QNCollectionTableViewLayoutDecorationViewsTest, EachFillsTheRectItIsAskedToDraw) {
  struct Case {
    std::shared_ptr<platform::View> view;
    std::array<int, 4> pixel;
  };
  const Case cases[] = {
      {std::make_shared<QNCollectionTableViewLayoutGridCell>(makeRect(0, 0, 40, 1)),
       {230, 230, 230, 255}},
      {std::make_shared<QNCollectionTableViewLayoutInterItemGapIndicator>(makeRect(0, 0, 40, 3)),
       {0, 122, 255, 255}},
  };
  for (const Case& c : cases) {
    platform::testing::DrawingCanvas canvas({40, 10});
    // Narrower than the 40 points of either view, so filling the whole bounds would fail.
    c.view->drawRect(makeRect(0, 0, 30, 1));
    EXPECT_EQ(canvas.filledRects(), (std::vector<platform::Rect>{makeRect(0, 0, 30, 1)}));
    EXPECT_EQ(canvas.pixelAt({10, 0.5}), c.pixel);
  }
}

}  // namespace
