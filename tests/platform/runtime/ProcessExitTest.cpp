// A process that ends through exitProcess keeps what it wrote: the last
// words a program wrote to a pipe or a file, still in the standard output's
// buffer, reach it.
#include "platform/runtime/ProcessExit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

constexpr char kLastWords[] = "the last words, on a line not ended yet";

// Runs a child that writes kLastWords to its standard output, which is
// `output`, and ends through exitProcess; its exit status.
int childWritingTo(int output) {
  std::fflush(stdout);  // the test program's own, before the child's
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output, STDOUT_FILENO);
    // Held in the buffer: no newline ends it, whatever the buffering.
    std::fputs(kLastWords, stdout);
    exitProcess(0);
  }
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessExitTest, TheLastWordsWrittenToAPipeReachIt) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  EXPECT_EQ(childWritingTo(pipe[1]), 0);
  ::close(pipe[1]);
  std::string read;
  char chunk[256];
  for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
    read.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  EXPECT_EQ(read, kLastWords);
}

TEST(ProcessExitTest, TheLastWordsWrittenToAFileReachIt) {
  const std::filesystem::path file = testing::currentStateRoot() / "output.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(childWritingTo(fd), 0);
  ::close(fd);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            kLastWords);
}

}  // namespace
}  // namespace platform
