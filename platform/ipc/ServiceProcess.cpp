/*
 * Starts a child with posix_spawn so that it finds its socket on a fixed descriptor, and later
 * collects it. The pid that spawn returns belongs in reap, since a child nobody waits for stays a
 * zombie. The socket passed to spawn stays open in the parent, and closing it is left to the
 * caller.
 */
#include "platform/ipc/ServiceProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform {
std::optional<pid_t> ServiceProcess::spawn(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments, int socket,
                                           Error* error) {
  if (!program.is_absolute()) {
    failWithPosixError(error, ENOENT, "service program path is not absolute");
    return std::nullopt;
  }
  // dup2 onto the same number would keep close-on-exec set: move it first.
  int source = socket;
  int moved = -1;
  if (source == kServiceSocketDescriptor) {
    moved = ::fcntl(source, F_DUPFD_CLOEXEC, kServiceSocketDescriptor + 1);
    if (moved < 0) {
      failWithPosixError(error, errno, "cannot prepare the service socket");
      return std::nullopt;
    }
    source = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, source, kServiceSocketDescriptor);
  // Must follow the dup2, as it closes the source too: socket 7 is copied to 3, then 4 and up are
  // closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, kServiceSocketDescriptor + 1);

  std::vector<std::string> argvStorage;
  argvStorage.push_back(program.string());
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  // Pointers are taken once argvStorage is complete, because growing it could move the strings.
  std::vector<char*> argv;
  for (auto& a : argvStorage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (moved >= 0) ::close(moved);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    failWithPosixError(error, rc, "cannot start " + program.string());
    return std::nullopt;
  }
  return pid;
}

void ServiceProcess::reap(pid_t pid, std::chrono::milliseconds grace) {
  // Zero or a negative pid would make kill signal a whole group of processes.
  if (pid <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    // A result of 0 means still running; an error such as ECHILD leaves nothing to wait for or
    // kill.
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
