// The state-folder check: folders another user could put something of theirs
// in, or a person without a home, are refused in words naming the folder.
#include "platform/storage/StateFolders.h"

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

#include "platform/core/StateRoot.h"
#include "platform/testing/AccessLists.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::AccessListSubject;
using platform::testing::setAccessListEntry;

// A user the database does not know, without HOME: no home is made up, and
// the state folders are refused, saying so.
TEST(StateFoldersTest, AUserWithoutAHomeIsToldSo) {
  // The child gives up its user id and its environment for good, so this happens in a separate
  // process and the other tests keep theirs. It reports through its exit code, as a failed
  // expectation in the child would not reach the parent's results.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "XDG_RUNTIME_DIR", "XDG_DOWNLOAD_DIR"})
      ::unsetenv(name);
    // Without this the test's own root would answer in place of the lookup of a home.
    platform::StateRoot::setOverride(std::nullopt);
    constexpr uid_t kUnknownUser = 54321;
    // Exits with 10 if the id does have an entry in the user database, or if the process lacks the
    // privilege to take it on. All three ids are changed, so nothing of the former user remains.
    if (::getpwuid(kUnknownUser) || ::setresuid(kUnknownUser, kUnknownUser, kUnknownUser) != 0)
      ::_exit(10);
    // rfind with position 0 matches at the start alone, so this asks whether the path begins with
    // /tmp, a folder shared by all users.
    if (platform::StateRoot::homeDirectory().string().rfind("/tmp", 0) == 0) ::_exit(11);
    const auto problem = platform::StateFolders::problem();
    ::_exit(problem && problem->find("no home folder") != std::string::npos ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False if a signal ended the child, in which case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no unknown user to be, 11: a shared home, 12: not refused";
}

// Folders another user could put something of theirs in are refused: every
// folder on the way to the state folders, links followed, is the user's or
// the administrator's, none may be written by others, by its mode or its
// access list (one passed through may, with the sticky bit, as /tmp, but a
// link another user owns in it is refused), and the deepest that exists,
// where the rest would be made, may not at all.
TEST(StateFoldersTest, AFolderAnotherUserOwnsOrMayWriteIsRefused) {
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  const fs::path base = platform::testing::currentStateRoot() / "roots";
  // make builds the folders beneath the empty folder it is given and returns the path to use as
  // the state root. It runs inside the loop, not while the table is built.
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& at)> make;  // the root
    const char* refusal;  // what the refusal says, or nothing when accepted
  };
  // Missing parents are created too, but owner and mode are set on the last folder alone. The mode
  // is set by chmod because the one given at creation is cut down by the umask.
  auto folder = [](const fs::path& path, mode_t mode, uid_t owner = 0, gid_t group = 0) {
    fs::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  // Takes a folder that already has its mode: a chmod after the entry is added could narrow what
  // the entry grants.
  auto accessList = [](const fs::path& path, AccessListSubject subject, std::uint32_t id,
                       bool mayWrite) {
    EXPECT_TRUE(setAccessListEntry(path, subject, id, mayWrite)) << path;
    return path;
  };
  // lchown changes the owner of the link itself, where chown would follow it and change the
  // target.
  auto link = [](const fs::path& target, const fs::path& at, uid_t owner) {
    fs::create_symlink(target, at);
    EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
    return at;
  };
  // Many rows differ from a neighbour in one respect, so that respect decides the outcome. Mode
  // 0775 is accepted with group 0 and refused with group 65534, and a folder open to all is
  // refused without the sticky bit and accepted with it when it is just passed through.
  const std::vector<Case> cases = {
      {"the user's own", [&](const fs::path& at) { return folder(at / "root", 0755); }, nullptr},
      {"another user's",
       [&](const fs::path& at) { return folder(at / "root", 0755, kOtherUser, kOtherGroup); },
       "belongs to another user"},
      {"its preferences folder another user's",
       [&](const fs::path& at) {
         // Just the Preferences folder goes to the other user. The root above it stays with the
         // user running the test, so the check must also look at the state folders below the root.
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
         // The root itself is in order, but whoever may write the folder holding it can rename it
         // and put another in its place.
         folder(at / "open", 0777);
         return folder(at / "open/root", 0755);
       },
       "may be written by other users"},
      {"inside a sticky folder open to all",
       [&](const fs::path& at) {
         // The sticky bit keeps users from renaming or removing entries that are not theirs, so
         // the root in here stays put.
         folder(at / "sticky", 01777);
         return folder(at / "sticky/root", 0755);
       },
       nullptr},
      {"a link to another user's folder",
       [&](const fs::path& at) {
         // The link belongs to user 0, so the refusal has to come from the folder it leads to.
         folder(at / "theirs", 0755, kOtherUser, kOtherGroup);
         return link(at / "theirs", at / "root", 0);
       },
       "belongs to another user"},
      {"a link in a folder open to all",
       [&](const fs::path& at) {
         // Here the target is in order, and the fault is in the folder that holds the link, where
         // others could swap the link for one of their own.
         folder(at / "mine", 0755);
         folder(at / "open", 0777);
         return link(at / "mine", at / "open/root", 0);
       },
       "may be written by other users"},
      {"the user's own link in a sticky folder open to all",
       [&](const fs::path& at) {
         folder(at / "mine", 0755);
         folder(at / "sticky", 01777);
         return link(at / "mine", at / "sticky/root", 0);
       },
       nullptr},
      {"another user's link in a sticky folder open to all",
       [&](const fs::path& at) {
         // The sticky bit does not help here: the link's owner may still remove it and make one
         // that leads elsewhere.
         folder(at / "mine", 0755);
         folder(at / "sticky", 01777);
         return link(at / "mine", at / "sticky/root", kOtherUser);
       },
       "is a link of another user (65534)"},
      {"another user's link in the user's own folder",
       [&](const fs::path& at) {
         // Accepted, because replacing a link takes write permission on its folder, and this one
         // is 0755 and not the other user's.
         folder(at / "mine", 0755);
         return link(at / "mine", at / "root", kOtherUser);
       },
       nullptr},
      {"an access list letting another user write it",
       [&](const fs::path& at) {
         return accessList(folder(at / "root", 0755), AccessListSubject::User, kOtherUser, true);
       },
       "an access list entry for user 65534"},
      {"an access list letting another group write it",
       [&](const fs::path& at) {
         return accessList(folder(at / "root", 0755), AccessListSubject::Group, kOtherGroup, true);
       },
       "an access list entry for group 65534"},
      {"an access list letting another user write a folder above it",
       [&](const fs::path& at) {
         // The entry is on the folder above, and the root has none, so access lists must be read
         // along the whole way and not just at its end.
         accessList(folder(at / "above", 0755), AccessListSubject::User, kOtherUser, true);
         return folder(at / "above/root", 0755);
       },
       "an access list entry for user 65534"},
      {"an access list letting another user read it",
       [&](const fs::path& at) {
         // An entry for another user is no reason to refuse by itself; it has to grant writing.
         return accessList(folder(at / "root", 0755), AccessListSubject::User, kOtherUser, false);
       },
       nullptr},
      {"an access list letting the user write it",
       [&](const fs::path& at) {
         return accessList(folder(at / "root", 0755), AccessListSubject::User, ::geteuid(), true);
       },
       nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A numbered folder for each case, base/0, base/1 and so on, keeps what one case made out of
    // the way of the next.
    const fs::path at = folder(base / std::to_string(index++), 0755);
    platform::StateRoot::setOverride(c.make(at));
    const std::optional<std::string> problem = platform::StateFolders::problem();
    if (!c.refusal) {
      // The text after << is evaluated only when the expectation fails, which is when problem
      // holds a value to print.
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
    // The refusal must name a path beneath this case's folder, so one about some other folder on
    // the way does not pass for the expected one.
    EXPECT_NE(problem->find(at.string()), std::string::npos) << *problem;
  }
  // Later tests in this process go back to the usual test root.
  platform::StateRoot::setOverride(platform::testing::currentStateRoot());
}

// The folders the program makes are the user's alone; those already there
// keep their mode.
TEST(StateFoldersTest, TheFoldersMadeAreTheUsersAlone) {
  const fs::path root = platform::testing::currentStateRoot() / "made";
  platform::StateRoot::setOverride(root);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
  // that st_mode also holds.
  auto modeOf = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  };
  // A false result means that there was nothing to report, as with problem().
  EXPECT_FALSE(platform::StateFolders::make());
  for (const fs::path& folder :
       {root, platform::StateRoot::preferencesDirectory(), platform::StateRoot::cachesDirectory(),
        platform::StateRoot::applicationSupportDirectory(),
        platform::StateRoot::autostartDirectory()})
    EXPECT_EQ(modeOf(folder), 0700u) << folder;

  // A mode that make() would not choose itself, so the second call shows whether an existing
  // folder is left alone: 0755 must not turn back into 0700.
  ASSERT_EQ(::chmod(platform::StateRoot::cachesDirectory().c_str(), 0755), 0);
  EXPECT_FALSE(platform::StateFolders::make());
  EXPECT_EQ(modeOf(platform::StateRoot::cachesDirectory()), 0755u) << "already there";
  platform::StateRoot::setOverride(platform::testing::currentStateRoot());
}

}  // namespace
