#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "UITestSupport.h"
#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

// A label from the factory is sized to its text before anything gives it a
// width, and shows the text: some opaque pixel is dark.
TEST(TextFieldLabelTest, LabelWithStringIsSizedToItsTextAndDrawsIt) {
  auto label = TextField::labelWithString("Hello");
  EXPECT_EQ(label->frame().size, label->cell()->cellSize());
  ASSERT_GT(label->frame().size.width, 10);
  auto bitmap = label->renderToBitmap(1);
  ASSERT_NE(bitmap, nullptr);
  int darkest = 255;
  for (int y = 0; y < static_cast<int>(label->frame().size.height); ++y) {
    for (int x = 0; x < static_cast<int>(label->frame().size.width); ++x) {
      auto pixel = pixelOf(*bitmap, x, y);
      if (pixel[3] > 128) darkest = std::min(darkest, pixel[0]);
    }
  }
  EXPECT_LT(darkest, 100);
}

// A wrapping field given a width wraps within it; one given none keeps its
// text on one line.
TEST(TextFieldLabelTest, WrappingFieldWrapsOnlyWithinAGivenWidth) {
  auto label = TextField::labelWithString("A rather long text that wraps");
  label->cell()->setWraps(true);
  const Size natural = label->cell()->cellSize();
  EXPECT_EQ(label->sizeThatFits(Size{0, 0}), natural);
  const Size narrow = label->sizeThatFits(Size{60, 0});
  EXPECT_EQ(narrow.width, 60);
  EXPECT_GT(narrow.height, natural.height);
}

}  // namespace
}  // namespace platform::testing
