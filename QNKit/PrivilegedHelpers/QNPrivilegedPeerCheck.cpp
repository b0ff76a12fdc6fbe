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

QNPrivilegedPeerCheck::QNPrivilegedPeerCheck(fs::path clientPath, std::string codeIdentity)
    : clientPath_(std::move(clientPath)), codeIdentity_(std::move(codeIdentity)) {}

QNPrivilegedPeerCheck QNPrivilegedPeerCheck::fromJobProperties(
    const platform::Dictionary& properties) {
  auto found = properties.find(Value(kQNPrivilegedHelperAuthorizedClientKey));
  if (found == properties.end() || !found->second.isDictionary()) return {{}, {}};
  const Value path = found->second[Value(kQNPrivilegedHelperClientPathKey)];
  const Value identity = found->second[Value(kQNPrivilegedHelperClientIdentityKey)];
  if (!path.isString() || !identity.isString()) return {{}, {}};
  return {fs::path(path.asString()), identity.asString()};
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
  if (!clientPath_.is_absolute() || codeIdentity_.empty())
    return refuse(who + ": no client blessed");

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
  const std::optional<std::string> identity =
      QNPrivilegedHelperManager::codeIdentityOfExecutable(program.get());
  if (!identity || *identity != codeIdentity_) {
    return refuse(who + ": its program is not the one blessed");
  }
  return peer;
}
