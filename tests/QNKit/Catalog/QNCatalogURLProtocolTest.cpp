/*
 * Requests icons through the catalog's URL scheme and checks the picture, its response headers and
 * the empty answer to requests it does not serve. The tests go through one helper that registers
 * the protocol, performs the load and decodes the data as a bitmap, so a null picture with no
 * recorded failure means that the answer held no image. Applications are installed below the test
 * environment's state root and are found again by the bundleID in the query.
 */
#include "QNKit/Catalog/QNCatalogURLProtocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/web/URLSchemeHandler.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// An application with a red square as its icon.
void installRedApplication(const fs::path& app) {
  // A failed ASSERT leaves only this helper; the calling test records the failure and still goes
  // on.
  ASSERT_TRUE(platform::Workspace::installApplication(
      app,
      Value::dictionary({{"CFBundleIdentifier", "com.example.red"}, {"CFBundleIconFile", "Red"}})));
  const auto rep = platform::BitmapImageRep::make(32, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) rep->setColorAt(x, y, {1, 0, 0, 1});
  }
  fs::create_directories(app / "Contents/Resources");
  ASSERT_TRUE(rep->writePNG((app / "Contents/Resources/Red.png").string()));
}

std::shared_ptr<platform::BitmapImageRep> load(const std::string& url,
                                               platform::URLSchemeLoad* out = nullptr) {
  // Runs before each load, several times within some tests, so registering again has to be
  // harmless.
  QNCatalogURLProtocol::registerProtocol();
  const auto load = platform::URLSchemeRegistry::load(*platform::URL::fromString(url));
  EXPECT_TRUE(load);
  // ASSERT cannot be used in a function that returns a value, so a missing load is turned into
  // null by hand.
  if (!load) return nullptr;
  EXPECT_TRUE(load->finished);
  EXPECT_FALSE(load->error);
  EXPECT_EQ(load->cachePolicy, platform::URLCacheStoragePolicy::kNotAllowed);
  if (out) *out = *load;
  return platform::BitmapImageRep::imageRepWithData(load->data);
}

TEST(QNCatalogURLProtocol, AnswersTheInstalledApplicationsIconAsPNG) {
  installRedApplication(platform::testing::currentStateRoot() / "Applications/Red.app");
  platform::URLSchemeLoad answer;
  // The scheme is in mixed case here and in lower case in the other tests; both spellings must
  // reach the protocol.
  const auto icon = load("QNCatalog:///icon/app?bundleID=com.example.red", &answer);
  ASSERT_TRUE(icon);
  EXPECT_EQ(answer.response->mimeType, "image/png");
  EXPECT_EQ(answer.response->expectedContentLength, static_cast<std::int64_t>(answer.data.size()));
  // The 32 by 32 source comes back scaled four times, to 128 by 128, so (64, 64) is the middle of
  // the red.
  EXPECT_EQ(icon->pixelsWide(), 128);
  EXPECT_EQ(icon->pixelsHigh(), 128);
  const auto middle = icon->colorAt(64, 64);
  EXPECT_NEAR(middle[0], 1, 0.02);
  EXPECT_NEAR(middle[1], 0, 0.02);
}

TEST(QNCatalogURLProtocol, UnknownApplicationsGetTheGenericIcon) {
  // An installed application without an icon file, and none at all: the same
  // generic picture.
  ASSERT_TRUE(platform::Workspace::installApplication(
      platform::testing::currentStateRoot() / "Applications/Plain.app",
      Value::dictionary({{"CFBundleIdentifier", "com.example.plain"}})));
  const auto generic = load("qncatalog:///icon/app?bundleID=com.example.nothere");
  const auto plain = load("qncatalog:///icon/app?bundleID=com.example.plain");
  ASSERT_TRUE(generic);
  ASSERT_TRUE(plain);
  // Comparing the encoded PNGs covers every pixel at once, whatever the generic picture looks
  // like.
  EXPECT_EQ(generic->representationUsingType(platform::BitmapFileType::PNG),
            plain->representationUsingType(platform::BitmapFileType::PNG));
  EXPECT_GT(generic->colorAt(64, 64)[3], 0.5);  // something drawn
  EXPECT_EQ(generic->colorAt(1, 1)[3], 0);      // a transparent margin
}

TEST(QNCatalogURLProtocol, OtherRequestsAnswerAnEmptyResponse) {
  for (const char* url : {"qncatalog:///icon/app", "qncatalog:///icon/other?bundleID=a",
                          "qncatalog:///x?bundleID=a"}) {
    SCOPED_TRACE(url);
    platform::URLSchemeLoad answer;
    EXPECT_FALSE(load(url, &answer));
    // A response must exist even when there is nothing to show: the load finishes without an
    // error, with no type and no data.
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.response->mimeType, "");
    EXPECT_TRUE(answer.data.empty());
  }
  QNCatalogURLProtocol protocol;
  EXPECT_FALSE(protocol.canHandleURL(*platform::URL::fromString("https://example.com/")));
}

}  // namespace
