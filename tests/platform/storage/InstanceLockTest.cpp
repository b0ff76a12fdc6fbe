// One instance per state folder, between real processes: removing files from
// the folder does not let a second one in, and a lock another user's process
// took is said for what it is.
#include "platform/storage/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

// Where another user may open the folder, their process can lock it first:
// the start is refused and names that process, rather than taken for this
// user's instance or run beside it.
TEST(InstanceLock, AnotherUsersLockOnTheFolderIsSaidAndLetsNoOneIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path folder = testing::currentStateRoot() / "Preferences";
  fs::create_directories(folder);
  Holder squatter([&] {
    constexpr uid_t kUnusedId = 54321;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
