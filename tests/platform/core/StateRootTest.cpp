#include "platform/core/StateRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/TestEnvironment.h"

namespace {

TEST(StateRootTest, EveryLocationLiesUnderTheTestRoot) {
  const auto root = platform::testing::currentStateRoot();
  ASSERT_FALSE(root.empty());
  for (const auto& dir :
       {platform::StateRoot::preferencesDirectory(), platform::StateRoot::cachesDirectory(),
        platform::StateRoot::applicationSupportDirectory(),
        platform::StateRoot::autostartDirectory()}) {
    EXPECT_EQ(dir.parent_path(), root) << dir;
  }
}

TEST(StateRootTest, WithoutOverrideFollowsXdgConfigHome) {
  const auto saved = platform::StateRoot::override();
  platform::StateRoot::setOverride(std::nullopt);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(platform::StateRoot::preferencesDirectory(), "/xdg/config/tarnwell/Preferences");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_NE(platform::StateRoot::preferencesDirectory().string().rfind("relative", 0), 0u);
  ::unsetenv("XDG_CONFIG_HOME");
  platform::StateRoot::setOverride(saved);
}

// A relative HOME names a folder under the working folder, never one under
// the root.
TEST(StateRootTest, ARelativeHomeIsTakenFromTheWorkingFolder) {
  const auto saved = platform::StateRoot::override();
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  platform::StateRoot::setOverride(std::nullopt);
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "someone", 1);
  const auto expected = (std::filesystem::current_path() / "someone").lexically_normal();
  EXPECT_EQ(platform::StateRoot::homeDirectory(), expected);
  EXPECT_EQ(platform::StateRoot::cachesDirectory(), expected / ".cache/tarnwell");
  ::setenv("HOME", savedHome.c_str(), 1);
  platform::StateRoot::setOverride(saved);
}

}  // namespace
