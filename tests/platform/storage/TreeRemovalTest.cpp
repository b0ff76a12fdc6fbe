// Removing a tree through descriptors: at any depth, every entry tried.
#include "platform/storage/TreeRemoval.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/UniqueFd.h"
#include "platform/storage/ActingUser.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

UniqueFd openFolder(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Far deeper than a path may be written, and than the walk holds folders
// open: every level has a file and a folder beside the next.
TEST(TreeRemoval, RemovesATreeOfAnyDepth) {
  const fs::path base = platform::testing::currentStateRoot();
  fs::create_directories(base / "deep");
  {
    UniqueFd at = openFolder(base / "deep");
    for (int i = 0; i < 3000 && at.isValid(); ++i) {
      ASSERT_EQ(::mkdirat(at.get(), "side", 0755), 0);
      const UniqueFd file(::openat(at.get(), "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      ASSERT_TRUE(file.isValid());
      ASSERT_EQ(::mkdirat(at.get(), "next", 0700), 0);
      at = platform::openDirectoryBeneath(at.get(), "next");
    }
    ASSERT_TRUE(at.isValid());
  }
  const UniqueFd folder = openFolder(base);
  std::vector<std::string> failures;
  EXPECT_EQ(
      platform::removeTreeBeneath(folder.get(), "deep",
                                  [&](const std::string& path, int) { failures.push_back(path); }),
      0);
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(base / "deep"));
}

// An entry that cannot be removed is said, with its path, and every other
// one still goes, before and after it.
TEST(TreeRemoval, TriesEveryEntryAndSaysWhichStayed) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const fs::path base = platform::testing::currentStateRoot();
  const fs::path top = base / "top";
  for (const char* name : {"a", "m", "z"}) {
    fs::create_directories(top / name);
    std::ofstream(top / name / "f") << name;
  }
  // The user may empty its own folders, not "m", another user's.
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 4321, 4321), 0);
  }
  ASSERT_EQ(::lchown(top.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::lchown((top / "m").c_str(), 4322, 4322), 0);
  const UniqueFd folder = openFolder(base);
  std::vector<std::pair<std::string, int>> failures;
  int first = 0;
  {
    const platform::ScopedActingUser acting({4321, 4321, {}});
    ASSERT_TRUE(acting.isActing());
    first = platform::removeTreeBeneath(
        folder.get(), "top",
        [&](const std::string& path, int code) { failures.emplace_back(path, code); });
  }
  EXPECT_EQ(first, EACCES);
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front(), std::pair(std::string("top/m/f"), EACCES));
  EXPECT_TRUE(fs::exists(top / "m/f"));
  EXPECT_FALSE(fs::exists(top / "a"));
  EXPECT_FALSE(fs::exists(top / "z"));
}

// Deeper than the folders it holds open, an entry that cannot be removed
// is said once and passed over: the removal ends, and all else goes.
TEST(TreeRemoval, AnEntryThatStaysDeepDownIsSaidOnceAndTheRemovalEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const fs::path base = platform::testing::currentStateRoot();
  fs::path at = base / "chain";
  for (int i = 0; i < 40; ++i) {
    fs::create_directories(at);
    std::ofstream(at / "beside") << i;
    at /= "d";
  }
  fs::create_directories(at / "theirs");
  std::ofstream(at / "theirs" / "f") << "stays";
  std::ofstream(at / "z") << "goes";
  for (const auto& entry : fs::recursive_directory_iterator(base / "chain")) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 4321, 4321), 0);
  }
  ASSERT_EQ(::lchown((base / "chain").c_str(), 4321, 4321), 0);
  ASSERT_EQ(::lchown((at / "theirs").c_str(), 4322, 4322), 0);
  const UniqueFd folder = openFolder(base);
  std::vector<std::string> failures;
  {
    const platform::ScopedActingUser acting({4321, 4321, {}});
    ASSERT_TRUE(acting.isActing());
    platform::removeTreeBeneath(folder.get(), "chain",
                                [&](const std::string& path, int) { failures.push_back(path); });
  }
  EXPECT_EQ(std::count_if(failures.begin(), failures.end(),
                          [](const std::string& path) { return path.ends_with("/theirs/f"); }),
            1);
  EXPECT_TRUE(fs::exists(at / "theirs" / "f"));
  EXPECT_FALSE(fs::exists(at / "z"));
  EXPECT_FALSE(fs::exists(base / "chain" / "beside"));
}

}  // namespace
