// What another local user can put in the person's way, and what the
// person's program makes of it: a preferences file another user made where
// the person's link points is not the person's; a link another user planted
// in a folder every user may write leads no write of the program's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/storage/PropertyList.h"
#include "tests/app/program/RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;
using tarnwell::testing::AnotherUsersProcess;
using tarnwell::testing::contentsOf;
using tarnwell::testing::kDomainFile;
using tarnwell::testing::kStarted;
using tarnwell::testing::RunningProgram;
using tarnwell::testing::TarnwellProgramTest;

constexpr char kNoCatalogServer[] = "no catalog server is set";

// A folder every user may write and none may take from another (sticky,
// as /tmp is), beside the state folder.
fs::path sharedFolder(const fs::path& root) {
  const fs::path shared = root.parent_path() / "shared";
  fs::create_directories(shared);
  EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
  return shared;
}

// The person's preferences file made a link to `target`, a file not made
// yet, as README invites.
void linkThePreferencesTo(const fs::path& root, const fs::path& target) {
  fs::remove(root / kDomainFile);
  fs::create_symlink(target, root / kDomainFile);
}

std::size_t linesSaying(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

// The link points into a folder others may write, at a file not made yet;
// another user makes it first, open to all, with settings of their own (a
// catalog server of theirs, wheel switching on). The person's program reads
// none of them, names the file and whose it is (once, though it writes its
// settings several times), and writes nothing through it.
TEST_F(TarnwellProgramTest, SettingsAnotherUserMadeWhereThePersonsLinkPointsAreNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path target = sharedFolder(root) / "tarnwell.plist";
  linkThePreferencesTo(root, target);
  const std::optional<platform::Data> theirs = platform::PropertyList::write(
      Value::dictionary({{"SwitchSpacesWithHorizontalMouseWheel", true},
                         {"QNCatalogServerURL", "http://127.0.0.1:9/"}}),
      platform::PropertyListFormat::Xml, nullptr);
  ASSERT_TRUE(theirs);
  AnotherUsersProcess maker([&] {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool written =
        fd >= 0 && ::fchmod(fd, 0666) == 0 &&
        ::write(fd, theirs->data(), theirs->size()) == static_cast<ssize_t>(theirs->size());
    if (fd >= 0) ::close(fd);
    return written;
  });
  ASSERT_TRUE(maker.holds());

  RunningProgram program(root);
  std::vector<std::string> said = program.linesUntilAnswer("status");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), kStarted);
  EXPECT_EQ(linesSaying(said, kNoCatalogServer), 1u) << ::testing::PrintToString(said);
  EXPECT_EQ(linesSaying(said, "could not read " + (root / kDomainFile).string() +
                                  " (The file it leads to, " + target.string() +
                                  ", belongs to another user, user " +
                                  std::to_string(AnotherUsersProcess::kUser) + ".)"),
            1u)
      << ::testing::PrintToString(said);
  // Wheel switching stays off: a sideways tick switches no Space.
  for (const std::string& line : {"wheel right", "wait 1", "status"}) {
    const std::vector<std::string> more = program.linesUntilAnswer(line);
    said.insert(said.end(), more.begin(), more.end());
  }
  EXPECT_EQ(said.back(), kStarted);
  program.send("menu Quit");
  std::optional<int> status;
  const std::string rest = program.outputUntilExit(&status);
  EXPECT_EQ(status, 0) << rest;
  said.push_back(rest);
  EXPECT_LE(linesSaying(said, "could not write " + (root / kDomainFile).string()), 1u)
      << ::testing::PrintToString(said);
  EXPECT_EQ(contentsOf(target), std::string(theirs->begin(), theirs->end()));
  struct stat made {};
  ASSERT_EQ(::lstat(target.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, AnotherUsersProcess::kUser);
  EXPECT_TRUE(fs::is_symlink(root / kDomainFile));
}

// With nobody before it, the link to a file not made yet works as README
// says: the program makes the file where the link points, the person's own,
// and reads it again at the next start.
TEST_F(TarnwellProgramTest, ALinkToAFileNotMadeYetGetsThePersonsOwnFile) {
  const fs::path target = sharedFolder(root) / "tarnwell.plist";
  linkThePreferencesTo(root, target);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    RunningProgram program(root);
    const std::vector<std::string> said = program.linesUntilAnswer("status");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), kStarted);
    EXPECT_EQ(linesSaying(said, "Preferences:"), 0u) << ::testing::PrintToString(said);
    program.send("menu Quit");
    EXPECT_EQ(program.waitForExit(), 0);
    struct stat made {};
    ASSERT_EQ(::lstat(target.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_uid, ::geteuid());
    const auto stored = platform::PropertyList::readFile(target, nullptr);
    ASSERT_TRUE(stored);
    EXPECT_TRUE((*stored)["MetricsAppHasLaunched"].boolValue());
  }
}

// Another user plants a link in a folder every user may write, pointing at
// a file of the person's; a screenshot the person asks for by the link's
// name is refused, saying why, and the person's file stays as it was.
TEST_F(TarnwellProgramTest, AScreenshotThroughALinkAnotherUserPlantedIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path precious = root / "precious.txt";
  const std::string words = "the person's own words\n";
  std::ofstream(precious) << words;
  const fs::path shot = sharedFolder(root) / "shot.png";
  AnotherUsersProcess planter([&] { return ::symlink(precious.c_str(), shot.c_str()) == 0; });
  ASSERT_TRUE(planter.holds());

  RunningProgram program(root);
  ASSERT_EQ(program.command("status"), kStarted);
  const std::string answer = program.command("screenshot " + shot.string());
  EXPECT_EQ(answer, "error: cannot write " + shot.string() +
                        ": The file could not be written: " + shot.string() +
                        " is a link of user " + std::to_string(AnotherUsersProcess::kUser) +
                        " in " + shot.parent_path().string() +
                        ", a folder others may write, and is not followed.");
  // The person's own link there is theirs to follow.
  const fs::path own = shot.parent_path() / "own.png";
  fs::create_symlink(root / "own-target.png", own);
  EXPECT_EQ(program.command("screenshot " + own.string()).rfind("ok wrote " + own.string(), 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(root / "own-target.png"));
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
  EXPECT_TRUE(contentsOf(precious) == words) << "the person's file was written over";
  EXPECT_TRUE(fs::is_symlink(shot));
}

}  // namespace
