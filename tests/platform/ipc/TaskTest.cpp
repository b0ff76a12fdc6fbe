#include "platform/ipc/Task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "platform/ipc/ProcessExit.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/platform/ipc/WaitingShell.h"

namespace {

using platform::Task;
using platform::TaskTermination;
using platform::TaskTerminationReason;
using platform::testing::startWaitingShell;

TaskTermination shell(const std::string& script) {
  platform::Error error;
  auto result = Task::run("/bin/sh", {"-c", script}, &error);
  EXPECT_TRUE(result) << error.description();
  return result.value_or(TaskTermination{TaskTerminationReason::Exit, -1});
}

TEST(Task, ReportsExitStatusAndUncaughtSignals) {
  EXPECT_EQ(shell("exit 0").status, 0);
  const TaskTermination exited = shell("exit 3");
  EXPECT_EQ(exited.reason, TaskTerminationReason::Exit);
  EXPECT_EQ(exited.status, 3);
  const TaskTermination killed = shell("kill -TERM $$");
  EXPECT_EQ(killed.reason, TaskTerminationReason::UncaughtSignal);
  EXPECT_EQ(killed.status, SIGTERM);
}

TEST(Task, StartsToolsByAbsolutePathWithACleanEnvironment) {
  platform::Error error;
  EXPECT_FALSE(Task::run("sh", {"-c", "exit 0"}, &error));
  EXPECT_EQ(error.code(), EINVAL);
  EXPECT_FALSE(Task::run("/nonexistent/tool", {}, &error));
  EXPECT_EQ(error.code(), ENOENT);

  ::setenv("TARNWELL_TASK_PROBE", "leaked", 1);
  ::setenv("LD_LIBRARY_PATH", "/leaked", 1);
  EXPECT_EQ(shell("test -z \"$TARNWELL_TASK_PROBE\" && test -z \"$LD_LIBRARY_PATH\" && "
                  "test \"$PATH\" = /usr/bin:/bin:/usr/sbin:/sbin")
                .status,
            0);
  ::unsetenv("TARNWELL_TASK_PROBE");
  ::unsetenv("LD_LIBRARY_PATH");
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

// The helper's way of talking: we write its input, read its output, and end of
// file on the output comes when it ends.
TEST(Task, LaunchWithPipesCarriesInputAndOutput) {
  platform::Error error;
  auto task = Task::launchWithPipes("/bin/cat", {}, &error);
  ASSERT_TRUE(task) << error.description();
  const std::string message = "first line\nsecond\n";
  ASSERT_EQ(::write(task->standardInput.get(), message.data(), message.size()),
            static_cast<ssize_t>(message.size()));
  task->standardInput.reset();
  EXPECT_EQ(readAll(task->standardOutput.get()), message);
  EXPECT_EQ(Task::waitUntilExit(task->pid).status, 0);
}

// Only the three standard descriptors reach the tool (a descriptor of ours
// left open across exec does not), standard error is ours, the environment
// is the clean one, and our ends do not leak into later tools.
TEST(Task, LaunchWithPipesPassesNothingElse) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 0);
  ::setenv("TARNWELL_TASK_PROBE", "leaked", 1);
  platform::Error error;
  auto task = Task::launchWithPipes(
      "/bin/sh",
      {"-c",
       // The listing's own descriptor is closed again by the time each is tested.
       "for f in /proc/$$/fd/*; do test -e $f && printf '%s ' ${f##*/}; done; echo; "
       "readlink /proc/$$/fd/2; test -z \"$TARNWELL_TASK_PROBE\" && echo clean"},
      &error);
  ::unsetenv("TARNWELL_TASK_PROBE");
  ASSERT_TRUE(task) << error.description();
  char ownError[256] = {};
  ASSERT_GT(::readlink("/proc/self/fd/2", ownError, sizeof ownError - 1), 0);
  EXPECT_EQ(readAll(task->standardOutput.get()), "0 1 2 \n" + std::string(ownError) + "\nclean\n");
  EXPECT_EQ(Task::waitUntilExit(task->pid).status, 0);
  ::close(leaked);
}

TEST(Task, LaunchWithPipesRefusesWhatLaunchRefuses) {
  auto openDescriptors = [] {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  };
  const int before = openDescriptors();
  platform::Error error;
  EXPECT_FALSE(Task::launchWithPipes("cat", {}, &error));
  EXPECT_EQ(error.code(), EINVAL);
  EXPECT_FALSE(Task::launchWithPipes("/nonexistent/tool", {}, &error));
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(openDescriptors(), before);
}

// The exit of any process is seen through its process descriptor; the
// child here ends when its input closes.
TEST(ProcessExit, WaitsUntilTheProcessEnds) {
  platform::PipedTask shell = startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  auto waited =
      std::async(std::launch::async, [&] { return platform::ProcessExit::waitForExit(shell.pid); });
  shell.standardInput.reset();
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(Task::waitUntilExit(shell.pid).status, 0);
  // Nothing to watch: answers at once.
  EXPECT_FALSE(platform::ProcessExit::waitForExit(shell.pid));
  EXPECT_FALSE(platform::ProcessExit::waitForExit(0));
}

// A bounded wait ends at its time limit on the virtual clock, or as soon as
// the process ends.
TEST(ProcessExit, ABoundedWaitEndsAtItsTimeLimit) {
  using Result = platform::ProcessExit::WaitResult;
  platform::PipedTask shell = startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  auto limited = std::async(std::launch::async,
                            [&] { return platform::ProcessExit::waitForExit(shell.pid, 10); });
  // Once the wait has set its deadline, time steps to it.
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [] { return platform::Clock::nextDeadline().has_value(); }));
  platform::testing::runMainFor(9.5);
  EXPECT_EQ(limited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  platform::testing::runMainFor(1);
  ASSERT_EQ(limited.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  EXPECT_EQ(limited.get(), Result::TimedOut);

  auto ending = std::async(std::launch::async,
                           [&] { return platform::ProcessExit::waitForExit(shell.pid, 10); });
  shell.standardInput.reset();
  EXPECT_EQ(ending.get(), Result::Exited);
  Task::waitUntilExit(shell.pid);
  EXPECT_EQ(platform::ProcessExit::waitForExit(shell.pid, 10), Result::NotWatchable);
  EXPECT_EQ(platform::ProcessExit::waitForExit(0, 10), Result::NotWatchable);
}

}  // namespace
