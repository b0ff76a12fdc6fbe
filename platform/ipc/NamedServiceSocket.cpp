/*
 * Makes and uses Unix-domain stream sockets named by a file path: one side binds and listens on
 * the path, the other connects to it, and the client class then trades one request frame for one
 * reply frame on the connected descriptor. Both socket makers first turn the path into an address
 * through the same helper, hold the new descriptor in a UniqueFd while later steps can fail, and
 * give it to the caller with release() on success. The frame functions leave the descriptor open;
 * closing it stays with the caller.
 */
#include "platform/ipc/NamedServiceSocket.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/core/UniqueFd.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceSocket.h"

namespace platform {
namespace {

// The address is zeroed first, so the copied path ends in a null byte, and the `>=` keeps room for
// it: where sun_path has 108 bytes, as on Linux, a path of 107 bytes fits and one of 108 is
// refused. An empty path is refused as well, since it names no file.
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

}  // namespace

int listenOnServiceSocket(const std::filesystem::path& path, mode_t mode, Error* error) {
  sockaddr_un address;
  if (!socketAddress(path, &address, error)) return -1;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return failWithPosixError(error, errno, "cannot make a socket"), -1;
  // bind() fails when anything exists at the path, so an old socket must go first. lstat judges a
  // symbolic link itself and not its target, so a link is refused with EEXIST even when it leads
  // to a socket.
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
  // The mode is set before listen(): until then connections are refused, so no client gets in
  // under the permissions that bind() left.
  if (::chmod(path.c_str(), mode) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) {
    // Saved at once, because the unlink may overwrite errno.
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
  // A signal that interrupts the connect is not a failure, so the call is repeated; any other
  // error ends the loop with errno intact for the report.
  do {
    rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failWithPosixError(error, errno, "cannot connect to " + path.string()), -1;
  return socket.release();
}

bool isListeningServiceSocket(int descriptor) {
  // SO_ACCEPTCONN reads as nonzero once listen() was called; a connected stream socket reads 0 and
  // is refused, as is a descriptor whose option cannot be read.
  if (!isUnixStreamSocket(descriptor)) return false;
  int listening = 0;
  socklen_t length = sizeof listening;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
         listening != 0;
}

std::optional<Data> NamedServiceClient::sendRequest(int socket, const Data& request,
                                                    std::size_t maxReply, ServiceDeadline deadline,
                                                    Error* error) {
  // Without a whole request there is no answer to wait for, so a failed write returns before any
  // reading.
  if (!writeServiceFrame(socket, request)) {
    if (error) {
      *error = *makeServiceError(kServiceConnectionInterruptedError,
                                 "the service did not take the request");
    }
    return std::nullopt;
  }
  return receiveReply(socket, maxReply, deadline, error);
}

std::optional<Data> NamedServiceClient::receiveReply(int socket, std::size_t maxReply,
                                                     ServiceDeadline deadline, Error* error) {
  auto failed = [&](std::int64_t code, std::string why) {
    if (error) *error = *makeServiceError(code, std::move(why));
    return std::nullopt;
  };
  Data reply;
  switch (readServiceFrameBefore(socket, &reply, maxReply, deadline)) {
    case FrameReadResult::Frame:
      return reply;
    case FrameReadResult::TimedOut:
      return failed(kServiceConnectionInterruptedError, "the service did not answer in time");
    // This gets a code of its own because the service did answer, though with a frame the caller's
    // `maxReply` rules out; the other failures count as an interrupted connection.
    case FrameReadResult::Oversize:
      return failed(kServiceReplyInvalidError, "the service answered a frame of impossible size");
    case FrameReadResult::EndOfStream:
    case FrameReadResult::Failed:
    case FrameReadResult::OtherSender:
      break;
  }
  return failed(kServiceConnectionInterruptedError, "the service ended the connection");
}

}  // namespace platform
