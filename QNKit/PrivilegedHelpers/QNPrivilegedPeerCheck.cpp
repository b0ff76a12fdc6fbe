#include "QNKit/PrivilegedHelpers/QNPrivilegedPeerCheck.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

  QNPrivilegedPeer peer{credentials->pid, credentials->uid,
                        peerProcessDescriptor(socket, credentials->pid)};
  if (!peer.processDescriptor) return refuse(who + ": the process is gone");
  const std::string exe = "/proc/" + std::to_string(peer.pid) + "/exe";
  platform::UniqueFd program(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
  if (!program) return refuse(who + ": its program cannot be read");
  // Alive after the open: the number was still the peer's.
  if (hasEnded(peer.processDescriptor.get())) return refuse(who + ": the process is gone");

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
