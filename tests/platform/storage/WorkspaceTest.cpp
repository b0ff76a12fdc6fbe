#include "platform/storage/Workspace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage/PropertyList.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Workspace;

std::filesystem::path makeApplication(const std::string& folder, const std::string& identifier) {
  const std::filesystem::path path =
      platform::testing::currentStateRoot() / "Applications" / folder;
  std::filesystem::create_directories(path / "Contents");
  platform::PropertyList::writeFile(
      platform::Value::dictionary({{"CFBundleIdentifier", identifier}}),
      path / "Contents" / "Info.plist", platform::PropertyListFormat::Xml, nullptr);
  return path;
}

TEST(Workspace, FindsInstalledApplicationsByIdentifierAndName) {
  const auto safari = makeApplication("Safari.app", "com.apple.Safari");
  const auto other = makeApplication("Other.app", "com.example.other");
  Workspace::registerApplication(safari);
  Workspace::registerApplication(other);
  Workspace::registerApplication(safari);
  EXPECT_EQ(Workspace::installedApplications().size(), 2u);

  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.apple.Safari"), safari);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("COM.APPLE.SAFARI"), safari);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.example.none"), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier(""), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safari"), safari);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Other.app"), other);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safar"), std::nullopt);

  // An application removed from disk is no longer found.
  std::filesystem::remove_all(safari);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.apple.Safari"), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safari"), std::nullopt);
  Workspace::unregisterApplication(other);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Other"), std::nullopt);
}

}  // namespace

namespace {

// The simulated machine's system folders live below the standard applications'
// root; look-ups by system path find them there.
TEST(Workspace, SystemPathsResolveBelowTheStandardApplicationsRoot) {
  const std::filesystem::path root = platform::testing::currentStateRoot() / "host";
  const std::filesystem::path center = "/System/Library/CoreServices/NotificationCenter.app";
  EXPECT_EQ(Workspace::resolvedSystemPath(center), center);
  EXPECT_EQ(Workspace::displayNameAtPath(center), "NotificationCenter.app");
  ASSERT_TRUE(Workspace::installStandardApplications(root));
  EXPECT_EQ(Workspace::resolvedSystemPath(center), root / center.relative_path());
  EXPECT_EQ(Workspace::displayNameAtPath(center), "Notification Center");
  EXPECT_EQ(Workspace::displayNameAtPath("/Applications/Launchpad.app"), "Launchpad");
  // Paths that exist, and relative paths, are left alone.
  EXPECT_EQ(Workspace::resolvedSystemPath(root), root);
  EXPECT_EQ(Workspace::resolvedSystemPath("System/Library"), "System/Library");
  EXPECT_EQ(Workspace::resolvedSystemPath("/System/Missing.app"), "/System/Missing.app");
}

}  // namespace
