// One instance per state folder, between real processes: removing the lock
// file does not let a second one in, and another user's process cannot keep
// the user's program out.
#include "platform/storage/InstanceLock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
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
InstanceLock::Outcome tryLock(const fs::path& file, std::optional<pid_t>* holder = nullptr) {
  InstanceLock::Outcome outcome = InstanceLock::Outcome::Failed;
  std::string problem;
  auto lock = InstanceLock::acquire(file, &outcome, holder, &problem);
  EXPECT_EQ(outcome == InstanceLock::Outcome::Acquired, lock != nullptr) << problem;
  return outcome;
}

TEST(InstanceLock, ARemovedLockFileStillKeepsASecondInstanceOut) {
  const fs::path file = testing::currentStateRoot() / "Preferences" / ".Program.lock";
  Holder first([&] {
    InstanceLock::Outcome outcome;
    // Kept until the child ends.
    [[maybe_unused]] static auto held = InstanceLock::acquire(file, &outcome, nullptr, nullptr);
    return outcome == InstanceLock::Outcome::Acquired;
  });
  ASSERT_TRUE(first.holds());
  std::optional<pid_t> holder;
  EXPECT_EQ(tryLock(file, &holder), InstanceLock::Outcome::HeldElsewhere);
  EXPECT_EQ(holder, first.pid());

  ASSERT_TRUE(fs::remove(file));
  holder.reset();
  EXPECT_EQ(tryLock(file, &holder), InstanceLock::Outcome::HeldElsewhere);
  EXPECT_EQ(holder, first.pid()) << "named by the system, with no file to name it";

  // However the first ends, the next start goes ahead.
  first.letGo();
  EXPECT_EQ(tryLock(file), InstanceLock::Outcome::Acquired);
}

TEST(InstanceLock, ANameTakenByAnotherUsersProcessKeepsNoOneOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const fs::path file = testing::currentStateRoot() / "Preferences" / ".Program.lock";
  const std::string name = InstanceLock::socketNameForTesting(file);
  Holder squatter([&] {
    constexpr uid_t kUnusedId = 54321;
    if (::setresgid(kUnusedId, kUnusedId, kUnusedId) != 0 ||
        ::setresuid(kUnusedId, kUnusedId, kUnusedId) != 0)
      return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
           ::listen(socket, 8) == 0;
  });
  ASSERT_TRUE(squatter.holds());
  EXPECT_EQ(tryLock(file), InstanceLock::Outcome::Acquired);
}

}  // namespace
}  // namespace platform
