#include "platform/ipc/NamedServiceSocket.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/core/UniqueFd.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceSocket.h"

namespace platform {
namespace {

bool socketAddress(const std::filesystem::path& path, sockaddr_un* address, Error* error) {
  *address = {};
  address->sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof address->sun_path) {
    return failWithPosixError(error, ENAMETOOLONG, "no socket address for " + text);
  }
  ::memcpy(address->sun_path, text.data(), text.size());
  return true;
}

// Reads exactly `size` bytes before the deadline: the count read, 0 at a
// clean end before the first byte, -1 on failure, -2 at the deadline.
ssize_t readFullyBefore(int fd, std::uint8_t* out, std::size_t size, ServiceDeadline deadline) {
  std::size_t done = 0;
  while (done < size) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -2;
    pollfd readable{fd, POLLIN, 0};
    const int ready =
        ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) continue;  // the loop's top sees the deadline
    const ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return -1;
    if (n == 0) return done == 0 ? 0 : -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

int listenOnServiceSocket(const std::filesystem::path& path, mode_t mode, Error* error) {
  sockaddr_un address;
  if (!socketAddress(path, &address, error)) return -1;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return failWithPosixError(error, errno, "cannot make a socket"), -1;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      return failWithPosixError(error, EEXIST, "not a socket: " + path.string()), -1;
    }
    ::unlink(path.c_str());
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failWithPosixError(error, errno, "cannot bind " + path.string()), -1;
  }
  if (::chmod(path.c_str(), mode) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return failWithPosixError(error, code, "cannot listen on " + path.string()), -1;
  }
  return socket.release();
}

int connectToServiceSocket(const std::filesystem::path& path, Error* error) {
  sockaddr_un address;
  if (!socketAddress(path, &address, error)) return -1;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return failWithPosixError(error, errno, "cannot make a socket"), -1;
  int rc;
  do {
    rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failWithPosixError(error, errno, "cannot connect to " + path.string()), -1;
  return socket.release();
}

bool isListeningServiceSocket(int descriptor) {
  if (!isUnixStreamSocket(descriptor)) return false;
  int listening = 0;
  socklen_t length = sizeof listening;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
         listening != 0;
}

FrameReadResult readServiceFrameBefore(int fd, Data* payload, std::size_t maxSize,
                                       ServiceDeadline deadline) {
  std::uint8_t header[4];
  const ssize_t n = readFullyBefore(fd, header, sizeof header, deadline);
  if (n == 0) return FrameReadResult::EndOfStream;
  if (n == -2) return FrameReadResult::TimedOut;
  if (n < 0) return FrameReadResult::Failed;
  const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) |
                             (std::size_t(header[2]) << 8) | std::size_t(header[3]);
  // Checked before anything is allocated for it.
  if (length == 0 || length > maxSize) return FrameReadResult::Oversize;
  payload->resize(length);
  const ssize_t body = readFullyBefore(fd, payload->data(), length, deadline);
  if (body == static_cast<ssize_t>(length)) return FrameReadResult::Frame;
  payload->clear();
  return body == -2 ? FrameReadResult::TimedOut : FrameReadResult::Failed;
}

std::optional<Data> NamedServiceClient::sendRequest(int socket, const Data& request,
                                                    std::size_t maxReply, ServiceDeadline deadline,
                                                    Error* error) {
  auto failed = [&](std::int64_t code, std::string why) {
    if (error) *error = *makeServiceError(code, std::move(why));
    return std::nullopt;
  };
  if (!writeServiceFrame(socket, request)) {
    return failed(kServiceConnectionInterruptedError, "the service did not take the request");
  }
  Data reply;
  switch (readServiceFrameBefore(socket, &reply, maxReply, deadline)) {
    case FrameReadResult::Frame:
      return reply;
    case FrameReadResult::TimedOut:
      return failed(kServiceConnectionInterruptedError, "the service did not answer in time");
    case FrameReadResult::Oversize:
      return failed(kServiceReplyInvalidError, "the service answered a frame of impossible size");
    case FrameReadResult::EndOfStream:
    case FrameReadResult::Failed:
      break;
  }
  return failed(kServiceConnectionInterruptedError, "the service ended the connection");
}

}  // namespace platform
