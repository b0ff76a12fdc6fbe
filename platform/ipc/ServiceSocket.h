// The sockets behind service connections: handing a connection's socket to a
// service over the private control stream the service was started with,
// asking over it whether the service still serves, and the peer credentials
// that tell which process made a socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace platform {

// The process that made the other end of a Unix-domain socket (for a socket
// pair: the process that made the pair), as the kernel recorded it.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<PeerCredentials> peerCredentials(int socket);

bool isUnixStreamSocket(int descriptor);

// The control stream carries one byte per message from the application: a
// connection's socket travels with it, or, without a socket, it asks whether
// the service still serves, which the service answers with one byte.

// Sends a copy of `socket` over the stream. False when the stream is gone
// (the service ended); never raises SIGPIPE.
bool sendServiceSocket(int stream, int socket);

// Application side: whether the service still reads its control stream.
// False once the stream ended (the process is gone, or going: a process that
// is being killed answers nothing); true when the service answers, and also
// when it stays silent for `limit` of real time (busy is not gone).
bool serviceStillServes(int stream, std::chrono::milliseconds limit);

enum class ServiceControlMessage { Socket, Ping, EndOfStream, Failed };
// Service side: waits for the next message. A socket arrives close-on-exec
// and is the caller's; a byte with more than one breaks the stream (Failed;
// all of them are closed). A ping is answered with answerServicePing.
ServiceControlMessage receiveServiceControlMessage(int stream, int* socket);
bool answerServicePing(int stream);

}  // namespace platform
