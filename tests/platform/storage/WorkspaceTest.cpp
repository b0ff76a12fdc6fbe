/*
 * Tests the static, process-wide application look-ups, system path resolution, desktop pictures
 * and address opening. Bundles are faked on disk below the test's state root, then reached in one
 * of two ways: by registering their path, or by naming a root folder to search. A look-up combines
 * that shared state with what is on disk at the moment of the call, so the order of creating,
 * registering, removing and asking decides the result. The expectations also fix what comes back
 * when nothing matches: an empty optional for look-ups, the unchanged path for resolution.
 */
#include "platform/storage/Workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage/PropertyList.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using platform::Workspace;

// Builds a bundle with nothing but an identifier in Contents/Info.plist and returns its path. It
// does not register the bundle, so a test can choose how it gets found. The folder may contain
// slashes, as in "Utilities/Deep/Nested.app".
std::filesystem::path makeApplication(const std::string& folder, const std::string& identifier) {
  const std::filesystem::path path =
      platform::testing::currentStateRoot() / "Applications" / folder;
  // Creates missing parents too and accepts existing ones, so several bundles can share the
  // Applications folder.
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
  // Registering a path again adds no second entry: three calls with two distinct paths leave a
  // count of 2.
  Workspace::registerApplication(safari);
  EXPECT_EQ(Workspace::installedApplications().size(), 2u);

  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.apple.Safari"), safari);
  // Identifiers match without regard to case.
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("COM.APPLE.SAFARI"), safari);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.example.none"), std::nullopt);
  // An empty identifier matches nothing, rather than the first application.
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier(""), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safari"), safari);
  // The name works with or without the .app extension, but has to match whole: "Safar" finds
  // nothing.
  EXPECT_EQ(Workspace::pathForApplicationNamed("Other.app"), other);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safar"), std::nullopt);

  // An application removed from disk is no longer found.
  std::filesystem::remove_all(safari);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.apple.Safari"), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Safari"), std::nullopt);
  // The reverse case: Other.app is still on disk, and losing its registration alone makes it
  // unfindable.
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
  // Before the installation nothing stands in for the system path, so it comes back unchanged and
  // the display name falls back to the last path component.
  EXPECT_EQ(Workspace::resolvedSystemPath(center), center);
  EXPECT_EQ(Workspace::displayNameAtPath(center), "NotificationCenter.app");
  ASSERT_TRUE(Workspace::installStandardApplications(root));
  // relative_path() drops the leading slash. Joining root with an absolute path would discard root
  // and yield the system path again.
  EXPECT_EQ(Workspace::resolvedSystemPath(center), root / center.relative_path());
  EXPECT_EQ(Workspace::displayNameAtPath(center), "Notification Center");
  EXPECT_EQ(Workspace::displayNameAtPath("/Applications/Launchpad.app"), "Launchpad");
  // Paths that exist, and relative paths, are left alone.
  EXPECT_EQ(Workspace::resolvedSystemPath(root), root);
  EXPECT_EQ(Workspace::resolvedSystemPath("System/Library"), "System/Library");
  // An absolute path with no counterpart below the root is returned as it was given.
  EXPECT_EQ(Workspace::resolvedSystemPath("/System/Missing.app"), "/System/Missing.app");
}

}  // namespace

namespace {

// Applications are found in the roots without being registered: in
// subfolders, never inside another bundle, registered ones first.
TEST(Workspace, FindsApplicationsInItsRoots) {
  const std::filesystem::path root = platform::testing::currentStateRoot();
  const auto registered = makeApplication("Registered.app", "com.example.registered");
  Workspace::registerApplication(registered);
  const auto nested = makeApplication("Utilities/Deep/Nested.app", "com.example.nested");
  // The depth limit lies between these two: Nested.app has two folders between it and the root and
  // is found, TooDeep.app has three and is not.
  makeApplication("Utilities/Deep/Deeper/TooDeep.app", "com.example.toodeep");
  // Creating the helper also creates Suite.app around it, without an Info.plist of its own.
  // Suite.app is still listed below, while the helper inside it is not.
  makeApplication("Suite.app/Contents/Helpers/Helper.app", "com.example.helper");
  // Written out by hand because makeApplication places its bundles under Applications, and this
  // one has to lie in the second root.
  const auto user = root / "Home Applications" / "Mine.app";
  std::filesystem::create_directories(user / "Contents");
  platform::PropertyList::writeFile(platform::Value::dictionary({{"CFBundleIdentifier", "m.y"}}),
                                    user / "Contents" / "Info.plist",
                                    platform::PropertyListFormat::Xml, nullptr);

  EXPECT_TRUE(Workspace::applicationRoots().empty());  // none of its own under a test's state root
  Workspace::setApplicationRoots({root / "Applications", root / "Home Applications"});
  // Registered.app also lies in the first root but appears just once, at the front. The others
  // follow in the order of the roots.
  const std::vector<std::filesystem::path> expected{registered, root / "Applications" / "Suite.app",
                                                    nested, user};
  EXPECT_EQ(Workspace::installedApplications(), expected);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.example.nested"), nested);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.example.toodeep"), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationWithBundleIdentifier("com.example.helper"), std::nullopt);
  EXPECT_EQ(Workspace::pathForApplicationNamed("Mine"), user);
}

TEST(WorkspaceTest, EachDisplayHasTheDesktopPictureTheHostGaveIt) {
  EXPECT_EQ(Workspace::desktopImageURLForDisplay(1), std::nullopt);
  auto picture = platform::URL::fileURLWithPath("/pictures/lake.png");
  Workspace::setDesktopImageURLForDisplay(1, picture);
  // Stops the test here if there is no picture, since the next line dereferences the result.
  ASSERT_TRUE(Workspace::desktopImageURLForDisplay(1));
  EXPECT_EQ(Workspace::desktopImageURLForDisplay(1)->path(), "/pictures/lake.png");
  EXPECT_EQ(Workspace::desktopImageURLForDisplay(2), std::nullopt);
  // Setting an empty optional clears the display's picture.
  Workspace::setDesktopImageURLForDisplay(1, std::nullopt);
  EXPECT_EQ(Workspace::desktopImageURLForDisplay(1), std::nullopt);
}

// The installed opener tells the person where the page is; the workspace adds
// no second line about it. Without an opener the address is logged once.
TEST(WorkspaceTest, OpeningAnAddressSaysItOnce) {
  platform::testing::LogCapture capture;
  int opened = 0;
  // The opener refers to the local counter, so it must be replaced before this function returns;
  // setting nullptr below does that.
  Workspace::setURLOpener([&](const std::string&) {
    ++opened;
    return true;
  });
  EXPECT_TRUE(Workspace::openURL("https://example.com/"));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(capture.lines().empty());
  Workspace::setURLOpener(nullptr);
  EXPECT_TRUE(Workspace::openURL("https://example.com/other"));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"Workspace: open https://example.com/other"}));
  Workspace::resetForTesting();
}

}  // namespace
