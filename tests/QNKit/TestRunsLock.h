// A lock that the runs of this test program take in turn: CTest runs its
// shards side by side, and a few things they do must not overlap (signing
// the program's one signature file). Each such thing has a lock file beside
// the program, named after it; a run ended by force lets go of its lock with
// its descriptors.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/UniqueFd.h"

namespace qnkittest {

// Waits for the lock on `what` and holds it until the descriptor closes.
inline platform::UniqueFd takeTestRunsLock(const std::string& what) {
  const std::filesystem::path file =
      std::filesystem::read_symlink("/proc/self/exe").string() + "." + what + "-lock";
  platform::UniqueFd lock(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) {
    ADD_FAILURE() << "cannot open " << file << ": " << std::strerror(errno);
    return lock;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "cannot lock " << file << ": " << std::strerror(errno);
      break;
    }
  }
  return lock;
}

}  // namespace qnkittest
