// The sockets behind service connections: handing a connection's socket to a
// service over the private control stream the service was started with, and
// the peer credentials that tell which process made a socket.
#pragma once

#include <sys/types.h>

#include <optional>

namespace platform {

// The process that made the other end of a Unix-domain socket (for a socket
// pair: the process that made the pair), as the kernel recorded it.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};
std::optional<PeerCredentials> peerCredentials(int socket);

bool isUnixStreamSocket(int descriptor);

// Sends a copy of `socket` over the stream, one byte carrying it. False when
// the stream is gone (the service ended); never raises SIGPIPE.
bool sendServiceSocket(int stream, int socket);

enum class SocketReceiveResult { Socket, EndOfStream, Failed };
// Waits for the next socket on the stream; it arrives close-on-exec and is
// the caller's. A byte that carries no socket, or more than one, breaks the
// stream (Failed; whatever came with it is closed).
SocketReceiveResult receiveServiceSocket(int stream, int* socket);

}  // namespace platform
