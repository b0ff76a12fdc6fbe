// Shared by the process tests: a child that runs until the test lets it end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/Task.h"

namespace platform::testing {

// A shell that reads its standard input from a pipe of ours and ends when
// that closes (reset standardInput). Its output is ours: standardOutput is
// none.
inline PipedTask startWaitingShell() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  Error error;
  auto pid = Task::launch("/bin/sh", {"-c", "read line; exit 0"}, readEnd.get(), &error);
  EXPECT_TRUE(pid) << error.description();
  if (!pid) return {};
  return PipedTask{*pid, std::move(writeEnd), UniqueFd()};
}

}  // namespace platform::testing
