#include "QNKit/PrivilegedHelpers/QNPrivilegedPeerCheck.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/ipc/ProcessExit.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/ipc/ServiceSocket.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace fs = std::filesystem;
using platform::Value;

namespace {

// The peer's process descriptor: the socket's own (exact) when the kernel
// has it, else one opened by number.
platform::UniqueFd peerProcessDescriptor(int socket, pid_t pid) {
  int fd = -1;
  socklen_t length = sizeof fd;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && fd >= 0) {
    return platform::UniqueFd(fd);
  }
  return platform::ProcessExit::openProcessDescriptor(pid);
}

// At most this much of a peer's environment is read: a larger one is refused.
constexpr std::size_t kMaxEnvironmentSize = std::size_t{1} << 20;

// The whole of a small /proc file of the process; nothing when unreadable or
// above `limit`.
std::optional<std::string> readProcessFile(pid_t pid, const char* name, std::size_t limit) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Why the process may run code its program does not hold: a loader
// variable in the environment it started with, or a tracer. Nothing when
// neither.
std::optional<std::string> injectionRisk(pid_t pid) {
  const std::optional<std::string> environment =
      readProcessFile(pid, "environ", kMaxEnvironmentSize);
  if (!environment) return "its environment cannot be read";
  for (std::size_t start = 0; start < environment->size();) {
    std::size_t end = environment->find('\0', start);
    if (end == std::string::npos) end = environment->size();
    const std::string_view entry(environment->data() + start, end - start);
    if (entry.substr(0, 3) == "LD_") {
      return "its environment sets the loader's " + std::string(entry.substr(0, entry.find('=')));
    }
    start = end + 1;
  }
  const std::optional<std::string> status = readProcessFile(pid, "status", 64 * 1024);
  if (!status) return "its status cannot be read";
  const std::size_t tracer = status->find("\nTracerPid:");
  if (tracer == std::string::npos) return "its status names no tracer field";
  const std::size_t value = status->find_first_not_of(" \t", tracer + 11);
  if (value == std::string::npos || status->compare(value, 2, "0\n") != 0) {
    return "it is being traced";
  }
  return std::nullopt;
}

bool hasEnded(int processDescriptor) {
  pollfd ended{processDescriptor, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

}  // namespace

QNPrivilegedPeerCheck::QNPrivilegedPeerCheck(fs::path clientPath,
                                             std::optional<platform::CodeRequirement> requirement)
    : clientPath_(std::move(clientPath)), requirement_(std::move(requirement)) {}

QNPrivilegedPeerCheck QNPrivilegedPeerCheck::fromJobProperties(
    const platform::Dictionary& properties) {
  auto found = properties.find(Value(kQNPrivilegedHelperAuthorizedClientKey));
  if (found == properties.end() || !found->second.isDictionary()) return {{}, std::nullopt};
  const Value path = found->second[Value(kQNPrivilegedHelperClientPathKey)];
  if (!path.isString()) return {{}, std::nullopt};
  return {fs::path(path.asString()),
          QNPrivilegedHelperManager::requirementFromEntry(
              found->second[Value(kQNPrivilegedHelperClientRequirementKey)])};
}

std::optional<QNPrivilegedPeer> QNPrivilegedPeerCheck::check(int socket,
                                                             std::string* refusal) const {
  auto refuse = [&](std::string why) {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  std::optional<platform::PeerCredentials> credentials = platform::peerCredentials(socket);
  if (!credentials) return refuse("no peer credentials");
  const std::string who =
      "pid " + std::to_string(credentials->pid) + ", uid " + std::to_string(credentials->uid);
  if (!clientPath_.is_absolute() || !requirement_) return refuse(who + ": no client blessed");

  QNPrivilegedPeer peer{credentials->pid, credentials->uid, credentials->gid,
                        peerProcessDescriptor(socket, credentials->pid)};
  if (!peer.processDescriptor) return refuse(who + ": the process is gone");
  const std::string exe = "/proc/" + std::to_string(peer.pid) + "/exe";
  platform::UniqueFd program(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
  if (!program) return refuse(who + ": its program cannot be read");
  const std::optional<std::string> risk = injectionRisk(peer.pid);
  // Alive after the reads: the number was still the peer's.
  if (hasEnded(peer.processDescriptor.get())) return refuse(who + ": the process is gone");
  if (risk) return refuse(who + ": " + *risk);

  struct stat running {
  }, blessed{};
  if (::fstat(program.get(), &running) != 0 || ::stat(clientPath_.c_str(), &blessed) != 0 ||
      running.st_dev != blessed.st_dev || running.st_ino != blessed.st_ino) {
    return refuse(who + ": not the blessed client " + clientPath_.string());
  }
  if (!S_ISREG(running.st_mode) || !platform::ServiceJobRegistry::isTrustedSystemFile(running)) {
    return refuse(who + ": its program may be changed by others");
  }
  // The signature is read for the file the process runs, through the
  // descriptor opened above, never by a path looked up again.
  platform::Error error;
  auto code =
      platform::StaticCode::createWithExecutable(std::move(program), clientPath_.string(), &error);
  if (!code || !code->checkValidity(&*requirement_, &error)) {
    return refuse(who + ": its program is not the one blessed (" + error.localizedDescription() +
                  ")");
  }
  return peer;
}
