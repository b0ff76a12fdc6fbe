// A caught write signal: the write answers its error, the process lives, and
// a program it starts gets the signal's default back.
#include "platform/core/WriteSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

TEST(WriteSignals, AWriteToAClosedPipeFailsAndAStartedProgramGetsTheDefault) {
  catchWriteSignal(SIGPIPE);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);

  // The shell signals itself: by default that ends it.
  const char* argv[] = {"/bin/sh", "-c", "kill -PIPE $$; exit 3", nullptr};
  pid_t shell = 0;
  ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
}

TEST(WriteSignals, ADispositionAlreadySetIsLeftAlone) {
  struct sigaction ignore {
  }, previous{}, now{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  catchWriteSignal(SIGXFSZ);
  ASSERT_EQ(::sigaction(SIGXFSZ, &previous, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace platform
