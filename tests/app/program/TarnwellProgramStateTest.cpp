// The program's state folders as a person and the other users of the machine
// meet them: one instance per state folder, which no other user can take or
// keep from the person, and which holds when the folder is removed or
// renamed under it; a state folder another user could change is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/storage/InstanceLock.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/AccessLists.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/app/program/RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::AccessListSubject;
using platform::testing::setAccessListEntry;
using platform::testing::setDefaultAccessListEntry;
using tarnwell::testing::AnotherUsersProcess;
using tarnwell::testing::contentsOf;
using tarnwell::testing::kDomainFile;
using tarnwell::testing::kStarted;
using tarnwell::testing::Launch;
using tarnwell::testing::RunningProgram;
using tarnwell::testing::TarnwellProgramTest;

// What a start that should be refused said, and its exit status. Its input
// is closed at once, so a start that is not refused ends as well.
std::string refusalOf(RunningProgram& program, std::optional<int>* status) {
  program.closeInput();
  return program.outputUntilExit(status);
}

// A second start on `root` while `first` runs: refused with status 1, saying
// the program is already running and naming the first.
void expectASecondStartRefused(const fs::path& root, const RunningProgram& first) {
  RunningProgram second(root);
  std::optional<int> status;
  const std::string said = refusalOf(second, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("already running"), std::string::npos) << said;
  EXPECT_NE(said.find("process " + std::to_string(first.pid())), std::string::npos) << said;
}

// One instance per state folder: a second start is refused; a lock left by
// an instance that died does not block the next start.
TEST_F(TarnwellProgramTest, ASecondInstanceOnTheSameStateFolderIsRefused) {
  auto first = std::make_unique<RunningProgram>(root);
  ASSERT_EQ(first->command("status"), kStarted);
  expectASecondStartRefused(root, *first);

  first.reset();  // killed, as a crash ends it
  RunningProgram third(root);
  EXPECT_EQ(third.command("status"), kStarted);
  third.closeInput();
  EXPECT_EQ(third.waitForExit(), 0);
}

// The state folder, or its preferences folder, removed or renamed while the
// program runs (the lock file goes with it): a second start on a new folder
// at the same place is still refused, and names the first.
TEST_F(TarnwellProgramTest, AStateFolderRemovedOrRenamedUnderTheProgramKeepsASecondOut) {
  const fs::path preferences = root / "Preferences";
  const fs::path moved = root.parent_path() / "moved";
  const std::string settings = contentsOf(root / kDomainFile);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;  // once the first has ended
  };
  auto moveBack = [&](const fs::path& to) {
    fs::remove_all(to);
    fs::rename(moved, to);
  };
  const std::vector<Case> cases = {
      {"its preferences folder renamed", [&] { fs::rename(preferences, moved); },
       [&] { moveBack(preferences); }},
      {"its preferences folder removed", [&] { fs::remove_all(preferences); },
       [&] {
         fs::remove_all(preferences);
         fs::create_directories(preferences);
         std::ofstream(root / kDomainFile, std::ios::binary) << settings;
       }},
      {"the state folder renamed", [&] { fs::rename(root, moved); }, [&] { moveBack(root); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningProgram first(root);
    ASSERT_EQ(first.command("status"), kStarted);
    c.change();
    expectASecondStartRefused(root, first);
    first.send("menu Quit");
    EXPECT_EQ(first.waitForExit(), 0);
    c.undo();
  }
}

// The abstract socket address of the instance's name for the state root.
sockaddr_un instanceAddress(const fs::path& root, socklen_t* length) {
  const std::string name = platform::InstanceLock::nameForTesting(root / "Preferences");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// The instance's name is every user's to bind: another user's socket under
// it is passed over (the person's start goes ahead, and the lock file keeps
// a second one out), and asking the name (the instance does not listen, so
// there is no queue to fill) or removing the lock file lets no second start
// in.
TEST_F(TarnwellProgramTest, NoTakenNameFullQueueOrRemovedFileLetsASecondInstanceIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  enum class Before { TheNameTakenByAnotherUser, TheQueueFilledAndTheLockFileRemoved };
  for (Before before :
       {Before::TheNameTakenByAnotherUser, Before::TheQueueFilledAndTheLockFileRemoved}) {
    SCOPED_TRACE(before == Before::TheNameTakenByAnotherUser ? "name taken" : "queue filled");
    socklen_t length = 0;
    const sockaddr_un address = instanceAddress(root, &length);
    std::unique_ptr<AnotherUsersProcess> squatter;
    if (before == Before::TheNameTakenByAnotherUser) {
      squatter = std::make_unique<AnotherUsersProcess>([&] {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return socket >= 0 &&
               ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
               ::listen(socket, 8) == 0;
      });
      ASSERT_TRUE(squatter->holds());
    }
    RunningProgram first(root);
    ASSERT_EQ(first.command("status"), kStarted);
    if (before == Before::TheQueueFilledAndTheLockFileRemoved) {
      // More asking than any listen queue takes (SOMAXCONN).
      for (int i = 0; i < 5000; ++i) {
        const int asker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(asker, 0);
        ::connect(asker, reinterpret_cast<const sockaddr*>(&address), length);
        ::close(asker);
      }
      for (const auto& entry : fs::directory_iterator(root / "Preferences"))
        if (entry.path() != root / kDomainFile) fs::remove_all(entry.path());
    }
    expectASecondStartRefused(root, first);
    first.send("menu Quit");
    EXPECT_EQ(first.waitForExit(), 0);
  }
}

// Where the session has a runtime folder ($XDG_RUNTIME_DIR, the person's
// alone), the instance's name is a socket file there, which nobody else can
// take first: another user who binds the name the program would take in
// the namespace every user shares keeps nothing from it, and a second start
// on the state folder moved away under the running program is refused. A
// socket left by an instance that ended keeps no later start out.
TEST_F(TarnwellProgramTest, InTheSessionsRuntimeFolderNoOtherUserCanTakeTheInstancesName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  // Short, as the session's own (/run/user/<uid>) is: a socket address holds
  // 107 bytes, and a runtime folder inside a deep build tree would leave the
  // program the shared namespace this test is about.
  char pattern[] = "/tmp/tw-runtime-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path runtime = pattern;
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
      &runtime, [](const fs::path* folder) { fs::remove_all(*folder); });
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  socklen_t length = 0;
  const sockaddr_un address = instanceAddress(root, &length);
  AnotherUsersProcess squatter([&] {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  });
  ASSERT_TRUE(squatter.holds());
  Launch launch;
  launch.stateRoot = root;
  launch.environment = {{"XDG_RUNTIME_DIR", runtime.string()}};
  {
    RunningProgram first(launch);
    ASSERT_EQ(first.command("status"), kStarted);
    fs::rename(root, root.parent_path() / "moved");  // the lock file goes with it
    RunningProgram second(launch);
    std::optional<int> status;
    const std::string said = refusalOf(second, &status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("process " + std::to_string(first.pid())), std::string::npos) << said;
    first.send("menu Quit");
    EXPECT_EQ(first.waitForExit(), 0);
  }
  RunningProgram third(launch);
  EXPECT_EQ(third.command("status"), kStarted);
  third.send("menu Quit");
  EXPECT_EQ(third.waitForExit(), 0);
}

// Another user who can reach the preferences folder (earlier versions made
// it and the state folder 0755) locks it and every file in it they can open: the person's start
// goes ahead, as the lock file is one they cannot open.
TEST_F(TarnwellProgramTest, AnotherUserCanNeitherTakeNorKeepTheInstanceLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path preferences = root / "Preferences";
  for (const fs::path& folder : {root, preferences}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  {
    RunningProgram first(root);
    ASSERT_EQ(first.command("status"), kStarted);
    first.closeInput();
    ASSERT_EQ(first.waitForExit(), 0);
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(preferences)) files.push_back(entry.path());
  ASSERT_GE(files.size(), 2u) << "the settings and the lock file";
  AnotherUsersProcess squatter([&] {
    const int folder = ::open(preferences.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) != 0) return false;
    for (const std::string& file : files) {
      const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0) ::flock(descriptor, LOCK_EX | LOCK_NB);
    }
    return true;
  });
  ASSERT_TRUE(squatter.holds()) << "the folder locked";
  RunningProgram program(root);
  EXPECT_EQ(program.command("status"), kStarted);
  program.closeInput();
  EXPECT_EQ(program.waitForExit(), 0);
}

// Every folder below `top`, `top` included, that is open to anyone but its
// owner: by its mode, or by an access list (its own, or a default one that
// what is made in it inherits); each with what lets others in.
std::vector<std::string> foldersOpenToOthers(const fs::path& top) {
  std::vector<fs::path> folders = {top};
  for (const auto& entry : fs::recursive_directory_iterator(top))
    if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
  std::vector<std::string> open;
  for (const fs::path& folder : folders) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || (status.st_mode & 07777) != 0700)
      open.push_back(folder.string() + " mode " + std::to_string(status.st_mode & 07777));
    for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"}) {
      if (::getxattr(folder.c_str(), list, nullptr, 0) >= 0 || errno != ENODATA)
        open.push_back(folder.string() + " " + list);
    }
  }
  return open;
}

// The folders a first start makes, the state root itself included, and
// every folder the program makes below them while it runs, are the
// person's alone.
TEST(TarnwellProgramStateTest, TheStateFoldersTheProgramMakesAreThePersonsAlone) {
  const fs::path root = platform::testing::currentStateRoot() / "new" / "state";
  RunningProgram program(root);
  ASSERT_EQ(program.command("status"), kStarted);
  program.send("menu Quit");
  EXPECT_EQ(program.waitForExit(), 0);
  for (const fs::path& folder : {root / "Preferences" / "ByHost", root / "Caches",
                                 root / "Application Support" / "Tarnwell", root / "Autostart"})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(foldersOpenToOthers(root.parent_path()), std::vector<std::string>{});
}

// A default access list on the folder the state folder is made in, one
// that lets another user in, is inherited by what is made there; the
// folders the program makes drop it, so none carries an entry for that
// user, and the person's next start is not refused on its own folders.
TEST(TarnwellProgramStateTest, AnInheritedAccessListLetsNobodyIntoTheFoldersTheProgramMakes) {
  const fs::path above = platform::testing::currentStateRoot() / "shared-by-default";
  fs::create_directories(above);
  ASSERT_TRUE(
      setDefaultAccessListEntry(above, AccessListSubject::User, AnotherUsersProcess::kUser, true));
  const fs::path root = above / "state";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    RunningProgram program(root);
    const std::vector<std::string> said = program.linesUntilAnswer("status");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), kStarted) << ::testing::PrintToString(said);
    program.send("menu Quit");
    EXPECT_EQ(program.waitForExit(), 0);
  }
  EXPECT_EQ(foldersOpenToOthers(root), std::vector<std::string>{});
}

// A state folder another user owns or may write, by its mode or an access
// list entry, itself or a folder above it, or one reached through a link
// another user owns in a folder all may write (sticky, as /tmp), is refused
// before anything is read from it or written to it: that user would choose
// the settings. The refusal names the folder.
TEST_F(TarnwellProgramTest, AStateFolderAnotherUserOwnsOrMayWriteIsRefused) {
  constexpr uid_t kOtherUser = AnotherUsersProcess::kUser;
  const std::string before = contentsOf(root / kDomainFile);
  const fs::path above = root.parent_path();
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // the state root to start with
    const char* said;
  };
  auto grant = [&](const fs::path& folder, AccessListSubject subject) {
    EXPECT_TRUE(setAccessListEntry(folder, subject, kOtherUser, true)) << folder;
    return root;
  };
  const std::vector<Case> cases = {
      {"another user's",
       [&] {
         EXPECT_EQ(::chown(root.c_str(), 65534, 65534), 0);
         return root;
       },
       "belongs to another user"},
      {"open to all",
       [&] {
         EXPECT_EQ(::chmod(root.c_str(), 0777), 0);
         return root;
       },
       "may be written by other users"},
      {"an access list entry lets another user write it",
       [&] { return grant(root, AccessListSubject::User); }, "an access list entry for user 54321"},
      {"an access list entry lets another group write it",
       [&] { return grant(root, AccessListSubject::Group); },
       "an access list entry for group 54321"},
      {"an access list entry lets another user write a folder above it",
       [&] { return grant(above, AccessListSubject::User); },
       "an access list entry for user 54321"},
      {"reached through another user's link in a sticky folder open to all",
       [&] {
         const fs::path sticky = above / "sticky";
         fs::create_directories(sticky);
         EXPECT_EQ(::chmod(sticky.c_str(), 01777), 0);
         const fs::path link = sticky / "state";
         fs::create_symlink(root, link);
         EXPECT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
         return link;
       },
       "is a link of another user (65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chown(root.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    for (const fs::path& folder : {root, above})
      ::removexattr(folder.c_str(), "system.posix_acl_access");
    const fs::path stateRoot = c.make();
    RunningProgram program(stateRoot);
    std::optional<int> status;
    const std::string said = refusalOf(program, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("the state folder " + stateRoot.string()), std::string::npos) << said;
    std::vector<fs::path> inPreferences;
    for (const auto& entry : fs::directory_iterator(root / "Preferences"))
      inPreferences.push_back(entry.path());
    EXPECT_EQ(inPreferences, std::vector<fs::path>{root / kDomainFile}) << "nothing made";
    EXPECT_EQ(contentsOf(root / kDomainFile), before);
  }
}

// The person and their group as the program sees them: a user database of
// the test's own, in place of the system's for the program alone (a mount
// namespace of its own), and the program running as that person.
class PersonsOwnDatabase {
 public:
  static constexpr uid_t kPerson = 54321;
  static constexpr uid_t kOther = 54322;

  PersonsOwnDatabase(const fs::path& folder, const std::string& passwd, const std::string& group)
      : passwd_(folder / "passwd"), group_(folder / "group") {
    fs::create_directories(folder);
    std::ofstream(passwd_) << "root:x:0:0:root:/root:/bin/sh\n" << passwd;
    std::ofstream(group_) << "root:x:0:\n" << group;
  }

  // Before the program starts, in its child: system calls only.
  bool enter() const {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(passwd_.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(group_.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0 &&
           ::setgroups(0, nullptr) == 0 && ::setresgid(kPerson, kPerson, kPerson) == 0 &&
           ::setresuid(kPerson, kPerson, kPerson) == 0;
  }

  // Whether this machine lets a test have a mount namespace of its own.
  static bool possible() {
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  fs::path passwd_;
  fs::path group_;
};

// A state folder the person's group may write is theirs alone only when the
// group is: named after them, their primary group, listing no other member
// and no other user's primary group. Otherwise that other user may write it,
// and the start is refused, naming the folder.
TEST(TarnwellProgramStateTest, AGroupAnotherUserHasIsNotThePersonsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  if (!PersonsOwnDatabase::possible()) GTEST_SKIP() << "no mount namespace of a test's own";
  const std::string person = "alice:x:54321:54321::/nonexistent:/bin/sh\n";
  struct Case {
    const char* name;
    std::string passwd;
    std::string group;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"the person's alone", person + "bob:x:54322:54322::/nonexistent:/bin/sh\n",
       "alice:x:54321:\nbob:x:54322:\n", false},
      {"listing another member", person + "bob:x:54322:54322::/nonexistent:/bin/sh\n",
       "alice:x:54321:bob\nbob:x:54322:\n", true},
      {"another user's primary group", person + "bob:x:54322:54321::/nonexistent:/bin/sh\n",
       "alice:x:54321:\n", true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = platform::testing::currentStateRoot() / std::to_string(index++);
    const PersonsOwnDatabase database(at / "users", c.passwd, c.group);
    const fs::path state = at / "state";
    fs::create_directories(state);
    ASSERT_EQ(::chown(state.c_str(), PersonsOwnDatabase::kPerson, PersonsOwnDatabase::kPerson), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0775), 0);
    Launch launch;
    launch.stateRoot = state;
    launch.beforeStart = [&] { return database.enter(); };
    RunningProgram program(launch);
    if (!c.refused) {
      EXPECT_EQ(program.command("status"), kStarted);
      program.closeInput();
      EXPECT_EQ(program.waitForExit(), 0);
      continue;
    }
    std::optional<int> status;
    const std::string said = refusalOf(program, &status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(state.string() + " may be written by other users (mode 0775, group 54321)"),
              std::string::npos)
        << said;
  }
}

}  // namespace
