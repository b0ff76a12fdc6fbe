#include "platform/ipc/SharedServiceProcess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <vector>

#include "platform/ipc/ServiceDirectory.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceProcess.h"
#include "platform/ipc/ServiceSocket.h"

namespace platform {
namespace {

// How long a service whose control stream closed may take to exit before it
// is killed.
constexpr std::chrono::milliseconds kServiceExitGrace{2000};

// The running processes by service and program: a program set anew for a
// name is another service.
struct SharedServiceRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<SharedServiceProcess>> processes;

  static SharedServiceRegistry& instance() {
    static SharedServiceRegistry registry;
    return registry;
  }
};

std::string registryKey(const std::string& serviceName, const ServiceDirectory::Program& program) {
  std::string key = serviceName;
  key += '\0';
  key += program.path.string();
  for (const auto& argument : program.arguments) {
    key += '\0';
    key += argument;
  }
  return key;
}

std::shared_ptr<SharedServiceProcess> startService(const std::string& serviceName,
                                                   const ServiceDirectory::Program& program,
                                                   std::shared_ptr<Error>* error) {
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    *error = makeServiceError(kServiceConnectionInvalidError, "cannot make a socket pair");
    return nullptr;
  }
  Error spawnError;
  auto pid = ServiceProcess::spawn(program.path, program.arguments, control[1], &spawnError);
  ::close(control[1]);
  if (!pid) {
    ::close(control[0]);
    *error = makeServiceError(
        kServiceConnectionInvalidError,
        "cannot start the service " + serviceName + ": " + spawnError.localizedDescription());
    return nullptr;
  }
  return std::make_shared<SharedServiceProcess>(SharedServiceProcess::Private{}, control[0], *pid);
}

}  // namespace

std::optional<SharedServiceProcess::Connection> SharedServiceProcess::connect(
    const std::string& serviceName, std::shared_ptr<Error>* error) {
  auto program = ServiceDirectory::program(serviceName);
  if (!program) {
    *error = makeServiceError(kServiceConnectionInvalidError, "no service named " + serviceName);
    return std::nullopt;
  }
  const std::string key = registryKey(serviceName, *program);
  // Processes found gone end (and are reaped) after the registry is unlocked.
  std::vector<std::shared_ptr<SharedServiceProcess>> gone;
  auto& registry = SharedServiceRegistry::instance();
  std::lock_guard lock(registry.mutex);
  // A process that went away is replaced once; a fresh one that is gone at
  // once is not tried again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<SharedServiceProcess> process = registry.processes[key].lock();
    const bool started = !process;
    if (started) {
      process = startService(serviceName, *program, error);
      if (!process) return std::nullopt;
      registry.processes[key] = process;
    }
    bool processGone = false;
    int socket = process->openConnection(!started, &processGone);
    if (socket >= 0) return Connection{socket, std::move(process)};
    gone.push_back(std::move(process));
    if (!processGone) {
      *error = makeServiceError(kServiceConnectionInvalidError, "cannot make a socket pair");
      return std::nullopt;
    }
    registry.processes.erase(key);
  }
  *error = makeServiceError(kServiceConnectionInvalidError,
                            "the service " + serviceName + " ended as it started");
  return std::nullopt;
}

SharedServiceProcess::SharedServiceProcess(Private, int control, pid_t pid)
    : control_(control), pid_(pid) {}

SharedServiceProcess::~SharedServiceProcess() {
  ::shutdown(control_, SHUT_RDWR);
  ::close(control_);
  ServiceProcess::reap(pid_, kServiceExitGrace);
}

int SharedServiceProcess::openConnection(bool askFirst, bool* gone) {
  std::lock_guard lock(mutex_);
  // A connection that saw its stream end may have seen the process die before
  // the process's control stream closed: a process on its way out answers no
  // question, so it is never handed another connection.
  if (!gone_ && askFirst && !serviceStillServes(control_, kServiceExitGrace)) gone_ = true;
  if (gone_) {
    *gone = true;
    return -1;
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  const bool handed = sendServiceSocket(control_, fds[1]);
  ::close(fds[1]);
  if (!handed) {
    ::close(fds[0]);
    gone_ = *gone = true;
    return -1;
  }
  return fds[0];
}

}  // namespace platform
