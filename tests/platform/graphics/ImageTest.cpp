#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageEffects.h"
#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

std::shared_ptr<BitmapImageRep> twoColourBitmap() {
  // Top row red, bottom row blue, half transparent on the right.
  auto rep = BitmapImageRep::make(2, 2);
  rep->setColorAt(0, 0, {1, 0, 0, 1});
  rep->setColorAt(1, 0, {1, 0, 0, 0.5});
  rep->setColorAt(0, 1, {0, 0, 1, 1});
  rep->setColorAt(1, 1, {0, 0, 1, 0.5});
  return rep;
}

TEST(ImageTest, PngRoundTripKeepsPixels) {
  auto rep = twoColourBitmap();
  auto png = rep->representationUsingType(BitmapFileType::PNG);
  ASSERT_TRUE(png.has_value());
  auto decoded = BitmapImageRep::imageRepWithData(*png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(pixelOf(*decoded, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixelOf(*decoded, 1, 1)[3], 128);
}

TEST(ImageTest, JpegRoundTripIsCloseAndOpaque) {
  auto rep = BitmapImageRep::make(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) rep->setColorAt(x, y, {0.2, 0.6, 0.8, 1});
  }
  auto jpeg = rep->representationUsingType(BitmapFileType::JPEG,
                                           Value::dictionary({{kImageCompressionFactor, 0.95}}));
  ASSERT_TRUE(jpeg.has_value());
  auto decoded = BitmapImageRep::imageRepWithData(*jpeg);
  ASSERT_NE(decoded, nullptr);
  auto pixel = pixelOf(*decoded, 8, 8);
  EXPECT_NEAR(pixel[0], 51, 3);
  EXPECT_NEAR(pixel[1], 153, 3);
  EXPECT_NEAR(pixel[2], 204, 3);
  EXPECT_EQ(pixel[3], 255);
  EXPECT_FALSE(rep->representationUsingType(BitmapFileType::TIFF).has_value());
}

TEST(ImageTest, DamagedOrHugeDataGivesNothing) {
  auto png = *twoColourBitmap()->representationUsingType(BitmapFileType::PNG);
  Data cut(png.begin(), png.begin() + 40);
  EXPECT_EQ(BitmapImageRep::imageRepWithData(cut), nullptr);
  Data huge = png;
  huge[16] = 0x7f;  // a width of about two billion in the header
  EXPECT_EQ(BitmapImageRep::imageRepWithData(huge), nullptr);
  Data jpegStart = {0xff, 0xd8, 0xff, 0xe0, 0, 0};
  EXPECT_EQ(BitmapImageRep::imageRepWithData(jpegStart), nullptr);
  EXPECT_EQ(BitmapImageRep::imageRepWithData(Data{'G', 'I', 'F'}), nullptr);
  EXPECT_EQ(BitmapImageRep::make(0, 5), nullptr);
}

TEST(ImageTest, DrawsUprightUnflippedAndUpsideDownFlippedUnlessAsked) {
  auto image = Image::imageWithBitmap(twoColourBitmap());
  for (bool respectFlipped : {false, true}) {
    DrawingCanvas canvas({2, 2}, 1, true);
    image->drawInRect(makeRect(0, 0, 2, 2), {}, CompositingOperation::Copy, 1, respectFlipped);
    // Flipped canvas row 0 is the top: red when upright.
    int red = canvas.pixelAt({0.5, 0.5})[0];
    EXPECT_EQ(red == 255, respectFlipped);
  }
  DrawingCanvas plain({2, 2});
  image->drawInRect(makeRect(0, 0, 2, 2), {}, CompositingOperation::Copy, 1);
  EXPECT_EQ(plain.pixelAt({0.5, 1.5})[0], 255);  // red on top, y up
}

TEST(ImageTest, BestRepresentationMatchesTheScale) {
  auto image = std::make_shared<Image>(Size{10, 10});
  auto small = BitmapImageRep::make(10, 10);
  small->setSize({10, 10});
  auto large = BitmapImageRep::make(20, 20);
  large->setSize({10, 10});
  image->addRepresentation(large);
  image->addRepresentation(small);
  EXPECT_EQ(image->bestRepresentationForScale(1), small);
  EXPECT_EQ(image->bestRepresentationForScale(2), large);
  EXPECT_EQ(image->bestRepresentationForScale(3), large);
}

TEST(ImageTest, CapInsetsKeepTheCorners) {
  auto rep = BitmapImageRep::make(3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) rep->setColorAt(x, y, {0, 0, 1, 1});
  }
  rep->setColorAt(1, 1, {1, 0, 0, 1});  // the stretchable middle
  auto image = Image::imageWithBitmap(rep);
  image->setCapInsets({1, 1, 1, 1});
  DrawingCanvas canvas({30, 30});
  image->drawInRect(makeRect(0, 0, 30, 30));
  EXPECT_EQ(canvas.pixelAt({15, 15})[0], 255);
  EXPECT_EQ(canvas.pixelAt({0.5, 0.5})[2], 255);
  EXPECT_EQ(canvas.pixelAt({1.5, 15})[0], 255);  // only one point of edge
}

TEST(ImageTest, LockFocusDrawsIntoTheImage) {
  auto image = std::make_shared<Image>(Size{4, 4});
  ASSERT_TRUE(image->lockFocus());
  GraphicsContext::currentContext()->setFillColor(*Color::rgb(0, 1, 0));
  GraphicsContext::currentContext()->fillRect(makeRect(0, 0, 4, 2));
  image->unlockFocus();
  EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
  auto rep = image->representations().at(0);
  EXPECT_EQ(pixelOf(*rep, 0, 3)[1], 255);  // bottom half, y up
  EXPECT_EQ(pixelOf(*rep, 0, 0)[3], 0);
}

TEST(ImageTest, TonalEffectIsGreyAndKeepsAlpha) {
  auto toned = tonalEffect(*twoColourBitmap());
  auto red = pixelOf(*toned, 0, 0);
  EXPECT_EQ(red[0], red[1]);
  EXPECT_EQ(red[1], red[2]);
  EXPECT_EQ(pixelOf(*toned, 1, 1)[3], 128);
  // Brighter colours stay brighter.
  EXPECT_LT(pixelOf(*toned, 0, 1)[0], red[0]);
}

TEST(ImageTest, NamedImagesComeFromTheResolverAndRegistration) {
  auto image = Image::imageWithBitmap(twoColourBitmap());
  image->setName("TestDot");
  EXPECT_EQ(Image::imageNamed("TestDot"), image);
  image->setName("");
  EXPECT_EQ(Image::imageNamed("TestDot"), nullptr);
}

}  // namespace
}  // namespace platform::testing
