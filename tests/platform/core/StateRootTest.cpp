#include "platform/core/StateRoot.h"

#include <gtest/gtest.h>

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

}  // namespace
