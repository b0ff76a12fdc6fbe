/*
 * Runs the process table calls first against the real system, with this process and a waiting
 * shell, and then against a scripted fake. Once the fake is installed, the same static
 * ProcessTable calls answer from it, so launches, exits, reused pids and refused signals can be
 * played through at will. The thread through the tests is that a pid can pass to another process,
 * while a descriptor stays with the one it was opened for.
 */
#include "platform/ipc/ProcessTable.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ipc/ProcessExitWatch.h"
#include "platform/ipc/Task.h"
#include "platform/testing/FakeProcessTable.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/platform/ipc/WaitingShell.h"

namespace platform {
namespace {

using testing::FakeProcessTable;

// Takes a new snapshot on each call, from the real or the fake table. The binary search relies on
// ascending pids, which the first test checks.
bool lists(pid_t pid) {
  const auto pids = ProcessTable::processIdentifiers();
  return std::binary_search(pids.begin(), pids.end(), pid);
}

TEST(ProcessTableTest, ListsThisProcessWithItsNameAndExecutable) {
  const auto pids = ProcessTable::processIdentifiers();
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
  EXPECT_TRUE(lists(::getpid()));
  char self[4096];
  // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_EQ(ProcessTable::executablePath(::getpid()), std::filesystem::path(self));
  // Longer than the kernel's 15 bytes: completed from the executable's name.
  const std::string file = std::filesystem::path(self).filename().string();
  EXPECT_EQ(ProcessTable::processName(::getpid()), file.substr(0, 31));
  EXPECT_GT(ProcessTable::argumentMax(), 0);
}

TEST(ProcessTableTest, RefusesProcessGroups) {
  // To kill(), 0 means the caller's own process group and -1 everything it may signal, so neither
  // may get that far. The test sends signal 0, which does no harm even if it did.
  for (pid_t pid : {0, -1}) {
    errno = 0;
    EXPECT_FALSE(ProcessTable::openProcessDescriptor(pid));
    EXPECT_EQ(errno, EINVAL);
    // This call returns its error as a value, where openProcessDescriptor above leaves it in
    // errno.
    EXPECT_EQ(ProcessTable::sendSignal(UniqueFd(), pid, 0), EINVAL);
    EXPECT_FALSE(ProcessTable::processName(pid));
  }
}

// A descriptor holds the process it was taken for: once that has ended, a
// signal through it reaches nobody.
TEST(ProcessTableTest, SignalsReachOnlyTheProcessTheDescriptorHolds) {
  PipedTask shell = testing::startWaitingShell();
  ASSERT_GT(shell.pid, 0);
  EXPECT_TRUE(lists(shell.pid));
  EXPECT_EQ(ProcessTable::processName(shell.pid), "sh");
  UniqueFd descriptor = ProcessTable::openProcessDescriptor(shell.pid);
  ASSERT_TRUE(descriptor);
  EXPECT_FALSE(ProcessTable::hasEnded(descriptor));
  EXPECT_EQ(ProcessTable::sendSignal(descriptor, shell.pid, SIGKILL), 0);
  // For a process ended by a signal, status is the signal's number. The wait also reaps the shell,
  // which takes its pid off the list checked below.
  EXPECT_EQ(Task::waitUntilExit(shell.pid).status, SIGKILL);
  EXPECT_TRUE(ProcessTable::hasEnded(descriptor));
  EXPECT_EQ(ProcessTable::sendSignal(descriptor, shell.pid, SIGKILL), ESRCH);
  EXPECT_FALSE(lists(shell.pid));
}

TEST(ProcessTableTest, FakeTableScriptsLaunchesExitsAndReusedPids) {
  auto table = FakeProcessTable::install();
  const pid_t pid = table->launch("worker", "/usr/libexec/worker");
  ASSERT_GT(pid, 0);
  // The running program is the process world's, so it is listed too.
  std::vector<pid_t> expected{pid, ::getpid()};
  // The fake's pid may lie on either side of our own.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ProcessTable::processIdentifiers(), expected);
  EXPECT_EQ(ProcessTable::processName(pid), "worker");
  EXPECT_EQ(ProcessTable::executablePath(pid), std::filesystem::path("/usr/libexec/worker"));
  UniqueFd first = ProcessTable::openProcessDescriptor(pid);
  ASSERT_TRUE(first);
  EXPECT_FALSE(ProcessTable::hasEnded(first));

  table->exit(pid);
  EXPECT_TRUE(ProcessTable::hasEnded(first));
  EXPECT_FALSE(lists(pid));
  errno = 0;
  EXPECT_FALSE(ProcessTable::openProcessDescriptor(pid));
  EXPECT_EQ(errno, ESRCH);

  // The pid comes back for another process: the old descriptor misses it.
  ASSERT_EQ(table->launch("other", {}, pid), pid);
  EXPECT_EQ(ProcessTable::sendSignal(first, pid, SIGKILL), ESRCH);
  EXPECT_TRUE(table->isRunning(pid));
  UniqueFd second = ProcessTable::openProcessDescriptor(pid);
  // Scripts a refusal: the process keeps running and the attempt is not recorded as delivered.
  table->setSignalResult(pid, EPERM);
  EXPECT_EQ(ProcessTable::sendSignal(second, pid, SIGKILL), EPERM);
  table->setSignalResult(pid, 0);
  EXPECT_EQ(ProcessTable::sendSignal(second, pid, SIGTERM), 0);
  EXPECT_FALSE(table->isRunning(pid));
  // Three signals were tried through sendSignal: one met an ended process, one was refused, and
  // SIGTERM alone arrived.
  EXPECT_EQ(table->deliveredSignals(), (std::vector<std::pair<pid_t, int>>{{pid, SIGTERM}}));
}

// The exit watch takes a fake process's descriptor as it takes a real one.
TEST(ProcessTableTest, ExitWatchOfAHeldDescriptor) {
  auto table = FakeProcessTable::install();
  const pid_t pid = table->launch("worker");
  int reports = 0;
  Error error;
  auto watch = ProcessExitWatch::watchDescriptor(
      pid, ProcessTable::openProcessDescriptor(pid), [&] { ++reports; }, &error);
  ASSERT_TRUE(watch) << error.description();
  // Gives a report made too early the chance to show up before the exit.
  testing::drainMainQueue();
  EXPECT_EQ(reports, 0);
  table->exit(pid);
  ASSERT_TRUE(testing::runMainUntilCondition([&] { return reports == 1; }));
  // A pid without a descriptor is refused; the watch does not fall back to the number.
  EXPECT_FALSE(ProcessExitWatch::watchDescriptor(
      pid, UniqueFd(), [] {}, &error));
}

}  // namespace
}  // namespace platform
