// An action bar read from a window's archive: the frame of its record and
// the border sides that frame gives, as one made in code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QNKit/controls/QNActionBarView.h"
#include "platform/testing/ViewArchives.h"

namespace {

using platform::makeRect;

std::shared_ptr<QNActionBarView> unarchivedBar(const std::string& frame) {
  QNActionBarView::registerArchiveClass();
  return std::dynamic_pointer_cast<QNActionBarView>(
      platform::testing::unarchivedViewRecord("QNActionBarView", frame));
}

TEST(QNActionBarViewCodingTest, AnArchivedBarTakesItsFrameAndItsBorderSides) {
  struct Case {
    const char* frame;
    platform::Rect expected;
    std::uint32_t sides;  // top only at the left edge, else all four
  };
  for (const Case& c : {Case{"{{0, 0}, {240, 24}}", makeRect(0, 0, 240, 24), 4},
                        Case{"{{12, 0}, {200, 22}}", makeRect(12, 0, 200, 22), 15}}) {
    SCOPED_TRACE(c.frame);
    const auto bar = unarchivedBar(c.frame);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), c.expected);
    EXPECT_EQ(bar->borderSides(), c.sides);
    EXPECT_EQ(bar->borderSides(), QNActionBarView(c.expected).borderSides());
    EXPECT_EQ(bar->style(), 0u);
    EXPECT_FALSE(bar->effectView());
  }
}

TEST(QNActionBarViewCodingTest, AMalformedFrameMakesNoBar) {
  EXPECT_FALSE(unarchivedBar("{{0, 0}, {240}}"));
  EXPECT_FALSE(unarchivedBar("{{0, 0}, {-1, 24}}"));
}

}  // namespace
