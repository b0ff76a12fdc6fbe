// One running instance of a program per state folder: an advisory lock
// (flock) on a file in the folder, held for the life of the process. The
// system lets go of it however the process ends, so an instance that
// crashed blocks no later start. The file also names the holder's process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class InstanceLock {
 public:
  enum class Outcome { Acquired, HeldElsewhere, Failed };

  // Takes the lock on `file` (made, with its folder, when missing). On
  // HeldElsewhere `holder` is the other process when the file names it; on
  // Failed `problem` says why.
  static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, Outcome* outcome,
                                               std::optional<pid_t>* holder, std::string* problem);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace platform
