// Replacing whole files: a replacement reaches the disk before it is
// announced, goes through a link to the file the person keeps, keeps the
// file's mode, says so when the process may not write that much, and a
// writer killed half-way leaves nothing that lasts.
#include "platform/storage/WholeFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write(const fs::path& file, const std::string& text, Error* error = nullptr) {
  return writeFileBytesAtomically(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

// Names in the folder that are temporary files of a write.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos)
      names.push_back(entry.path().filename().string());
  return names;
}

mode_t modeOf(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(WholeFiles, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  const fs::path folder = testing::currentStateRoot() / "synced";
  const fs::path file = folder / "list.plist";
  ASSERT_TRUE(write(file, "old"));
  struct Sync {
    fs::path path;
    std::string fileHeld;  // what the file held when the sync came
  };
  std::vector<Sync> syncs;
  {
    FileManager::ScopedFailureInjectionForTesting watch(
        [&](FileOperation operation, const fs::path& path) {
          if (operation == FileOperation::Sync) syncs.push_back({path, contentsOf(file)});
          return 0;
        });
    ASSERT_TRUE(write(file, "new"));
  }
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0].path.parent_path(), folder);
  EXPECT_EQ(syncs[0].path.filename().string().rfind("list.plist.tmp-", 0), 0u) << syncs[0].path;
  EXPECT_EQ(syncs[0].fileHeld, "old");
  EXPECT_EQ(syncs[1].path, folder);
  EXPECT_EQ(syncs[1].fileHeld, "new");
}

TEST(WholeFiles, AFailedSyncOfTheNewFileKeepsTheOldOneAndSaysWhy) {
  const fs::path file = testing::currentStateRoot() / "unsynced" / "list.plist";
  ASSERT_TRUE(write(file, "old"));
  Error error;
  {
    FileManager::ScopedFailureInjectionForTesting fail(
        [&](FileOperation operation, const fs::path& path) {
          return operation == FileOperation::Sync && path != file.parent_path() ? EIO : 0;
        });
    EXPECT_FALSE(write(file, "new", &error));
  }
  EXPECT_NE(error.localizedDescription().find("Input/output error"), std::string::npos)
      << error.localizedDescription();
  EXPECT_EQ(error.userInfo()[Value(kFilePathErrorKey)], Value(file.string()));
  EXPECT_EQ(contentsOf(file), "old");
  EXPECT_TRUE(temporaryFiles(file.parent_path()).empty());
}

// A preferences file a person keeps elsewhere (with their other settings)
// and links to stays linked, and the file they keep is the one written.
TEST(WholeFiles, AFileThatIsALinkIsWrittenThroughToItsTarget) {
  const fs::path root = testing::currentStateRoot();
  struct Case {
    const char* name;
    fs::path link;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, what it says
    fs::path target;
    bool targetExists;
  };
  const std::vector<Case> cases = {
      {"relative, same folder",
       root / "a/list.plist",
       {{root / "a/list.plist", "kept.plist"}},
       root / "a/kept.plist",
       true},
      {"absolute, other folder",
       root / "b/list.plist",
       {{root / "b/list.plist", root / "dotfiles/b.plist"}},
       root / "dotfiles/b.plist",
       true},
      {"a chain of two",
       root / "c/list.plist",
       {{root / "c/list.plist", "../c2/middle.plist"}, {root / "c2/middle.plist", "end.plist"}},
       root / "c2/end.plist",
       true},
      {"to a file not there yet",
       root / "d/list.plist",
       {{root / "d/list.plist", "../dotfiles/d.plist"}},
       root / "dotfiles/d.plist",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.target.parent_path());
    if (c.targetExists) {
      ASSERT_TRUE(write(c.target, "old"));
      fs::permissions(c.target, fs::perms(0600));
    }
    for (const auto& [link, says] : c.links) {
      fs::create_directories(link.parent_path());
      fs::create_symlink(says, link);
    }
    ASSERT_TRUE(write(c.link, "new"));
    for (const auto& [link, says] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), says);
      EXPECT_TRUE(temporaryFiles(link.parent_path()).empty());
    }
    EXPECT_EQ(contentsOf(c.target), "new");
    EXPECT_TRUE(temporaryFiles(c.target.parent_path()).empty());
    if (c.targetExists) {
      EXPECT_EQ(modeOf(c.target), 0600u);
    }
  }
}

TEST(WholeFiles, AnExistingFileKeepsItsModeAndANewOneGetsTheUsualOne) {
  const fs::path folder = testing::currentStateRoot() / "modes";
  fs::create_directories(folder);
  // Group and others' write bits too, which the umask would take away.
  for (mode_t mode : {0600, 0640, 0604, 0755, 0666, 0646}) {
    SCOPED_TRACE(mode);
    const fs::path file = folder / ("mode-" + std::to_string(mode));
    ASSERT_TRUE(write(file, "old"));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write(file, "new"));
    EXPECT_EQ(modeOf(file), mode);
    EXPECT_EQ(contentsOf(file), "new");
  }
  // The usual mode is what any new file gets here: 0666 less the umask.
  const fs::path plain = folder / "plain";
  ::close(::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  const fs::path made = folder / "made";
  ASSERT_TRUE(write(made, "new"));
  EXPECT_EQ(modeOf(made), modeOf(plain));
}

// Polls (no fixed wait) until a temporary file of the child's is in the
// folder: then its write is under way.
bool waitForTemporaryOf(pid_t child, const fs::path& folder) {
  const std::string mark = ".tmp-" + std::to_string(child) + "-";
  const auto deadline = platform::testing::outcomeWaitDeadline();
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().find(mark) != std::string::npos) return true;
  }
  return false;
}

// Writers killed with SIGKILL in the middle of their writes: the file is
// always one of the whole versions written, and the temporary files they
// leave are gone once the domain is loaded.
TEST(WholeFiles, TemporaryFilesOfKilledWritersGoAtTheNextWriteAndTheFileStaysWhole) {
  constexpr char kDomain[] = "com.example.Killed";
  const fs::path file = *PreferenceDomains::fileForDomain(kDomain, PreferencesHost::Any);
  const fs::path folder = file.parent_path();
  fs::create_directories(folder);
  // Large enough that a write takes a while: the kills land inside writes.
  const Data filler(2 << 20, 0x5a);
  auto version = [&](int round) {
    return Value::dictionary({{"Round", round}, {"Filler", Value(filler)}});
  };
  std::vector<Data> written;
  for (int round : {0, 1})
    written.push_back(*PropertyList::write(version(round), PropertyListFormat::Binary, nullptr));
  ASSERT_TRUE(PropertyList::writeFile(version(0), file, PropertyListFormat::Binary, nullptr));

  // A writer is killed as soon as its temporary file is seen; one that had
  // just renamed it leaves none, so it takes another.
  int killedMidWrite = 0;
  for (int attempt = 0; attempt < 40 && temporaryFiles(folder).empty(); ++attempt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 1;; round = 1 - round)
        writeFileBytesAtomically(file, written[static_cast<std::size_t>(round)], nullptr);
    }
    const bool underWay = waitForTemporaryOf(child, folder);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(underWay);
    ++killedMidWrite;
    const std::optional<Value> read = PropertyList::readFile(file, nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == version(0) || *read == version(1)) << "attempt " << attempt;
  }
  ASSERT_FALSE(temporaryFiles(folder).empty()) << killedMidWrite << " writers killed";

  // A file that is no temporary file of this one stays.
  const std::vector<std::string> others = {"com.example.Killed.plist.tmp-x-1",
                                           "com.example.Other.plist.tmp-999999999-1",
                                           "com.example.Killed.plist.tmp-1-"};
  for (const std::string& name : others) std::ofstream(folder / name) << "someone's";

  // Loading the domain clears them (as its next write would).
  EXPECT_EQ(PreferenceDomains::valueForKey("Round", kDomain).kind(), Value::Kind::Integer);
  std::vector<std::string> left = temporaryFiles(folder);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Round", Value(7), kDomain));
  const std::optional<Value> read = PropertyList::readFile(file, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[Value("Round")], Value(7));
}

// Which temporary files a write removes: those of processes that no longer
// run, and any an hour old (its number may have been taken since); those of
// a running writer stay.
TEST(WholeFiles, AWriteRemovesOnlyTemporaryFilesNoWriterCanStillUse) {
  const fs::path folder = testing::currentStateRoot() / "stale";
  const fs::path file = folder / "list.plist";
  fs::create_directories(folder);
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  int toRunner[2];
  ASSERT_EQ(::pipe(toRunner), 0);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    char byte;
    ::close(toRunner[1]);
    [[maybe_unused]] ssize_t n = ::read(toRunner[0], &byte, 1);
    ::_exit(0);
  }
  ::close(toRunner[0]);
  struct Case {
    pid_t writer;
    bool old;
    bool removed;
  };
  const std::vector<Case> cases = {
      {ended, false, true},       {running, false, false},  {running, true, true},
      {::getpid(), false, false}, {::getpid(), true, true},
  };
  std::vector<fs::path> temporaries;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path temporary =
        folder / ("list.plist.tmp-" + std::to_string(cases[i].writer) + "-" + std::to_string(i));
    std::ofstream(temporary) << "half";
    if (cases[i].old) {
      const timespec twoHoursAgo{::time(nullptr) - 2 * 60 * 60, 0};
      const timespec times[2] = {twoHoursAgo, twoHoursAgo};
      ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
    }
    temporaries.push_back(temporary);
  }
  EXPECT_TRUE(write(file, "whole"));
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(fs::exists(temporaries[i]), !cases[i].removed)
        << "writer " << cases[i].writer << (cases[i].old ? ", old" : "");
  ::close(toRunner[1]);
  ::waitpid(running, nullptr, 0);
}

// Under a file-size limit (ulimit -f) a write past it fails like any other:
// the store answers false and says why, the process goes on, the file keeps
// what it held.
TEST(WholeFiles, AWritePastTheFileSizeLimitIsAnErrorSaidNotTheEndOfTheProcess) {
  constexpr char kDomain[] = "com.example.Limited";
  const fs::path file = *PreferenceDomains::fileForDomain(kDomain, PreferencesHost::Any);
  ASSERT_TRUE(PreferenceDomains::setValueForKey("Small", Value(1), kDomain));
  const std::string before = contentsOf(file);
  const Value large(Data(1 << 20, 0x41));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    testing::LogCapture log;
    const bool stored = PreferenceDomains::setValueForKey("Large", large, kDomain);
    ::_exit(stored ? 11 : log.contains("File too large") ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11: stored, 12: nothing said";
  EXPECT_EQ(contentsOf(file), before);
  EXPECT_TRUE(temporaryFiles(file.parent_path()).empty());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

constexpr uid_t kAnotherUser = 54321;

bool read(const fs::path& file, FileOwner owner, Error* error) {
  return readFileBytes(file, error, kWholeFileMaxBytes, nullptr, owner).has_value();
}

bool writeAs(const fs::path& file, const std::string& text, FileOwner owner, Error* error) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return replaceFileIfUnchanged(file, bytes, currentFileVersion(file), error, nullptr, owner) ==
         Replacement::Written;
}

// A link is followed as the kernel's protected-links rule follows it,
// whatever the machine's setting: in a folder others may write, only this
// user's or the folder owner's; a file read or written as this user's own
// also takes no link of another user anywhere, and no file of another user.
TEST(WholeFilesLinks, ALinkIsFollowedOnlyWhereNobodyElseCouldHavePlantedIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path root = testing::currentStateRoot();
  const fs::path target = root / "target.txt";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    FileOwner owner;
    bool followed;
  };
  const Case cases[] = {
      {"this user's link where all may write", 01777, 0, 0, FileOwner::Anyone, true},
      {"the folder owner's link where all may write", 01777, kAnotherUser, kAnotherUser,
       FileOwner::Anyone, true},
      {"another user's link where all may write", 01777, 0, kAnotherUser, FileOwner::Anyone, false},
      {"another user's link where the group may write", 0775, 0, kAnotherUser, FileOwner::Anyone,
       false},
      {"another user's link in a folder only its owner writes", 0755, 0, kAnotherUser,
       FileOwner::Anyone, true},
      {"the same, for a file of this user's own", 0755, 0, kAnotherUser, FileOwner::ThisUser,
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root / std::to_string(index++);
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    // The group's bit counts for a group that is not root's.
    if (c.folderMode == 0775) ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 100), 0);
    const fs::path link = folder / "link.txt";
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
    ASSERT_TRUE(write(target, "the person's"));
    Error error;
    EXPECT_EQ(read(link, c.owner, &error), c.followed) << error.localizedDescription();
    EXPECT_EQ(writeAs(link, "written through", c.owner, &error), c.followed)
        << error.localizedDescription();
    EXPECT_EQ(contentsOf(target), c.followed ? "written through" : "the person's");
    EXPECT_TRUE(fs::is_symlink(link));
    if (!c.followed) {
      EXPECT_NE(error.localizedDescription().find(link.string() + " is a link of"),
                std::string::npos)
          << error.localizedDescription();
    }
  }
}

// A file this user reads or writes as their own is refused when another
// user owns it, saying whose it is; nothing is written over it. A file not
// made yet where others may write is put there only while its name is free:
// this user's, and never one another user made meanwhile.
TEST(WholeFilesLinks, AFileOfAnotherUserIsNotTakenAsThisUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path shared = testing::currentStateRoot() / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path theirs = shared / "theirs.plist";
  ASSERT_TRUE(write(theirs, "their settings"));
  ASSERT_EQ(::chown(theirs.c_str(), kAnotherUser, kAnotherUser), 0);
  Error error;
  EXPECT_FALSE(read(theirs, FileOwner::ThisUser, &error));
  EXPECT_EQ(error.localizedDescription(), "The file belongs to another user, user 54321.");
  EXPECT_FALSE(writeAs(theirs, "mine", FileOwner::ThisUser, &error));
  EXPECT_EQ(error.localizedDescription(), "The file belongs to another user, user 54321.");
  EXPECT_EQ(contentsOf(theirs), "their settings");
  EXPECT_TRUE(read(theirs, FileOwner::Anyone, &error));

  const fs::path mine = shared / "mine.plist";
  EXPECT_TRUE(writeAs(mine, "mine", FileOwner::ThisUser, &error)) << error.localizedDescription();
  struct stat made {};
  ASSERT_EQ(::lstat(mine.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, ::geteuid());
  EXPECT_EQ(contentsOf(mine), "mine");

  // Another user makes the file while this user's new one is written: theirs
  // stays, and the write finds the file changed (its writer reads it again
  // and meets it as theirs).
  const fs::path raced = shared / "raced.plist";
  const FileVersion missing = currentFileVersion(raced);
  ASSERT_FALSE(missing.exists);
  FileManager::ScopedFailureInjectionForTesting makingItFirst(
      [&](FileOperation operation, const fs::path& path) {
        if (operation == FileOperation::Sync && !fs::exists(raced) &&
            path.filename().string().starts_with("raced.plist.tmp-")) {
          std::ofstream(raced) << "theirs, made meanwhile";
          EXPECT_EQ(::chown(raced.c_str(), kAnotherUser, kAnotherUser), 0);
        }
        return 0;
      });
  const std::string text = "mine";
  EXPECT_EQ(replaceFileIfUnchanged(
                raced, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                missing, &error, nullptr, FileOwner::ThisUser),
            Replacement::ChangedMeanwhile);
  EXPECT_EQ(contentsOf(raced), "theirs, made meanwhile");
  // Nor does a write that expects nothing take their file's place.
  fs::remove(raced);
  EXPECT_FALSE(write(raced, "mine", &error));
  EXPECT_EQ(error.localizedDescription(),
            "The file was made by someone else meanwhile: File exists.");
  EXPECT_EQ(contentsOf(raced), "theirs, made meanwhile");
  EXPECT_TRUE(temporaryFiles(shared).empty());
}

}  // namespace
}  // namespace platform
