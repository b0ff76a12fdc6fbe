#include "platform/ipc/Task.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

constexpr const char* kTaskPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
// The display variables let an application started down the chain (the
// catalog helper relaunching the updated program) reach the user's display;
// the XDG base folders let it (and the helper) find the user's settings.
// clang-format off
constexpr const char* kTaskKeptVariables[] = {
    "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "TMPDIR", "TZ",
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
// clang-format on

}  // namespace

std::vector<std::string> Task::cleanEnvironment() {
  std::vector<std::string> environment{kTaskPath};
  for (const char* name : kTaskKeptVariables) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

namespace {

// A pipe whose ends are both above the standard descriptors, so setting up
// the child's standard input and output cannot overwrite one with the other.
bool makePipe(UniqueFd* readEnd, UniqueFd* writeEnd, Error* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failWithPosixError(error, errno, "cannot make a pipe");
  readEnd->reset(fds[0]);
  writeEnd->reset(fds[1]);
  for (UniqueFd* end : {readEnd, writeEnd}) {
    if (end->get() > STDERR_FILENO) continue;
    const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return failWithPosixError(error, errno, "cannot make a pipe");
    end->reset(moved);
  }
  return true;
}

// Standard output to /dev/null (spawnTask's `standardOutput`).
constexpr int kOutputToDevNull = -2;

// Starts the tool with the given standard input and output (-1: /dev/null
// for input, ours for output; kOutputToDevNull: /dev/null), in a session of
// its own when asked.
std::optional<pid_t> spawnTask(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments, int standardInput,
                               int standardOutput, bool newSession, Error* error) {
  if (!executable.is_absolute()) {
    failWithPosixError(error, EINVAL, "tool path is not absolute: " + executable.string());
    return std::nullopt;
  }
  UniqueFd devNull;
  int input = standardInput;
  if (input < 0 || standardOutput == kOutputToDevNull) {
    devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  }
  if (input < 0) input = devNull.get();
  const int output = standardOutput == kOutputToDevNull ? devNull.get() : standardOutput;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> argvStorage{executable.string()};
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage = Task::cleanEnvironment();
  std::vector<char*> envp;
  for (auto& variable : envStorage) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    failWithPosixError(error, rc, "cannot start " + executable.string());
    return std::nullopt;
  }
  return pid;
}

}  // namespace

std::optional<pid_t> Task::launch(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments, int standardInput,
                                  Error* error) {
  return spawnTask(executable, arguments, standardInput, -1, false, error);
}

std::optional<pid_t> Task::launchDetached(const std::filesystem::path& executable,
                                          const std::vector<std::string>& arguments, Error* error) {
  return spawnTask(executable, arguments, -1, kOutputToDevNull, true, error);
}

std::optional<PipedTask> Task::launchWithPipes(const std::filesystem::path& executable,
                                               const std::vector<std::string>& arguments,
                                               Error* error) {
  UniqueFd inputRead, inputWrite, outputRead, outputWrite;
  if (!makePipe(&inputRead, &inputWrite, error) || !makePipe(&outputRead, &outputWrite, error))
    return std::nullopt;
  std::optional<pid_t> pid =
      spawnTask(executable, arguments, inputRead.get(), outputWrite.get(), false, error);
  if (!pid) return std::nullopt;
  // The child's ends are closed here, so the tool alone holds them: end of file
  // on its output means it closed it or ended.
  return PipedTask{*pid, std::move(inputWrite), std::move(outputRead)};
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
