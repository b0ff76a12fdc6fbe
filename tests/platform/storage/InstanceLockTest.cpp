// One instance per state folder, between real processes: removing files from
// the folder does not let a second one in, another user cannot keep the user
// out, and a lock another user's process holds is said for what it is.
#include "platform/storage/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A child process that holds something until the test lets it go.
class Holder {
 public:
  // `hold` runs in the child and answers whether it holds.
  template <typename Hold>
  explicit Holder(Hold hold) {
    int toTest[2], toChild[2];
    if (::pipe(toTest) != 0 || ::pipe(toChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toTest[0]);
      ::close(toChild[1]);
      const char held = hold() ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = ::write(toTest[1], &held, 1);
      char byte;
      n = ::read(toChild[0], &byte, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(toTest[1]);
    ::close(toChild[0]);
    release_ = toChild[1];
    char held = 'n';
    holds_ = pid_ > 0 && ::read(toTest[0], &held, 1) == 1 && held == 'y';
    ::close(toTest[0]);
  }
  ~Holder() { letGo(); }

  bool holds() const { return holds_; }
  pid_t pid() const { return pid_; }
  void letGo() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

// The outcome of a start that lets go at once.
InstanceLock::Outcome tryLock(const fs::path& folder, std::optional<pid_t>* holder = nullptr,
                              std::string* problem = nullptr) {
  InstanceLock::Outcome outcome = InstanceLock::Outcome::Failed;
  std::string said;
  auto lock = InstanceLock::acquire(folder, &outcome, holder, &said);
  EXPECT_EQ(outcome == InstanceLock::Outcome::Acquired, lock != nullptr) << said;
  if (problem) *problem = said;
  return outcome;
}

TEST(InstanceLock, NothingRemovedFromTheFolderLetsASecondInstanceIn) {
  const fs::path folder = testing::currentStateRoot() / "Preferences";
  Holder first([&] {
    InstanceLock::Outcome outcome;
    // Kept until the child ends.
    [[maybe_unused]] static auto held = InstanceLock::acquire(folder, &outcome, nullptr, nullptr);
    return outcome == InstanceLock::Outcome::Acquired;
  });
  ASSERT_TRUE(first.holds());
  std::optional<pid_t> holder;
  EXPECT_EQ(tryLock(folder, &holder), InstanceLock::Outcome::HeldElsewhere);
  EXPECT_EQ(holder, first.pid()) << "named by the system";

  // A lock file an earlier version left, and everything else, removed.
  std::ofstream(folder / ".Program.lock") << first.pid() << "\n";
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  holder.reset();
  EXPECT_EQ(tryLock(folder, &holder), InstanceLock::Outcome::HeldElsewhere);
  EXPECT_EQ(holder, first.pid());

  // However the first ends, the next start goes ahead.
  first.letGo();
  EXPECT_EQ(tryLock(folder), InstanceLock::Outcome::Acquired);
}

// The one file a first start left in the folder: the lock file.
fs::path lockFileIn(const fs::path& folder) {
  EXPECT_EQ(tryLock(folder), InstanceLock::Outcome::Acquired);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? fs::path() : files.front();
}

// Another user who may open the folder (as earlier versions left it, 0755)
// can lock it and everything else they can open: no start of the user's is
// kept from running. The lock file itself they cannot open.
TEST(InstanceLock, AnotherUserCanNeitherOpenTheLockFileNorKeepTheUserOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path folder = testing::currentStateRoot() / "Preferences";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const fs::path lockFile = lockFileIn(folder);
  // Loosened by hand, it is the user's alone again from the next start on.
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  ASSERT_EQ(tryLock(folder), InstanceLock::Outcome::Acquired);
  struct stat status {};
  ASSERT_EQ(::stat(lockFile.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  Holder squatter([&] {
    constexpr uid_t kUnusedId = 54321;
    if (::setresgid(kUnusedId, kUnusedId, kUnusedId) != 0 ||
        ::setresuid(kUnusedId, kUnusedId, kUnusedId) != 0)
      return false;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int file = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int openError = errno;
    return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && file < 0 &&
           openError == EACCES;
  });
  ASSERT_TRUE(squatter.holds()) << "the folder locked, the lock file not opened";
  EXPECT_EQ(tryLock(folder), InstanceLock::Outcome::Acquired);
}

// A lock file that reached another user's process anyway (opened by root and
// handed on) and is locked there: the start is refused and names that
// process, rather than taken for this user's instance or run beside it.
TEST(InstanceLock, AnotherUsersLockOnTheLockFileIsSaidAndLetsNoOneIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path folder = testing::currentStateRoot() / "Preferences";
  const fs::path lockFile = lockFileIn(folder);
  Holder squatter([&] {
    constexpr uid_t kUnusedId = 54321;
    const int descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    return descriptor >= 0 && ::setresgid(kUnusedId, kUnusedId, kUnusedId) == 0 &&
           ::setresuid(kUnusedId, kUnusedId, kUnusedId) == 0 &&
           ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(squatter.holds());
  std::optional<pid_t> holder;
  std::string problem;
  EXPECT_EQ(tryLock(folder, &holder, &problem), InstanceLock::Outcome::Failed);
  EXPECT_FALSE(holder);
  EXPECT_NE(problem.find("another user's process (" + std::to_string(squatter.pid()) + ")"),
            std::string::npos)
      << problem;

  squatter.letGo();
  EXPECT_EQ(tryLock(folder), InstanceLock::Outcome::Acquired);
}

}  // namespace
}  // namespace platform
