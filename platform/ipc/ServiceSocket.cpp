#include "platform/ipc/ServiceSocket.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<PeerCredentials> peerCredentials(int socket) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials || credentials.pid <= 0) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid};
}

bool isUnixStreamSocket(int descriptor) {
  struct stat st {};
  if (descriptor < 0 || ::fstat(descriptor, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int domain = 0, type = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) {
    return false;
  }
  length = sizeof type;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Only stack memory and system calls: a forked child may call this too.
bool sendServiceSocket(int stream, int socket) {
  char byte = 'c';
  struct iovec part {
    &byte, 1
  };
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  ::memset(control, 0, sizeof control);
  struct msghdr message {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  ::memcpy(CMSG_DATA(header), &socket, sizeof(int));
  for (;;) {
    ssize_t sent = ::sendmsg(stream, &message, MSG_NOSIGNAL);
    if (sent == 1) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

SocketReceiveResult receiveServiceSocket(int stream, int* socket) {
  *socket = -1;
  char byte = 0;
  struct iovec part {
    &byte, 1
  };
  // Room for one descriptor more than allowed, so that a second one is seen
  // (and closed) rather than silently dropped.
  alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  struct msghdr message {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = ::recvmsg(stream, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received == 0) return SocketReceiveResult::EndOfStream;
  if (received < 0) return SocketReceiveResult::Failed;

  int count = 0;
  for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t bytes = header->cmsg_len - CMSG_LEN(0);
    for (size_t at = 0; at + sizeof(int) <= bytes; at += sizeof(int)) {
      int descriptor;
      ::memcpy(&descriptor, CMSG_DATA(header) + at, sizeof(int));
      if (count++ == 0) {
        *socket = descriptor;
      } else {
        ::close(descriptor);
      }
    }
  }
  if (count == 1 && !(message.msg_flags & MSG_CTRUNC)) return SocketReceiveResult::Socket;
  if (*socket >= 0) ::close(*socket);
  *socket = -1;
  return SocketReceiveResult::Failed;
}

}  // namespace platform
