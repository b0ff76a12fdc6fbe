// Running a tool as a child process and waiting for it (the platform's task
// class). A tool is started by absolute path only (never looked up in PATH),
// with a clean environment: a fixed PATH and only HOME, USER, LOGNAME, LANG,
// LC_ALL, TMPDIR, TZ and the display variables (DISPLAY, WAYLAND_DISPLAY,
// XAUTHORITY, XDG_RUNTIME_DIR) of ours, so nothing like LD_PRELOAD reaches it. Its
// standard input is a given descriptor or /dev/null and it shares our standard
// output — or, launched with pipes, both are pipes to us (a helper driven over
// its standard input and output). It shares our standard error and inherits
// no other descriptor.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/UniqueFd.h"

namespace platform {

enum class TaskTerminationReason { Exit, UncaughtSignal };

struct TaskTermination {
  TaskTerminationReason reason = TaskTerminationReason::Exit;
  int status = 0;  // the exit status, or the signal number
};

// A tool started with pipes: what we write to `standardInput` the tool reads,
// what it writes to its standard output we read from `standardOutput`. Both
// ends are close-on-exec and blocking. A write after the tool ended raises
// SIGPIPE, as on any pipe.
struct PipedTask {
  pid_t pid = -1;
  UniqueFd standardInput;
  UniqueFd standardOutput;
};

class Task {
 public:
  // The child's process identifier; nothing and a POSIX error when the path
  // is not absolute (EINVAL) or the tool cannot be started.
  static std::optional<pid_t> launch(const std::filesystem::path& executable,
                                     const std::vector<std::string>& arguments, int standardInput,
                                     Error* error);
  // launch for a program that outlives us: in a session of its own, with
  // standard input and output on /dev/null (ours may be a pipe to a process
  // that is gone).
  static std::optional<pid_t> launchDetached(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments,
                                             Error* error);
  // launch with pipes to the tool's standard input and output.
  static std::optional<PipedTask> launchWithPipes(const std::filesystem::path& executable,
                                                  const std::vector<std::string>& arguments,
                                                  Error* error);
  // Blocks until the child ends; a child that cannot be waited for reads as
  // an exit with status 127.
  static TaskTermination waitUntilExit(pid_t pid);
  // launch and waitUntilExit.
  static std::optional<TaskTermination> run(const std::filesystem::path& executable,
                                            const std::vector<std::string>& arguments,
                                            Error* error);

  // The environment a tool gets.
  static std::vector<std::string> cleanEnvironment();
};

}  // namespace platform
