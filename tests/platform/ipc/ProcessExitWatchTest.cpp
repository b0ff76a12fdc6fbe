#include "platform/ipc/ProcessExitWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/platform/ipc/WaitingShell.h"

namespace platform {
namespace {

using testing::drainMainQueue;
using testing::runMainUntilCondition;
using testing::startWaitingShell;

std::unique_ptr<ProcessExitWatch> watchCounting(pid_t pid, int* reports) {
  Error error;
  auto watch = ProcessExitWatch::watch(
      pid, [reports] { ++*reports; }, &error);
  EXPECT_TRUE(watch) << error.description();
  return watch;
}

// The end of a running child is reported once, on the watching thread's run
// loop, while virtual time stands still.
TEST(ProcessExitWatchTest, ReportsTheEndOfARunningProcessOnTheWatchingLoop) {
  PipedTask shell = startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  int reports = 0;
  bool onMain = false;
  Error error;
  auto watch = ProcessExitWatch::watch(
      shell.pid,
      [&] {
        ++reports;
        onMain = Thread::isMainThread();
      },
      &error);
  ASSERT_TRUE(watch) << error.description();
  EXPECT_EQ(watch->processIdentifier(), shell.pid);
  const AbsoluteTime start = Clock::now();

  drainMainQueue();
  EXPECT_EQ(reports, 0);
  shell.standardInput.reset();
  ASSERT_TRUE(runMainUntilCondition([&] { return reports == 1; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(Clock::now(), start);
  EXPECT_EQ(Task::waitUntilExit(shell.pid).status, 0);
  drainMainQueue();
  EXPECT_EQ(reports, 1);
}

// A process that is not our child: the shell starts a grandchild, prints its
// pid and ends; the grandchild ends when our pipe to it closes.
TEST(ProcessExitWatchTest, WatchesProcessesThatAreNotChildren) {
  Error error;
  auto shell = Task::launchWithPipes(
      "/bin/sh", {"-c", "exec 3<&0; (read line <&3; exit 0) & echo $!"}, &error);
  ASSERT_TRUE(shell) << error.description();
  std::string line;
  char c = 0;
  while (::read(shell->standardOutput.get(), &c, 1) == 1 && c != '\n') line += c;
  EXPECT_EQ(Task::waitUntilExit(shell->pid).status, 0);
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  ASSERT_GT(grandchild, 0);
  ASSERT_NE(grandchild, shell->pid);

  int reports = 0;
  auto watch = watchCounting(grandchild, &reports);
  ASSERT_TRUE(watch);
  drainMainQueue();
  EXPECT_EQ(reports, 0);
  ASSERT_EQ(::kill(grandchild, 0), 0);
  shell->standardInput.reset();
  ASSERT_TRUE(runMainUntilCondition([&] { return reports == 1; }));
}

// Gone already (reaped), or ended but not yet reaped: reported at the loop's
// next pass, never inside watch().
TEST(ProcessExitWatchTest, ReportsAProcessAlreadyGoneAtTheNextPass) {
  Error error;
  auto reaped = Task::launch("/bin/sh", {"-c", "exit 0"}, -1, &error);
  ASSERT_TRUE(reaped) << error.description();
  Task::waitUntilExit(*reaped);
  PipedTask zombie = startWaitingShell();
  zombie.standardInput.reset();

  int reapedReports = 0;
  int zombieReports = 0;
  auto watchReaped = watchCounting(*reaped, &reapedReports);
  auto watchZombie = watchCounting(zombie.pid, &zombieReports);
  EXPECT_EQ(reapedReports, 0);
  drainMainQueue();
  EXPECT_EQ(reapedReports, 1);
  ASSERT_TRUE(runMainUntilCondition([&] { return zombieReports == 1; }));
  Task::waitUntilExit(zombie.pid);
}

TEST(ProcessExitWatchTest, RefusesPidsThatNameNoSingleProcess) {
  for (pid_t pid : {0, -1, -12345}) {
    Error error;
    bool called = false;
    EXPECT_FALSE(ProcessExitWatch::watch(
        pid, [&] { called = true; }, &error))
        << pid;
    EXPECT_EQ(error.code(), EINVAL) << pid;
    drainMainQueue();
    EXPECT_FALSE(called);
  }
}

// Cancelled or destroyed watches stay quiet; a later watch of the same
// process shows the end was there to see.
TEST(ProcessExitWatchTest, CancelledAndDestroyedWatchesStayQuiet) {
  PipedTask shell = startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  int cancelledReports = 0;
  int destroyedReports = 0;
  int witnessReports = 0;
  auto cancelled = watchCounting(shell.pid, &cancelledReports);
  auto destroyed = watchCounting(shell.pid, &destroyedReports);
  auto witness = watchCounting(shell.pid, &witnessReports);
  cancelled->cancel();
  destroyed.reset();
  shell.standardInput.reset();
  ASSERT_TRUE(runMainUntilCondition([&] { return witnessReports == 1; }));
  Task::waitUntilExit(shell.pid);
  // Already gone now: a cancel before the next pass also holds.
  auto late = watchCounting(shell.pid, &cancelledReports);
  late->cancel();
  drainMainQueue();
  EXPECT_EQ(cancelledReports, 0);
  EXPECT_EQ(destroyedReports, 0);
}

}  // namespace
}  // namespace platform
