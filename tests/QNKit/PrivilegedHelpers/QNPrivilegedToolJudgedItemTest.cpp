// A step of the privileged tool as root acts on the item it judged, and on
// nothing that took its name since: each test holds a step where its import
// opens the file it copies (FileAccessGate), and meanwhile the requester
// and a third user do what they may through the same tool. Also what a step
// holds while it works: the items it changes, not those it only reads.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PrivilegedToolBesideThirdUser.h"
#include "platform/testing/FileAccessGate.h"

namespace privilegedtest::asuser {
namespace {

using platform::testing::FileAccessGate;

Value removeStep(const fs::path& item) { return step(2, {{Value("URL"), url(item)}}); }

class QNPrivilegedToolJudgedItemTest : public PrivilegedToolBesideThirdUser {
 protected:
  // The requester's `steps` on a tool kept running, held where the tool
  // first opens `gated` while `meanwhile` runs; the requester's result, with
  // the deploy folder found empty after. Nothing (the test skipped or
  // failed) when the step could not be held there.
  std::optional<Value> whileAStepWaits(const fs::path& gated, const Array& steps,
                                       const std::function<void()>& meanwhile) {
    FileAccessGate gate(gated, FileAccessGate::Access::Open);
    if (!gate.unavailable().empty()) {
      [&] { GTEST_SKIP() << "no permission events: " << gate.unavailable(); }();
      return std::nullopt;
    }
    fs::remove(applications_ / "kept");
    KeptTool kept = startKeptTool();
    if (kept.tool <= 0) return std::nullopt;
    const pid_t client = startClientAsUser(steps, "held");
    if (!gate.reached()) {
      ADD_FAILURE() << "the step never opened " << gated;
    } else {
      meanwhile();
    }
    gate.release();
    waitForExit(client);
    endKeptTool(kept);
    EXPECT_EQ(deployFolderEntries(), std::vector<std::string>{});
    return resultOfUser("held");
  }

  // A tool on a root-only way that makes the file it is given.
  fs::path fileMakingTool(const ScopedToolsFolder& tools) {
    const fs::path tool = tools.path() / "make-file";
    writeFile(tool, "#!/bin/sh\n: > \"$1\"\n", 0755);
    QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{tool});
    return tool;
  }
};

// The requester moves its own item at the top of the Applications folder
// (root's) as root. While the step copies it, the requester removes the
// item itself and the third user installs an item of its own at the name,
// told it is done. The move then takes away nothing of the third user's:
// its source is not what the name holds now, and the move says so.
TEST_F(QNPrivilegedToolJudgedItemTest, AMoveRemovesOnlyTheSourceItJudged) {
  blessForClientProgram();
  const fs::path source = stagedItem(applications_, "M.app", "the requester's", user_);
  const fs::path staged = stagedItem(thirdStaging_, "M.app", "the third user's", third_);
  ino_t theirs = 0;
  const std::optional<Value> moved = whileAStepWaits(
      source / "Contents/file",
      withPrologue({step(
          4, {{Value("fromURL"), url(source)}, {Value("toURL"), url(applications_ / "M2.app")}})}),
      [&] {
        const Value removed = requesterClient(withPrologue({removeStep(source)}), "remove");
        EXPECT_EQ(removed[Value("success")], Value(true)) << removed.description();
        const Value installed = thirdClient(withPrologue({copyStep(staged, source)}), "install");
        EXPECT_EQ(installed[Value("success")], Value(true)) << installed.description();
        theirs = statusOf(source).st_ino;
      });
  if (!moved) return;
  EXPECT_EQ((*moved)[Value("success")], Value(false)) << moved->description();
  EXPECT_NE((*moved)[Value("error")].asString().find("No such file"), std::string::npos)
      << moved->description();
  EXPECT_EQ(textOf(applications_ / "M2.app/Contents/file"), "the requester's");
  ASSERT_TRUE(fs::exists(source / "Contents/file"));
  EXPECT_EQ(statusOf(source).st_ino, theirs);
  EXPECT_EQ(textOf(source / "Contents/file"), "the third user's");
}

// A copy or a move as root onto a name that was free when it was judged
// never replaces what another user installed there while it copied: the
// step fails, and the other user's item stays.
TEST_F(QNPrivilegedToolJudgedItemTest, ANameTakenWhileAStepCopiesIsNotReplaced) {
  blessForClientProgram();
  for (const std::int64_t operation : {5, 4}) {
    SCOPED_TRACE(operation == 5 ? "copy" : "move");
    const std::string name = operation == 5 ? "Copied" : "Moved";
    writeFile(staging_ / name, "the requester's");
    giveToUser(staging_ / name);
    writeFile(thirdStaging_ / name, "the third user's");
    ASSERT_EQ(::chown((thirdStaging_ / name).c_str(), third_.uid, third_.gid), 0);
    const fs::path target = applications_ / name;
    const std::optional<Value> reply = whileAStepWaits(
        staging_ / name,
        withPrologue({step(
            operation, {{Value("fromURL"), url(staging_ / name)}, {Value("toURL"), url(target)}})}),
        [&] {
          const Value installed =
              thirdClient(withPrologue({copyStep(thirdStaging_ / name, target)}), "install");
          EXPECT_EQ(installed[Value("success")], Value(true)) << installed.description();
        });
    if (!reply) return;
    EXPECT_EQ((*reply)[Value("success")], Value(false)) << reply->description();
    EXPECT_EQ(textOf(target), "the third user's");
    EXPECT_EQ(textOf(staging_ / name), "the requester's");
  }
}

// A replace as root puts aside only the item it judged: the requester's own
// install, replaced; meanwhile the requester removes it and the third user
// installs its own at the name. The replace finds another item where its
// copy went, puts that back, and fails; the third user's item is whole.
TEST_F(QNPrivilegedToolJudgedItemTest, AReplaceTakesAsideOnlyTheItemItJudged) {
  blessForClientProgram();
  stagedItem(staging_, "R.app", "the requester's first", user_);
  const fs::path installed = installForUser(staging_ / "R.app", "R.app");
  const fs::path update = stagedItem(staging_, "R2.app", "the requester's second", user_);
  const fs::path staged = stagedItem(thirdStaging_, "R.app", "the third user's", third_);
  ino_t inode = 0;
  const std::optional<Value> reply = whileAStepWaits(
      update / "Contents/file", withPrologue({replaceStep(update, installed)}), [&] {
        const Value removed = requesterClient(withPrologue({removeStep(installed)}), "remove");
        EXPECT_EQ(removed[Value("success")], Value(true)) << removed.description();
        const Value theirs = thirdClient(withPrologue({copyStep(staged, installed)}), "install");
        EXPECT_EQ(theirs[Value("success")], Value(true)) << theirs.description();
        inode = statusOf(installed).st_ino;
      });
  if (!reply) return;
  EXPECT_EQ((*reply)[Value("success")], Value(false)) << reply->description();
  EXPECT_EQ(statusOf(installed).st_ino, inode);
  EXPECT_EQ(textOf(installed / "Contents/file"), "the third user's");
}

// What a tool as root works on no other step of the tool's changes at the
// same time, and the other way round: while a step as root copies into the
// requester's install, a tool given that install runs with the requester's
// rights (here it cannot make its file in the install, root's), not as root.
TEST_F(QNPrivilegedToolJudgedItemTest, AToolDoesNotRunAsRootOnAnItemAStepIsChanging) {
  const ScopedToolsFolder tools;
  ASSERT_FALSE(tools.path().empty()) << "no folder of the system is root's alone";
  const fs::path tool = fileMakingTool(tools);
  blessForClientProgram();
  stagedItem(staging_, "I.app", "the requester's", user_);
  const fs::path installed = installForUser(staging_ / "I.app", "I.app");
  writeFile(staging_ / "new", "the requester's new file");
  giveToUser(staging_ / "new");
  const fs::path made = installed / "Contents/made";
  const std::optional<Value> copied =
      whileAStepWaits(staging_ / "new",
                      withPrologue({copyStep(staging_ / "new", installed / "Contents/new")}), [&] {
                        const Value ran = requesterClient(
                            withPrologue({toolStep(tool.string(), {made.c_str()})}), "tool");
                        EXPECT_EQ(ran[Value("success")], Value(false)) << ran.description();
                        EXPECT_FALSE(fs::exists(made));
                      });
  if (!copied) return;
  EXPECT_EQ((*copied)[Value("success")], Value(true)) << copied->description();
  EXPECT_EQ(textOf(installed / "Contents/new"), "the requester's new file");
}

// Reading an item holds nothing against its owner: while the requester
// copies the third user's installed application (which anyone may read)
// into the Applications folder, the third user's own tool step as root on
// that application runs as root, and makes its file there.
TEST_F(QNPrivilegedToolJudgedItemTest, ACopysSourceIsNotHeldAgainstItsOwner) {
  const ScopedToolsFolder tools;
  ASSERT_FALSE(tools.path().empty()) << "no folder of the system is root's alone";
  const fs::path tool = fileMakingTool(tools);
  blessForClientProgram();
  const fs::path theirs = installForThird("T.app", [](const fs::path& app) {
    fs::create_directories(app / "Contents");
    writeFile(app / "Contents/file", "the third user's");
  });
  const fs::path made = theirs / "Contents/made";
  const std::optional<Value> copied = whileAStepWaits(
      theirs / "Contents/file", withPrologue({copyStep(theirs, applications_ / "Copy.app")}), [&] {
        const Value ran =
            thirdClient(withPrologue({toolStep(tool.string(), {made.c_str()})}), "tool");
        EXPECT_EQ(ran[Value("success")], Value(true)) << ran.description();
        EXPECT_TRUE(fs::exists(made));
      });
  if (!copied) return;
  EXPECT_EQ((*copied)[Value("success")], Value(true)) << copied->description();
  EXPECT_EQ(textOf(applications_ / "Copy.app/Contents/file"), "the third user's");
}

}  // namespace
}  // namespace privilegedtest::asuser
