// One running instance of a program per state folder, held for the life of
// the process and let go by the system however the process ends, so an
// instance that crashed blocks no later start. Two holds:
//
//  - an abstract Unix socket named after the lock file's canonical path. It
//    is nothing in the file system, so removing files (the lock file, by a
//    stray rm) does not undo it, and it tells its holder's process. A name
//    held by another user's process is passed over: it is not ours to
//    trust, and it must not keep the user's own program from starting.
//  - an advisory lock (flock) on the lock file, which also names the holder's
//    process; it holds between instances that do not share sockets (other
//    network namespaces).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/UniqueFd.h"

namespace platform {

class InstanceLock {
 public:
  enum class Outcome { Acquired, HeldElsewhere, Failed };

  // Takes both holds for `file` (made, with its folder, when missing). On
  // HeldElsewhere `holder` is the other process when it is known; on Failed
  // `problem` says why.
  static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, Outcome* outcome,
                                               std::optional<pid_t>* holder, std::string* problem);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The abstract socket's name for `file` (without the leading NUL), for
  // tests that take it first.
  static std::string socketNameForTesting(const std::filesystem::path& file);

 private:
  InstanceLock(UniqueFd socket, UniqueFd file)
      : socket_(std::move(socket)), file_(std::move(file)) {}
  UniqueFd socket_;  // none when another user's process held the name
  UniqueFd file_;
};

}  // namespace platform
