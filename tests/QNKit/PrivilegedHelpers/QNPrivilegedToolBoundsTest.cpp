// What an import of the privileged tool may cost, and what it leaves: a
// tree past the bounds of the tool's check is refused as the copy gets
// there, in memory that does not grow with the names of a folder, and
// nothing of it stays in the deploy folder, nor of a tool that ended
// mid-step once the tool starts again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PrivilegedToolBesideThirdUser.h"
#include "platform/core/UniqueFd.h"
#include "platform/storage/DirectoryDescriptors.h"
#include "platform/storage/FolderTrust.h"
#include "platform/storage/TreeRemoval.h"
#include "platform/testing/FileAccessGate.h"

namespace privilegedtest::asuser {
namespace {

using platform::testing::FileAccessGate;

// A chain of `depth` folders below the open folder `top`, each named "d"
// (deeper than a path may be written, so made through descriptors).
void makeChain(int top, int depth) {
  platform::UniqueFd at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  for (int i = 0; i < depth && at.isValid(); ++i) {
    ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0) << i;
    at = platform::openDirectoryBeneath(at.get(), "d");
  }
  ASSERT_TRUE(at.isValid());
}

// What the folder holds removed whatever its depth (fs::remove_all gives
// up where paths grow too long).
void emptyFolder(const fs::path& folder) {
  const platform::UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.isValid()) platform::removeContentsOf(at.get());
}

class QNPrivilegedToolBoundsTest : public PrivilegedToolBesideThirdUser {
 protected:
  void TearDown() override {
    if (!root_.empty()) {
      emptyFolder(staging_);
      emptyFolder(deployFolder());
    }
    PrivilegedToolBesideThirdUser::TearDown();
  }
};

// A tree with a chain of folders deeper than the tool looks through (not so
// deep that anything else would stop a copy) and a large file beside it,
// copied as root again and again: each copy is refused, as too large to
// look through, and leaves nothing behind.
TEST_F(QNPrivilegedToolBoundsTest, ADeepTreeIsRefusedAndLeavesNothing) {
  blessForClientProgram();
  const fs::path deep = staging_ / "Deep.app";
  fs::create_directories(deep);
  {
    const platform::UniqueFd top(::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    makeChain(top.get(), 200);
  }
  {
    const platform::UniqueFd big(
        ::open((deep / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 16; ++i) ASSERT_EQ(::write(big.get(), block.data(), block.size()), 1 << 20);
  }
  ASSERT_EQ(::chown(deep.c_str(), user_.uid, user_.gid), 0);
  ASSERT_EQ(::chown((deep / "big").c_str(), user_.uid, user_.gid), 0);
  KeptTool kept = startKeptTool();
  ASSERT_GT(kept.tool, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Value reply =
        requesterClient(withPrologue({copyStep(deep, applications_ / "Deep.app")}), "deep");
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_NE(reply[Value("error")].asString().find("too large to look through"), std::string::npos)
        << reply.description();
    EXPECT_FALSE(fs::exists(applications_ / "Deep.app"));
    EXPECT_EQ(deployFolderEntries(), std::vector<std::string>{});
  }
  endKeptTool(kept);
}

// A tool that ends in the middle of a step leaves its work folder; the
// next tool removes it when it starts, and every other leftover with it,
// however deep.
TEST_F(QNPrivilegedToolBoundsTest, WhatAToolEndedMidStepLeftIsRemovedWhenItStartsAgain) {
  blessForClientProgram();
  const fs::path staged = stagedItem(staging_, "New.app", "the requester's", user_);
  FileAccessGate gate(staged / "Contents/file", FileAccessGate::Access::Open);
  if (!gate.unavailable().empty()) GTEST_SKIP() << "no permission events: " << gate.unavailable();

  platform::UniqueFd listening = listenForTool();
  const pid_t client =
      startClientAsUser(withPrologue({copyStep(staged, applications_ / "New.app")}), "copy");
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(gate.reached()) << "the tool never copied";
  EXPECT_EQ(deployFolderEntries().size(), 1u);
  ::kill(tool, SIGKILL);
  waitForExit(tool);
  gate.release();
  waitForExit(client);
  ASSERT_EQ(deployFolderEntries().size(), 1u);
  // And a leftover deeper than any walk of old went.
  {
    const platform::UniqueFd folder(
        ::open(deployFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::mkdirat(folder.get(), "0123456789abcdef", 0700), 0);
    const platform::UniqueFd left =
        platform::openDirectoryBeneath(folder.get(), "0123456789abcdef");
    makeChain(left.get(), 3000);
  }

  const Value next = runAsUser(withPrologue({touchStep(applications_ / "next")}), "next");
  EXPECT_EQ(next[Value("success")], Value(true)) << next.description();
  EXPECT_EQ(deployFolderEntries(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(applications_ / "New.app"));
}

// A folder with more names than the tool looks through (links that stay
// inside it, the cheapest entries to make), copied as root: the copy is
// refused as it passes the bound (nothing else would stop it), and the
// tool's memory does not grow with the names it went through.
TEST_F(QNPrivilegedToolBoundsTest, AFolderWithMoreNamesThanTheBoundIsRefusedAsItIsCopied) {
  constexpr std::size_t kNames = platform::TreeSurveyLimits{}.maxEntries + 8;
  blessForClientProgram();
  const fs::path wide = staging_ / "Wide.app";
  fs::create_directories(wide);
  {
    const platform::UniqueFd folder(::open(wide.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string stem(40, 'n');
    for (std::size_t i = 0; i < kNames; ++i) {
      const std::string name = stem + std::to_string(1000000 + i);
      ASSERT_EQ(::symlinkat("x", folder.get(), name.c_str()), 0) << i;
      ASSERT_EQ(::fchownat(folder.get(), name.c_str(), user_.uid, user_.gid, AT_SYMLINK_NOFOLLOW),
                0);
    }
  }
  ASSERT_EQ(::chown(wide.c_str(), user_.uid, user_.gid), 0);
  KeptTool kept = startKeptTool();
  ASSERT_GT(kept.tool, 0);
  const long before = peakMemoryOf(kept.tool);
  const Value reply =
      requesterClient(withPrologue({copyStep(wide, applications_ / "Wide.app")}), "wide");
  const long grown = peakMemoryOf(kept.tool) - before;
  endKeptTool(kept);
  EXPECT_TRUE(refused(reply)) << reply.description();
  EXPECT_NE(reply[Value("error")].asString().find("too large to look through"), std::string::npos)
      << reply.description();
  EXPECT_LT(grown, 16 << 10) << grown << " KiB more";
  EXPECT_FALSE(fs::exists(applications_ / "Wide.app"));
  EXPECT_EQ(deployFolderEntries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace privilegedtest::asuser
