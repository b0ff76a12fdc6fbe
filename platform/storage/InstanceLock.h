// One running instance of a program per state folder, held for the life of
// the process and let go by the system however the process ends, so an
// instance that crashed blocks no later start.
//
// The hold is an advisory lock (flock) on the folder itself, through a
// descriptor kept open. No file in the folder stands for it, so removing
// files (a stray rm) does not undo it, and there is no queue to fill and no
// name in a shared namespace another user could take first. The system
// records which process holds the lock (/proc/locks), which names the running
// instance to the next start. Another user can take the lock only where the
// folder lets them open it; a start then fails and says whose process holds
// it, and no second instance runs.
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

  // Takes the hold on `folder` (made, with its parents, when missing). On
  // HeldElsewhere `holder` is this user's process that holds it when the
  // system tells; on Failed `problem` says why (another user's process that
  // holds it included).
  static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& folder,
                                               Outcome* outcome, std::optional<pid_t>* holder,
                                               std::string* problem);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(UniqueFd folder) : folder_(std::move(folder)) {}
  UniqueFd folder_;
};

}  // namespace platform
