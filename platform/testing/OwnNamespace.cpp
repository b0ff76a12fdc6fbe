/*
 * Reruns the current gtest test in a child process under unshare, and mounts small tmpfs file
 * systems for such tests. An environment variable tells the child from the parent: the child goes
 * on with the test, while the parent reads its output and turns it into a pass, a skip or a
 * failure.
 */
#include "platform/testing/OwnNamespace.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace platform::testing {
namespace {

// Set only on the child's command line; without it the child would start a child of its own, and
// so on.
constexpr char kInsideVariable[] = "TARNWELL_TEST_OWN_NAMESPACE";

// The text in single quotes for the shell.
std::string quoted(const std::string& text) {
  // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// GTEST_SKIP returns from the function it stands in without a value, so it needs a void function.
void skip(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

bool runsInOwnNamespace(Namespace kind) {
  if (std::getenv(kInsideVariable)) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!test || error) {
    ADD_FAILURE() << "no test program to run again";
    return false;
  }
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const char* const option = kind == Namespace::Mount ? "--mount" : "--net";
  // Run as one test of its own: a shard's share would leave this one out.
  const std::string command =
      "env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u "
      "GTEST_SHARD_STATUS_FILE " +
      std::string(kInsideVariable) + "=1 unshare " + option + " " + quoted(self.string()) + " " +
      quoted("--gtest_filter=" + name) + " 2>&1";
  // Read to the end before pclose, or a child with much output would block on a full pipe.
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << command << ": " << std::strerror(errno);
    return false;
  }
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
  const int status = ::pclose(pipe);
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Skips are sorted out before the last check, since gtest counts a skipped test as 0 passed.
  // That check wants one passed test as well as exit status 0, because a filter that matches
  // nothing also exits with 0.
  if (output.find("unshare failed") != std::string::npos) {
    skip(std::string("no namespace of its own (") + option + ") here: " + output);
  } else if (output.find("[  SKIPPED ]") != std::string::npos && passed) {
    skip(output);
  } else if (!passed || output.find("[  PASSED  ] 1 test") == std::string::npos) {
    ADD_FAILURE() << "in a namespace of its own (" << option << "):\n" << output;
  }
  return false;
}

ScopedTmpfs::ScopedTmpfs(std::filesystem::path path, std::size_t bytes) : path_(std::move(path)) {
  std::error_code ignored;
  std::filesystem::create_directories(path_, ignored);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tarnwell-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
      0) {
    mounted_ = true;
  } else {
    why_ = std::strerror(errno);
  }
}

ScopedTmpfs::~ScopedTmpfs() {
  // Detaching works even while files on the mount are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace platform::testing
