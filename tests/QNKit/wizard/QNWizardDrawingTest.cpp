// How the wizard draws: its panels (picture at its natural size in the top
// left corner, fill, border), and the whole window of a sample task against
// a reference image.
#include <gtest/gtest.h>

#include <memory>

#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardBackgroundView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/testing/RunLoopPump.h"
#include "tools/gallery/WizardSample.h"

namespace {

using platform::testing::pixelOf;

std::shared_ptr<platform::Image> redSquare(int side) {
  auto image = platform::Image::imageWithBitmap(platform::BitmapImageRep::make(side, side));
  image->lockFocus();
  platform::Color::deviceRGB(1, 0, 0)->set();
  platform::BezierPath::fillRect({{0, 0}, {double(side), double(side)}});
  image->unlockFocus();
  return image;
}

TEST(QNWizardBackgroundViewTest, APanelStartsAsAWhiteBoxAndAResetOneShowsOnlyItsPicture) {
  auto panel = std::make_shared<QNWizardBackgroundView>(platform::Rect{{0, 0}, {40, 30}});
  EXPECT_EQ(panel->borderSides(), 15u);
  EXPECT_DOUBLE_EQ(panel->backgroundImageOpacity(), 1.0);
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_FALSE(panel->mouseDownCanMoveWindow());
  auto white = panel->renderToBitmap(1);
  // Translucent white inside, an opaque grey border line on every side.
  EXPECT_EQ(pixelOf(*white, 20, 15), (std::array<int, 4>{255, 255, 255, 179}));
  for (auto [x, y] : {std::pair{0, 15}, {39, 15}, {20, 0}, {20, 29}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(pixelOf(*white, x, y), (std::array<int, 4>{153, 153, 153, 255}));
  }

  panel->resetStyle();
  panel->setBackgroundImage(redSquare(10));
  auto picture = panel->renderToBitmap(1);
  EXPECT_EQ(pixelOf(*picture, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));  // top left
  EXPECT_EQ(pixelOf(*picture, 2, 12)[3], 0);                                 // below it
  EXPECT_EQ(pixelOf(*picture, 20, 15)[3], 0);
  panel->setBackgroundImageOpacity(0.5);
  EXPECT_NEAR(pixelOf(*panel->renderToBitmap(1), 2, 2)[3], 128, 1);
}

TEST(QNWizardDrawingTest, TheSampleWizardWindowMatchesItsReference) {
  auto wizard = QNWizard::initWithTask(makeWizardSampleTask(), false);
  ASSERT_TRUE(wizard->runAsSheet(nullptr, nullptr));
  platform::testing::runMainFor(1.0);
  auto rendering = wizard->wizardWindow()->contentView()->renderToBitmap(1);
  EXPECT_TRUE(platform::testing::matchesReferenceImage(*rendering, "wizard-sample-window"));
}

}  // namespace
