// One running instance of a program per state folder, held for the life of
// the process and let go by the system however the process ends, so an
// instance that crashed blocks no later start.
//
// Two holds stand for it, each kept through a descriptor of the instance:
// - An advisory lock (flock) on a lock file in the folder that only the
//   user may open (0600, made with O_NOFOLLOW; a folder made here is 0700).
//   No other user can open the file, so none can take the lock first or
//   keep it from the user (the folder itself, which any user who can reach
//   it may open, is not what is locked). The system records which process
//   holds the lock (/proc/locks), which names the running instance to the
//   next start.
// - A socket name made of the user's id and the folder's path, bound for
//   as long as the instance runs. Removing or renaming the folder (the lock
//   file with it) under a running instance leaves the name bound, so a
//   start on a new folder at the same path still finds the instance.
//   Nothing ever connects to the name (the socket does not listen, so it
//   has no queue to fill): its holder is looked for among this user's
//   processes, by the socket's inode (/proc/net/unix, then each process's
//   descriptors in /proc). Given a folder for it that only the user may
//   write (the session's runtime folder, $XDG_RUNTIME_DIR), the name is a
//   socket file there, which nobody else can take first; one left by an
//   instance that ended is removed and bound again. Without one (or with
//   one whose path is too long for a socket address) it is a
//   name in the abstract namespace, which is every user's: another user can
//   bind it first, and their socket, not among this user's processes, is
//   passed over rather than obeyed: the start goes ahead on the lock file
//   alone, and only a folder removed or renamed under the instance
//   meanwhile goes unnoticed.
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

  // Takes the hold on `folder` (made, with its parents, when missing, as
  // PrivateFolders makes them); the socket file goes into `nameFolder`
  // (made so too) when one is given. On HeldElsewhere `holder` is this
  // user's process that holds it when the system tells; on Failed `problem`
  // says why (a process of another user that holds the lock file included).
  static std::unique_ptr<InstanceLock> acquire(
      const std::filesystem::path& folder, Outcome* outcome, std::optional<pid_t>* holder,
      std::string* problem, const std::optional<std::filesystem::path>& nameFolder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The abstract socket name (without its leading NUL) that stands for the
  // existing `folder` of this user.
  static std::string nameForTesting(const std::filesystem::path& folder);

 private:
  InstanceLock(UniqueFd file, UniqueFd name) : file_(std::move(file)), name_(std::move(name)) {}
  UniqueFd file_;
  UniqueFd name_;  // none when another user's process holds the name
};

}  // namespace platform
