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
constexpr const char* kTaskKeptVariables[] = {"HOME",   "USER",   "LOGNAME", "LANG",
                                              "LC_ALL", "TMPDIR", "TZ"};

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

// Starts the tool with the given standard input and output (-1: /dev/null
// for input, ours for output).
std::optional<pid_t> spawnTask(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments, int standardInput,
                               int standardOutput, Error* error) {
  if (!executable.is_absolute()) {
    failWithPosixError(error, EINVAL, "tool path is not absolute: " + executable.string());
    return std::nullopt;
  }
  UniqueFd devNull;
  int input = standardInput;
  if (input < 0) {
    devNull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    input = devNull.get();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (standardOutput >= 0)
    posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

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
      ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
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
  return spawnTask(executable, arguments, standardInput, -1, error);
}

std::optional<PipedTask> Task::launchWithPipes(const std::filesystem::path& executable,
                                               const std::vector<std::string>& arguments,
                                               Error* error) {
  UniqueFd inputRead, inputWrite, outputRead, outputWrite;
  if (!makePipe(&inputRead, &inputWrite, error) || !makePipe(&outputRead, &outputWrite, error))
    return std::nullopt;
  std::optional<pid_t> pid =
      spawnTask(executable, arguments, inputRead.get(), outputWrite.get(), error);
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
