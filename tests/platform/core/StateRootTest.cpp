/*
 * Checks where StateRoot puts its folders: under an override, from the XDG variables, from a
 * relative HOME and with no HOME at all. The override and the environment belong to the whole
 * process, and the override hides the environment. Tests of the environment therefore save the
 * override, clear it, and put it back at the end, by hand in the first two and through
 * ScopedEnvironment in the last.
 */
#include "platform/core/StateRoot.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"

namespace {

TEST(StateRootTest, EveryLocationLiesUnderTheTestRoot) {
  const auto root = platform::testing::currentStateRoot();
  ASSERT_FALSE(root.empty());
  for (const auto& dir :
       {platform::StateRoot::preferencesDirectory(), platform::StateRoot::cachesDirectory(),
        platform::StateRoot::applicationSupportDirectory(),
        platform::StateRoot::autostartDirectory()}) {
    // Comparing the parent asks for a folder directly under the root, not somewhere deeper.
    EXPECT_EQ(dir.parent_path(), root) << dir;
  }
}

TEST(StateRootTest, WithoutOverrideFollowsXdgConfigHome) {
  const auto saved = platform::StateRoot::override();
  platform::StateRoot::setOverride(std::nullopt);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(platform::StateRoot::preferencesDirectory(), "/xdg/config/tarnwell/Preferences");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // rfind from position 0 can match only at the start, so this is a prefix test: a result of 0
  // would mean that the relative value had been used.
  EXPECT_NE(platform::StateRoot::preferencesDirectory().string().rfind("relative", 0), 0u);
  ::unsetenv("XDG_CONFIG_HOME");
  platform::StateRoot::setOverride(saved);
}

// A relative HOME names a folder under the working folder, never one under
// the root.
TEST(StateRootTest, ARelativeHomeIsTakenFromTheWorkingFolder) {
  const auto saved = platform::StateRoot::override();
  const char* home = std::getenv("HOME");
  // Copied before HOME changes, because setenv may invalidate the pointer that getenv returned.
  const std::string savedHome = home ? home : "";
  platform::StateRoot::setOverride(std::nullopt);
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "someone", 1);
  // With a working folder of /work this is /work/someone, and the caches folder becomes
  // /work/someone/.cache/tarnwell, since XDG_CACHE_HOME is unset.
  const auto expected = (std::filesystem::current_path() / "someone").lexically_normal();
  EXPECT_EQ(platform::StateRoot::homeDirectory(), expected);
  EXPECT_EQ(platform::StateRoot::cachesDirectory(), expected / ".cache/tarnwell");
  ::setenv("HOME", savedHome.c_str(), 1);
  platform::StateRoot::setOverride(saved);
}

// Sets environment variables for a test and puts them back after it.
class ScopedEnvironment {
 public:
  // A null value unsets the variable. Each old value is read before the change.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* was = std::getenv(name);
      // nullopt records that the variable was unset, which differs from set but empty, so the
      // destructor can unset it again.
      saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    override_ = platform::StateRoot::override();
    platform::StateRoot::setOverride(std::nullopt);
  }
  // Runs also when a failed ASSERT leaves the test early.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    platform::StateRoot::setOverride(override_);
  }

 private:
  // Restored from first to last, so a name may be listed once only: a second entry would hold the
  // value set by the first and be restored after it.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<std::filesystem::path> override_;
};

// With all of these unset, nothing in the environment is left to name a folder.
constexpr std::initializer_list<std::pair<const char*, const char*>> kNoHomeNorXdg = {
    {"HOME", nullptr},          {"XDG_CONFIG_HOME", nullptr}, {"XDG_CACHE_HOME", nullptr},
    {"XDG_DATA_HOME", nullptr}, {"XDG_RUNTIME_DIR", nullptr}, {"XDG_DOWNLOAD_DIR", nullptr}};

// Without HOME the home is the user's own, from the user database; no
// folder is one every user shares.
TEST(StateRootTest, WithoutHomeTheUserDatabaseNamesTheHome) {
  ScopedEnvironment environment(kNoHomeNorXdg);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  // Copied into a path at once, since a later getpwuid call may overwrite the record.
  const std::filesystem::path home = entry->pw_dir;
  EXPECT_EQ(platform::StateRoot::homeDirectory(), home);
  EXPECT_EQ(platform::StateRoot::preferencesDirectory(), home / ".config/tarnwell/Preferences");
  for (const auto& dir :
       {platform::StateRoot::preferencesDirectory(), platform::StateRoot::cachesDirectory(),
        platform::StateRoot::applicationSupportDirectory(),
        platform::StateRoot::autostartDirectory(), platform::StateRoot::runtimeDirectory(),
        platform::StateRoot::downloadsDirectory()}) {
    // The added slash keeps a sibling from passing: with a home of /home/ann, /home/ann2/x does
    // not count as inside it.
    EXPECT_EQ(dir.string().rfind(home.string() + "/", 0), 0u) << dir;
    EXPECT_NE(dir.string().rfind("/tmp", 0), 0u) << dir;
  }
}

}  // namespace
