// Services reached by the path of a Unix-domain socket, in place of the
// platform's system-wide named services: the service listens on the path, a
// client connects by the path and speaks in frames (ServiceMessage.h's 4-byte
// length and payload). Every wait of a client has a deadline, and every size
// it reads is bounded before anything is allocated for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/ipc/ServiceMessage.h"

namespace platform {

// Binds and listens on `path` (close-on-exec). A socket left at the path by
// a service that ended is replaced; any other kind of file there is not. The
// socket file gets `mode`: who may connect is the service's own check of each
// peer, the folder decides who may replace the socket. -1 and a POSIX error
// on failure (ENAMETOOLONG for a path a socket address cannot hold).
int listenOnServiceSocket(const std::filesystem::path& path, mode_t mode, Error* error);

// Connects to the service listening on `path` (close-on-exec). -1 and a POSIX
// error on failure; ECONNREFUSED and ENOENT mean nothing listens there.
int connectToServiceSocket(const std::filesystem::path& path, Error* error);

// Whether `descriptor` is a Unix stream socket that listens (one handed to a
// service started on demand).
bool isListeningServiceSocket(int descriptor);

class NamedServiceClient {
 public:
  // Sends one frame on a connected socket and waits for the one frame that
  // answers it, until `deadline`. Nullopt and an error (kCocoaErrorDomain,
  // ServiceErrors.h) when the request cannot be sent, the service ends the
  // stream or answers a frame above `maxReply`, or the deadline passes.
  static std::optional<Data> sendRequest(int socket, const Data& request, std::size_t maxReply,
                                         ServiceDeadline deadline, Error* error);
  // The waiting for the answer alone, after the request was written whole
  // (writeServiceFrame): the same answers and errors as sendRequest.
  static std::optional<Data> receiveReply(int socket, std::size_t maxReply,
                                          ServiceDeadline deadline, Error* error);
};

}  // namespace platform
