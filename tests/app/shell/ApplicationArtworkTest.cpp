// The application's pictures drawn at build time (and the platform's "NSUser"
// that the preferences show), each against a small reference image.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/ui/SystemImages.h"

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

std::shared_ptr<platform::Image> bundleImage(const std::string& name) {
  return platform::Image::imageWithContentsOfFile(fs::path(TARNWELL_APP_BUNDLE) / "Contents" /
                                                  "Resources" / (name + ".png"));
}

std::shared_ptr<platform::BitmapImageRep> pixels(const std::shared_ptr<platform::Image>& image) {
  return image ? image->bestRepresentationForScale(1) : nullptr;
}

// Every image a preferences row or the status item names exists and looks
// as drawn.
TEST(ApplicationArtwork, TheRowsIconsAndTheStatusLogosMatchTheirReferences) {
  for (const char* name : {"IconUpdater", "IconScrollWheel", "IconNavigator", "IconPuck",
                           "TarnwellTitleBarLogo", "TarnwellTitleBarLogoSelected"}) {
    SCOPED_TRACE(name);
    auto rep = pixels(bundleImage(name));
    ASSERT_TRUE(rep) << "missing from the bundle";
    EXPECT_TRUE(pt::matchesReferenceImage(*rep, std::string("artwork-") + name));
  }
  auto user = pixels(platform::systemImageNamed("NSUser"));
  ASSERT_TRUE(user);
  EXPECT_TRUE(pt::matchesReferenceImage(*user, "artwork-NSUser"));
}

// The arrows of the page about pushing the pointer stand out on a light
// desktop picture: some of their pixels are dark over near-white.
TEST(ApplicationArtwork, ThePushArrowsStandOutOnANearWhiteDesktop) {
  auto overlay = bundleImage("GuidedTourMoveLeftRight");
  ASSERT_TRUE(overlay);
  const platform::Size size = overlay->size();
  auto context = platform::GraphicsContext::bitmapContext(size, 1);
  ASSERT_TRUE(context);
  {
    platform::GraphicsContext::Scope scope(context);
    platform::Color::deviceWhite(0.95)->setFill();
    context->fillRect({{0, 0}, size});
    overlay->drawInRect({{0, 0}, size});
  }
  auto picture = context->bitmap();
  double darkest = 1;
  const int y = static_cast<int>(picture->pixelsHigh() / 2);
  for (int dy = -12; dy <= 12; ++dy) {
    for (int x = picture->pixelsWide() / 2 + 60; x < picture->pixelsWide() - 60; ++x) {
      const auto c = picture->colorAt(x, y + dy);
      darkest = std::min(darkest, 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]);
    }
  }
  EXPECT_LT(darkest, 0.4);
}

}  // namespace
