#include "platform/core/StateRoot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Sets environment variables for a test and puts them back after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* was = std::getenv(name);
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
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<std::filesystem::path> override_;
};

constexpr std::initializer_list<std::pair<const char*, const char*>> kNoHomeNorXdg = {
    {"HOME", nullptr},          {"XDG_CONFIG_HOME", nullptr}, {"XDG_CACHE_HOME", nullptr},
    {"XDG_DATA_HOME", nullptr}, {"XDG_RUNTIME_DIR", nullptr}, {"XDG_DOWNLOAD_DIR", nullptr}};

// Without HOME the home is the user's own, from the user database; no
// folder is one every user shares.
TEST(StateRootTest, WithoutHomeTheUserDatabaseNamesTheHome) {
  ScopedEnvironment environment(kNoHomeNorXdg);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path home = entry->pw_dir;
  EXPECT_EQ(platform::StateRoot::homeDirectory(), home);
  EXPECT_EQ(platform::StateRoot::preferencesDirectory(), home / ".config/tarnwell/Preferences");
  for (const auto& dir :
       {platform::StateRoot::preferencesDirectory(), platform::StateRoot::cachesDirectory(),
        platform::StateRoot::applicationSupportDirectory(),
        platform::StateRoot::autostartDirectory(), platform::StateRoot::runtimeDirectory(),
        platform::StateRoot::downloadsDirectory()}) {
    EXPECT_EQ(dir.string().rfind(home.string() + "/", 0), 0u) << dir;
    EXPECT_NE(dir.string().rfind("/tmp", 0), 0u) << dir;
  }
}

// A user the database does not know, without HOME: no home is made up, and
// the state folders are refused, saying so.
TEST(StateRootTest, AUserWithoutAHomeIsToldSo) {
  ScopedEnvironment environment(kNoHomeNorXdg);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kUnknownUser = 54321;
    if (::getpwuid(kUnknownUser) || ::setresuid(kUnknownUser, kUnknownUser, kUnknownUser) != 0)
      ::_exit(10);
    if (platform::StateRoot::homeDirectory().string().rfind("/tmp", 0) == 0) ::_exit(11);
    const auto problem = platform::StateRoot::folderProblem();
    ::_exit(problem && problem->find("no home folder") != std::string::npos ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no unknown user to be, 11: a shared home, 12: not refused";
}

// Folders another user could put something of theirs in are refused: every
// folder on the way to the state folders, links followed, is the user's or
// the administrator's, none may be written by others (one passed through
// may, with the sticky bit, as /tmp), and the deepest that exists, where the
// rest would be made, may not at all.
TEST(StateRootTest, AFolderAnotherUserOwnsOrMayWriteIsRefused) {
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  const std::filesystem::path base = platform::testing::currentStateRoot() / "roots";
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& at)> make;  // the root
    const char* refusal;  // what the refusal says, or nothing when accepted
  };
  namespace fs = std::filesystem;
  auto folder = [](const fs::path& path, mode_t mode, uid_t owner = 0, gid_t group = 0) {
    fs::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::vector<Case> cases = {
      {"the user's own", [&](const fs::path& at) { return folder(at / "root", 0755); }, nullptr},
      {"another user's",
       [&](const fs::path& at) { return folder(at / "root", 0755, kOtherUser, kOtherGroup); },
       "belongs to another user"},
      {"its preferences folder another user's",
       [&](const fs::path& at) {
         folder(at / "root/Preferences", 0755, kOtherUser, kOtherGroup);
         return at / "root";
       },
       "belongs to another user"},
      {"open to all", [&](const fs::path& at) { return folder(at / "root", 0777); },
       "may be written by other users"},
      {"open to all, sticky, and where the rest is made",
       [&](const fs::path& at) { return folder(at / "root", 01777); },
       "may be written by other users"},
      {"the user's own group may write",
       [&](const fs::path& at) { return folder(at / "root", 0775, 0, 0); }, nullptr},
      {"another group may write",
       [&](const fs::path& at) { return folder(at / "root", 0775, 0, kOtherGroup); },
       "may be written by other users"},
      {"inside a folder open to all",
       [&](const fs::path& at) {
         folder(at / "open", 0777);
         return folder(at / "open/root", 0755);
       },
       "may be written by other users"},
      {"inside a sticky folder open to all",
       [&](const fs::path& at) {
         folder(at / "sticky", 01777);
         return folder(at / "sticky/root", 0755);
       },
       nullptr},
      {"a link to another user's folder",
       [&](const fs::path& at) {
         folder(at / "theirs", 0755, kOtherUser, kOtherGroup);
         fs::create_symlink(at / "theirs", at / "root");
         return at / "root";
       },
       "belongs to another user"},
      {"a link in a folder open to all",
       [&](const fs::path& at) {
         folder(at / "mine", 0755);
         folder(at / "open", 0777);
         fs::create_symlink(at / "mine", at / "open/root");
         return at / "open/root";
       },
       "may be written by other users"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = folder(base / std::to_string(index++), 0755);
    platform::StateRoot::setOverride(c.make(at));
    const std::optional<std::string> problem = platform::StateRoot::folderProblem();
    if (!c.refusal) {
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
    EXPECT_NE(problem->find(at.string()), std::string::npos) << *problem;
  }
  platform::StateRoot::setOverride(platform::testing::currentStateRoot());
}

}  // namespace
