// The updater window's title bar names the application's updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// Dark (text) pixels in the middle of the window picture's title row.
int darkPixelsInTitleRow(const platform::BitmapImageRep& picture) {
  int dark = 0;
  // For a picture 600 pixels wide the scan covers x 180 to 419 and y 2 to 19. The picture must be
  // at least 240 wide and 20 high, or colorAt is asked for pixels outside it.
  const int middle = picture.pixelsWide() / 2;
  for (int y = 2; y < 20; ++y) {
    for (int x = middle - 120; x < middle + 120; ++x) {
      const auto c = picture.colorAt(x, y);
      // The brightest channel decides, so a saturated blue such as (0.1, 0.1, 0.9) is not taken
      // for text; the alpha test leaves out transparent pixels, whose channels may read as black.
      dark += std::max({c[0], c[1], c[2]}) < 0.4 && c[3] > 0.5;
    }
  }
  return dark;
}

TEST(UpdaterWindowTitleTest, TheTitleBarNamesTheApplicationsUpdates) {
  struct Case {
    const char* bundleName;  // none: no main bundle name
    const char* title;
  };
  for (const Case& c : {Case{"Tarnwell", "Tarnwell Updates"}, Case{nullptr, "Updates"}}) {
    SCOPED_TRACE(c.title);
    // A folder per title keeps the second case from finding the first one's Info.plist.
    const fs::path app = platform::testing::currentStateRoot() / c.title / "App.app";
    Value info = Value::dictionary({{"CFBundleIdentifier", "com.example.app"}});
    // Without a name the key is absent, not empty.
    if (c.bundleName) info.set("CFBundleName", c.bundleName);
    const platform::Data plist = catalogfixtures::plistBytes(info);
    catalogtest::writeFile(app / "Contents/Info.plist", std::string(plist.begin(), plist.end()));
    platform::Bundle::setMainBundlePath(app);

    auto interface = QNCatalogInterfaceController::initWithRepositoryURL(
        std::nullopt, "quenlark.repository.test");
    interface->setInterfaceVisible(true);
    const auto window = interface->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), c.title);
    // Shown in its row above the section row, not hidden as a thick title's is.
    EXPECT_EQ(window->titleVisibility(), platform::WindowTitleVisibility::Visible);
    const auto picture = window->frameView()->renderToBitmap(1);
    ASSERT_TRUE(picture);
    // title() would match even if nothing were painted; this count shows that something dark is
    // drawn there, though not which words.
    EXPECT_GT(darkPixelsInTitleRow(*picture), 20);
    interface->setInterfaceVisible(false);
    interface.reset();
    // Lets queued main-thread work finish before the next case switches the main bundle.
    platform::testing::runMainUntilIdle();
  }
  // The path is process-wide state, so it is cleared for later tests.
  platform::Bundle::setMainBundlePath(std::nullopt);
}

}  // namespace
