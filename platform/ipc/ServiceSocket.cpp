/*
 * Carries both sides of a control stream on which each message is one byte, with or without a
 * descriptor attached, and inspects sockets through the kernel. The application side sends sockets
 * and pings; the service side reads one message at a time and answers the pings. Answers carry no
 * identifier, so two threads must not ask on one stream at once, or they could take each other's
 * answer.
 */
#include "platform/ipc/ServiceSocket.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

std::optional<PeerCredentials> peerCredentials(int socket) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  // A pid of 0 means the kernel has no process to name for the peer, which counts as no
  // credentials.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials || credentials.pid <= 0) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool isUnixStreamSocket(int descriptor) {
  struct stat st {};
  if (descriptor < 0 || ::fstat(descriptor, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int domain = 0, type = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) {
    return false;
  }
  // getsockopt overwrites the length, so it is set again before the second call.
  length = sizeof type;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Only stack memory and system calls: a forked child may call this too.
bool sendServiceSocket(int stream, int socket) {
  // A stream socket needs at least one byte of real data to carry a descriptor.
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
  // The buffer size includes padding (CMSG_SPACE), while cmsg_len below counts only the header and
  // the int (CMSG_LEN).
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

bool serviceStillServes(int stream, std::chrono::milliseconds limit) {
  // Answers to earlier questions that came too late go first; the end of the
  // stream may be among them.
  char answer[64];
  for (;;) {
    // Reads without blocking until the stream is empty. A leftover answer would otherwise pass for
    // the reply to the ping sent below.
    ssize_t got = ::recv(stream, answer, sizeof answer, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return false;
  }
  const char ping = 'p';
  ssize_t sent;
  do {
    sent = ::send(stream, &ping, 1, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != 1) return false;
  struct pollfd readable {
    stream, POLLIN, 0
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Recomputed on each round so that signals do not lengthen the wait: with a limit of 2000 ms
    // and a signal after 1500, the next poll gets about 500. A negative timeout would make poll
    // wait forever, hence the floor of 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready == 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    ssize_t got;
    do {
      // poll also wakes for a hang-up, so only this read tells an answer (1) from the end of the
      // stream (0). The value of the byte is not looked at.
      got = ::recv(stream, answer, 1, 0);
    } while (got < 0 && errno == EINTR);
    return got == 1;
  }
}

ServiceControlMessage receiveServiceControlMessage(int stream, int* socket) {
  *socket = -1;
  char byte = 0;
  struct iovec part {
    &byte, 1
  };
  // Room for one descriptor more than allowed, so that a second one is seen
  // (and closed) rather than silently dropped.
  alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  struct msghdr message {};
  // One byte per read keeps messages apart, so two pings sent in a row are received as two.
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = ::recvmsg(stream, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received == 0) return ServiceControlMessage::EndOfStream;
  if (received < 0) return ServiceControlMessage::Failed;

  int count = 0;
  for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len includes the header, and taking it off leaves the descriptor bytes: 8 for two
    // descriptors, read at offsets 0 and 4.
    const size_t bytes = header->cmsg_len - CMSG_LEN(0);
    for (size_t at = 0; at + sizeof(int) <= bytes; at += sizeof(int)) {
      int descriptor;
      ::memcpy(&descriptor, CMSG_DATA(header) + at, sizeof(int));
      // The first descriptor is kept for the caller; later ones are closed at once so they do not
      // leak.
      if (count++ == 0) {
        *socket = descriptor;
      } else {
        ::close(descriptor);
      }
    }
  }
  // MSG_CTRUNC means the control data did not fit. The kept descriptor is closed as well, so the
  // caller owns one only when the result is Socket.
  if (message.msg_flags & MSG_CTRUNC || count > 1) {
    if (*socket >= 0) ::close(*socket);
    *socket = -1;
    return ServiceControlMessage::Failed;
  }
  return count == 1 ? ServiceControlMessage::Socket : ServiceControlMessage::Ping;
}

bool answerServicePing(int stream) {
  const char answer = 'a';
  ssize_t sent;
  do {
    sent = ::send(stream, &answer, 1, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1;
}

}  // namespace platform
