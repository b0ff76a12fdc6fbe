/*
 * Checks how QNApp descriptors are made from a URL or a bundle identifier, shared through a cache,
 * compared and archived. The fixture installs a small Mail.app under the test's state root, so
 * values such as the name and identifier come from a real bundle on disk. The cached form hands
 * out one shared object per URL, so a change made through one caller is seen by the others.
 */
#include "QNKit/system/QNApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/core/Value.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/Workspace.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::URL;
using platform::Value;

class QNAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before a test archives anything, because roundTrip decodes by the class name "QNApp".
    QNApp::registerArchiveClass();
    path = platform::testing::currentStateRoot() / "Applications" / "Mail.app";
    ASSERT_TRUE(platform::Workspace::installApplication(
        path, Value::dictionary({{"CFBundleIdentifier", "com.example.Mail"},
                                 {"CFBundleExecutable", "Mail"},
                                 {"CFBundleName", "Mail"}})));
    url = URL::fileURLWithPath(path.string());
  }

  // Archives and decodes a descriptor. A failure in either step is recorded with its description
  // and gives null, so callers assert on the result before using it.
  std::shared_ptr<QNApp> roundTrip(const std::shared_ptr<QNApp>& app) {
    platform::Error error;
    auto data = platform::KeyedArchiver::archivedData(Value(app), &error);
    EXPECT_TRUE(data) << error.description();
    if (!data) return nullptr;
    auto decoded = platform::KeyedUnarchiver::unarchivedObject(*data, {"QNApp"}, &error);
    EXPECT_TRUE(decoded) << error.description();
    return decoded ? decoded->asObject<QNApp>() : nullptr;
  }

  std::filesystem::path path;
  // A placeholder until SetUp puts the URL of the installed bundle here.
  URL url = URL::fileURLWithPath("/");
};

TEST_F(QNAppTest, CachedDescriptorsOfOneURLAreOneObject) {
  auto first = QNApp::appWithURL(url, true);
  EXPECT_EQ(QNApp::appWithURL(url, true), first);
  auto own = QNApp::appWithURL(url, false);
  EXPECT_NE(own, first);
  // Separate objects for one application still compare equal, and equal descriptors must hash
  // alike to work in hashed collections.
  EXPECT_TRUE(own->isEqual(*first));
  EXPECT_EQ(own->hash(), first->hash());
  // Found lazily from the bundle.
  EXPECT_EQ(first->bundleIdentifier(), "com.example.Mail");
  EXPECT_EQ(first->bundleIdentifierNormalized(), "com.example.mail");
  EXPECT_EQ(first->localizedName(), "Mail");
  EXPECT_TRUE(first->bundle());
  EXPECT_TRUE(first->icon());
  EXPECT_TRUE(first->installed());
  // By identifier with caching: the cached descriptor of the bundle's URL.
  EXPECT_EQ(QNApp::appWithBundleIdentifier("com.example.Mail", true), first);
  // The three-argument form sets the identifier on the shared descriptor.
  EXPECT_EQ(QNApp::appWithURL(url, "com.example.Other", true)->bundleIdentifier(),
            "com.example.Other");
  // The normalized form follows the new identifier, so it is not frozen at the value read earlier.
  EXPECT_EQ(first->bundleIdentifierNormalized(), "com.example.other");
}

TEST_F(QNAppTest, ADescriptorOfAnApplicationThatIsNotInstalled) {
  auto app = QNApp::appWithBundleIdentifier("com.example.Missing", true);
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->url());
  EXPECT_FALSE(app->bundle());
  EXPECT_FALSE(app->icon());
  // With no bundle to read, the name is the identifier's last component.
  EXPECT_EQ(app->localizedName(), "Missing");
  EXPECT_FALSE(app->installed());
  EXPECT_FALSE(QNApp::appWithBundleIdentifier(std::nullopt, true));
}

TEST_F(QNAppTest, EqualityIgnoresCaseAndNeedsAnIdentifier) {
  auto lower = QNApp::appWithBundleIdentifier("com.example.app", false);
  auto upper = QNApp::appWithBundleIdentifier("COM.Example.App", false);
  EXPECT_TRUE(lower->isEqual(*upper));
  EXPECT_EQ(lower->hash(), upper->hash());
  EXPECT_FALSE(lower->isEqual(*QNApp::appWithBundleIdentifier("com.example.other", false)));
  auto anonymous = QNApp::appWithURL(URL::fileURLWithPath("/nowhere/Thing.app"), false);
  // Without an identifier there is nothing to compare, so the descriptor is not even equal to
  // itself.
  EXPECT_FALSE(anonymous->isEqual(*anonymous));
}

TEST_F(QNAppTest, TheLocalizedNameComesFromTheBundlesInfoPlistTable) {
  std::filesystem::create_directories(path / "Contents/Resources/en.lproj");
  std::ofstream(path / "Contents/Resources/en.lproj/InfoPlist.strings")
      << "\"CFBundleDisplayName\" = \"Courrier\";\n";
  // The display name in the table wins over the plain "Mail" of the Info.plist.
  EXPECT_EQ(QNApp::appWithURL(url, false)->localizedName(), "Courrier");
}

TEST_F(QNAppTest, ArchivesKeepTheIdentifierOfADescriptorMadeFromAURL) {
  auto decoded = roundTrip(QNApp::appWithURL(url, false));
  ASSERT_TRUE(decoded);
  // An installed application decodes to the cached descriptor of its URL.
  EXPECT_EQ(decoded, QNApp::appWithURL(url, true));
  EXPECT_EQ(decoded->bundleIdentifier(), "com.example.Mail");

  // With no installed bundle to find, decoding still restores the identifier and leaves the URL
  // empty.
  auto missing = roundTrip(QNApp::appWithBundleIdentifier("com.example.Missing", false));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->bundleIdentifier(), "com.example.Missing");
  EXPECT_FALSE(missing->url());
}

}  // namespace
