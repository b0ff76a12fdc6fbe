// Starting and reaping the child process behind a service connection. The
// child gets its end of the connection's socket pair on a known descriptor and
// inherits no other descriptor of the parent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace platform {

// The descriptor on which a service finds its connection.
inline constexpr int kServiceSocketDescriptor = 3;

class ServiceProcess {
 public:
  // Starts `program` (an absolute path, never looked up in PATH) with the
  // arguments and the parent's environment, `socket` moved to
  // kServiceSocketDescriptor. Nullopt and a POSIX error when it cannot start.
  static std::optional<pid_t> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments, int socket,
                                    Error* error);
  // Waits for the child to end, for at most `grace` of real time, then kills
  // it and waits for it.
  static void reap(pid_t pid, std::chrono::milliseconds grace);
};

}  // namespace platform
