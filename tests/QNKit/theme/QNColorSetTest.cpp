/*
 * Checks colour schemes from derivation to use: a set builds its other colours from a primary one,
 * survives archiving in part, and is picked for an image by comparing pixels with the primary
 * colours of a list. Expected components are worked out by hand, so a changed blend or scale
 * factor shows up here. The hex colour helpers are tested at the end.
 */
#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNColorTools.h"
#include "QNKit/theme/QNColorSet.h"
#include "QNKit/theme/QNImageColorSet.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace {

using platform::Color;

// Takes 0 to 255 components and scales them to the 0 to 1 range of the bitmap; the pixels are
// opaque.
std::shared_ptr<platform::BitmapImageRep> filledBitmap(int r, int g, int b, int size = 8) {
  auto rep = platform::BitmapImageRep::make(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) rep->setColorAt(x, y, {r / 255.0, g / 255.0, b / 255.0, 1});
  }
  return rep;
}

TEST(QNColorSetTest, DerivesASchemeFromThePrimaryColour) {
  auto set = QNColorSet::colorSetWithPrimaryColor(Color::deviceRGB(0.4, 0.6, 1.0),
                                                  Color::deviceRGB(1, 1, 1));
  // The expected values equal 15 % of the primary over 85 % of the white passed in: red is 0.4 *
  // 0.15 + 0.85 = 0.91 and green 0.6 * 0.15 + 0.85 = 0.94.
  auto background = set->backgroundColor();
  EXPECT_NEAR(background->redComponent(), 0.91, 1e-12);
  EXPECT_NEAR(background->greenComponent(), 0.94, 1e-12);
  EXPECT_NEAR(background->blueComponent(), 1.0, 1e-12);
  EXPECT_NEAR(background->alphaComponent(), 1.0, 1e-12);
  auto secondary = set->secondaryColor();
  // The primary's saturation is (1.0 - 0.4) / 1.0 = 0.6, and the secondary keeps three quarters of
  // it. Brightness is already 1 and stays there.
  EXPECT_NEAR(secondary->saturationComponent(), 0.6 * 0.75, 1e-12);
  EXPECT_NEAR(secondary->brightnessComponent(), 1, 1e-12);
  EXPECT_NEAR(secondary->hueComponent(), set->primaryColor()->hueComponent(), 1e-12);
  EXPECT_EQ(set->searchColor(), set->primaryColor());
  EXPECT_EQ(set->textColor(), nullptr);
  auto dim = QNColorSet::colorSetWithPrimaryColor(Color::deviceRGB(0.5, 0.25, 0.25),
                                                  Color::deviceRGB(1, 1, 1));
  // Away from the upper limit brightness grows by a quarter: 0.5 * 1.25 = 0.625.
  EXPECT_NEAR(dim->secondaryColor()->brightnessComponent(), 0.625, 1e-12);
  auto explicitSet = QNColorSet::colorSetWithPrimaryColor(Color::rgb(1, 0, 0), Color::rgb(0, 1, 0),
                                                          Color::rgb(0, 0, 1), nullptr);
  // The longer call derives nothing for these two: a null argument leaves the background null, and
  // the search colour does not fall back to the primary.
  EXPECT_EQ(explicitSet->backgroundColor(), nullptr);
  EXPECT_EQ(explicitSet->searchColor(), nullptr);
}

TEST(QNColorSetTest, ArchivesThreeColours) {
  QNColorSet::registerArchiveClass();
  auto set = QNColorSet::colorSetWithPrimaryColor(Color::deviceRGB(0.4, 0.6, 1.0),
                                                  Color::calibratedWhite(0.5));
  // Set so that the null text colour after decoding shows that it is not archived. The search
  // colour, equal to the primary before, is lost in the same way.
  set->setTextColor(Color::blackColor());
  platform::Error error;
  auto data = platform::KeyedArchiver::archivedData(platform::Value(set), &error);
  ASSERT_TRUE(data.has_value());
  auto decoded = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNColorSet"}, &error);
  ASSERT_TRUE(decoded.has_value());
  auto copy = decoded->asObject<QNColorSet>();
  ASSERT_NE(copy, nullptr);
  EXPECT_NEAR(copy->primaryColor()->greenComponent(), 0.6, 1e-12);
  EXPECT_EQ(copy->primaryColor()->colorSpace(), platform::ColorSpace::DeviceRGB);
  EXPECT_NEAR(copy->backgroundColor()->alphaComponent(), 1, 1e-12);
  EXPECT_NE(copy->secondaryColor(), nullptr);
  EXPECT_EQ(copy->textColor(), nullptr);
  EXPECT_EQ(copy->searchColor(), nullptr);
}

TEST(QNImageColorSetTest, MatchesTheNearestQualifiedScheme) {
  auto vibrant =
      QNImageColorSet::vibrantColorSetWithNeutralBackgroundColor(Color::deviceRGB(1, 1, 1));
  auto sets = vibrant->colorSets();
  ASSERT_EQ(sets.size(), 17u);
  auto orange = filledBitmap(252, 136, 15);
  EXPECT_EQ(vibrant->colorSetForImage(orange.get(), {8, 8}), sets[2]);
  // Grey has no hue to match and gets no scheme, so callers must handle null. The gradient list
  // gives null even for the orange that the vibrant list accepts.
  EXPECT_EQ(vibrant->colorSetForImage(filledBitmap(128, 128, 128).get(), {8, 8}), nullptr);
  EXPECT_EQ(QNImageColorSet::vibrantGradientsColorSet()->colorSetForImage(orange.get(), {8, 8}),
            nullptr);
  EXPECT_EQ(vibrant->colorSetForImage(nullptr, {8, 8}), nullptr);
}

TEST(QNImageColorSetTest, TiesGoEarlierAndSmallSharesNeverWin) {
  auto white = Color::deviceRGB(1, 1, 1);
  auto make = [&](int r, int g, int b) {
    return QNColorSet::colorSetWithPrimaryColor(Color::deviceRGB(r / 255.0, g / 255.0, b / 255.0),
                                                white);
  };
  QNImageColorSet twins;
  // Two equal colours in separate objects: the distances tie, and the pointer comparison below
  // tells which object won.
  twins.setColorSets({make(100, 0, 0), make(100, 0, 0)});
  auto sets = twins.colorSets();
  EXPECT_EQ(twins.colorSetForImage(filledBitmap(100, 0, 0).get(), {4, 4}), sets[0]);
  // Nine of ten pixels match the first set far away; one pixel matches a
  // third set exactly but brings under 20 % of all hits.
  auto mixed = platform::BitmapImageRep::make(10, 1);
  for (int x = 0; x < 10; ++x) mixed->setColorAt(x, 0, {60 / 255.0, 0, 0, 1});
  // Replaces the last pixel written by the loop. It equals the second set's primary exactly but is
  // 1 hit in 10, or 10 %, so the first set wins although its nine pixels are 60 steps of red away.
  mixed->setColorAt(9, 0, {0, 0, 200 / 255.0, 1});
  QNImageColorSet picky;
  picky.setColorSets({make(0, 0, 0), make(0, 0, 200)});
  EXPECT_EQ(picky.colorSetForImage(mixed.get(), {10, 1}), picky.colorSets()[0]);
}

TEST(QNColorToolsTest, HexColoursInThreeFlavours) {
  auto color = QNColorTools::colorWithRGBHex(0x1B9AF7, 1.0);
  EXPECT_NEAR(color->redComponent(), 27 / 255.0, 1e-12);
  EXPECT_NEAR(color->greenComponent(), 154 / 255.0, 1e-12);
  EXPECT_NEAR(color->blueComponent(), 247 / 255.0, 1e-12);
  // The top byte of the number is ignored; opacity comes from the second argument.
  EXPECT_TRUE(color->isEqual(*QNColorTools::colorWithRGBHex(0xFF1B9AF7, 1.0)));
  EXPECT_EQ(QNColorTools::colorWithCalibratedRGBHex(0x102030, 0.5)->colorSpace(),
            platform::ColorSpace::CalibratedRGB);
  EXPECT_EQ(QNColorTools::colorWithDeviceRGBHex(0x102030, 0.5)->alphaComponent(), 0.5);
  EXPECT_NEAR(QNColorTools::darkSelectionColor()->redComponent(), 0.7, 1e-12);
  EXPECT_NEAR(QNColorTools::lightToolbarBackgroundColor()->blueComponent(), 0.95, 1e-12);
  auto cg = QNColorTools::QNCGColor(*Color::calibratedWhite(0.5, 0.25));
  ASSERT_NE(cg, nullptr);
  // A grey colour converts to two components, white and alpha, rather than four.
  EXPECT_EQ(cg->numberOfComponents(), 2);
}

}  // namespace
