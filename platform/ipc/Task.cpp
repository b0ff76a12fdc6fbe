#include "platform/ipc/Task.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/Value.h"

namespace platform {
namespace {

constexpr const char* kTaskPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* kTaskKeptVariables[] = {"HOME",   "USER",   "LOGNAME", "LANG",
                                              "LC_ALL", "TMPDIR", "TZ"};

bool taskFail(Error* error, int code, const std::string& what) {
  if (error) {
    Dictionary info;
    info[Value(std::string(kLocalizedDescriptionKey))] =
        Value(what + ": " + std::string(std::strerror(code)));
    *error = Error(std::string(kPOSIXErrorDomain), code, Value(std::move(info)));
  }
  return false;
}

}  // namespace

std::vector<std::string> Task::cleanEnvironment() {
  std::vector<std::string> environment{kTaskPath};
  for (const char* name : kTaskKeptVariables) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

std::optional<pid_t> Task::launch(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments, int standardInput,
                                  Error* error) {
  if (!executable.is_absolute()) {
    taskFail(error, EINVAL, "tool path is not absolute: " + executable.string());
    return std::nullopt;
  }
  int input = standardInput;
  int devNull = -1;
  if (input < 0) {
    devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    input = devNull;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<std::string> argvStorage{executable.string()};
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = cleanEnvironment();
  std::vector<char*> envp;
  for (auto& variable : envStorage) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (devNull >= 0) ::close(devNull);
  if (rc != 0) {
    taskFail(error, rc, "cannot start " + executable.string());
    return std::nullopt;
  }
  return pid;
}

TaskTermination Task::waitUntilExit(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) break;
    if (done < 0 && errno == EINTR) continue;
    return {TaskTerminationReason::Exit, 127};
  }
  if (WIFSIGNALED(status)) return {TaskTerminationReason::UncaughtSignal, WTERMSIG(status)};
  return {TaskTerminationReason::Exit, WEXITSTATUS(status)};
}

std::optional<TaskTermination> Task::run(const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments, Error* error) {
  std::optional<pid_t> pid = launch(executable, arguments, -1, error);
  if (!pid) return std::nullopt;
  return waitUntilExit(*pid);
}

}  // namespace platform
