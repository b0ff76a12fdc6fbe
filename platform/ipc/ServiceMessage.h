// The wire format of service connections: a stream of frames, each a 4-byte
// big-endian length and that many bytes of keyed archive. The archive's root
// is a dictionary:
//   request  {"id": n, "selector": s, "arguments": [archive, ...]}
//   reply    {"id": n, "reply": [archive, ...]}
//   failure  {"id": n, "error": code}   (the request could not be served)
// Every argument is a keyed archive of its own, so that each is decoded with
// the classes its interface allows for it alone; nil is an empty argument.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/storage/KeyedUnarchiver.h"

namespace platform {

// Frames longer than this are refused by both ends without being read.
inline constexpr std::size_t kMaxServiceMessageSize = 16 * 1024 * 1024;
// The most arguments a message may carry.
inline constexpr std::size_t kMaxServiceMessageArguments = 64;

struct ServiceMessage {
  enum class Kind { Request, Reply, Failure };
  Kind kind = Kind::Request;
  std::uint64_t identifier = 0;
  std::string selector;         // requests
  std::vector<Data> arguments;  // requests and replies: one archive each
  std::int64_t errorCode = 0;   // failures

  Data encoded() const;
  // Nullopt and an error for anything that is not a well-formed message.
  static std::optional<ServiceMessage> decode(std::span<const std::uint8_t> bytes, Error* error);
};

// Archives each value (nil included; errors and boxed values at any
// depth in their coded forms);
// nullopt and the archiver's error when one cannot be archived.
std::optional<std::vector<Data>> archiveServiceArguments(const Array& values, Error* error);
// Decodes each archive with the classes allowed at its position (errors and
// boxed values come back as themselves); the counts must match.
std::optional<Array> unarchiveServiceArguments(const std::vector<Data>& archives,
                                               const std::vector<ClassNameSet>& allowed,
                                               Error* error);

// OtherSender: a part of the frame came from a process other than the one
// expected (readServiceFrameFromSender only).
enum class FrameReadResult { Frame, EndOfStream, Oversize, Failed, TimedOut, OtherSender };
// Blocks until a whole frame arrived. A length of 0 or above the maximum
// answers Oversize without reading the body.
FrameReadResult readServiceFrame(int fd, Data* payload,
                                 std::size_t maxSize = kMaxServiceMessageSize);

using ServiceDeadline = std::chrono::steady_clock::time_point;
enum class SocketWait { Readable, TimedOut, Failed };
// Waits until the socket is readable (a hang-up counts) or the deadline passed.
SocketWait waitReadable(int fd, ServiceDeadline deadline);
// readServiceFrame on a socket with a deadline: TimedOut when the whole frame
// has not arrived by then (what arrived of it is dropped; the stream is then
// unusable).
FrameReadResult readServiceFrameBefore(int fd, Data* payload, std::size_t maxSize,
                                       ServiceDeadline deadline);
// readServiceFrameBefore on a Unix socket that receives its sender's
// credentials (SO_PASSCRED): every part of the frame must have been sent by
// the process `sender` (as SCM_CREDENTIALS names it); a part sent by another
// process, or without credentials, answers OtherSender. Descriptors passed
// along are closed.
FrameReadResult readServiceFrameFromSender(int fd, Data* payload, std::size_t maxSize,
                                           ServiceDeadline deadline, pid_t sender);
// Writes a whole frame (never raising SIGPIPE); false when the peer is gone
// or the payload is too large.
bool writeServiceFrame(int fd, const Data& payload, std::size_t maxSize = kMaxServiceMessageSize);

}  // namespace platform
