/*
 * Turns service messages into length-prefixed frames on a socket and back. On the way out,
 * archiveServiceArguments archives each value by itself, encoded wraps the results in an envelope
 * dictionary and writeServiceFrame sends it behind four length bytes. On the way in, a frame
 * reader, decode and unarchiveServiceArguments undo these steps in reverse. Arguments travel as
 * opaque data, so decode needs only a few plain classes, and the classes a method allows apply
 * later, per argument. The public frame readers share readFrame and differ in deadline and sender
 * check.
 */
#include "platform/ipc/ServiceMessage.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

constexpr const char* kIdentifierKey = "id";
constexpr const char* kSelectorKey = "selector";
constexpr const char* kArgumentsKey = "arguments";
constexpr const char* kReplyKey = "reply";
constexpr const char* kErrorKey = "error";

const ClassNameSet& envelopeClasses() {
  static const ClassNameSet classes{"NSDictionary", "NSArray", "NSString", "NSNumber", "NSData"};
  return classes;
}

bool malformed(Error* error, std::string why) {
  setStorageError(error, kCoderReadCorruptError, "malformed service message: " + std::move(why));
  return false;
}

// What one read from the socket of a sender it must come from answers: the
// count read (0 at the end of the stream), -1 on failure, kFromOtherSender.
constexpr ssize_t kFromOtherSender = -3;
ssize_t receiveFromSender(int fd, std::uint8_t* out, std::size_t size, pid_t sender) {
  struct iovec part {
    out, size
  };
  // Room for the credentials only: descriptors sent along do not fit, so the
  // kernel closes them and marks the message truncated.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
  struct msghdr message {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  // The end of the stream carries no credentials, so it is answered before the sender is compared.
  if (n <= 0) return n;
  // Linux attaches credentials when SO_PASSCRED is set on the socket; without them this stays 0
  // and does not match an ordinary sender's process id.
  pid_t from = 0;
  for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
        header->cmsg_len == CMSG_LEN(sizeof(struct ucred))) {
      struct ucred credentials {};
      ::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      from = credentials.pid;
    }
  }
  if (message.msg_flags & MSG_CTRUNC) return -1;
  return from == sender ? n : kFromOtherSender;
}

// Reads exactly `size` bytes, before the deadline when there is one (the
// descriptor is then a socket), and from `sender` only when given: the
// count read, 0 at a clean end before the first byte, -1 on failure, -2 at
// the deadline, kFromOtherSender.
ssize_t readFully(int fd, std::uint8_t* out, std::size_t size,
                  const std::optional<ServiceDeadline>& deadline,
                  std::optional<pid_t> sender = std::nullopt) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n;
    // The deadline is a fixed point in time, so a peer that sends one byte now and then does not
    // extend it.
    if (deadline) {
      switch (waitReadable(fd, *deadline)) {
        case SocketWait::TimedOut:
          return -2;
        case SocketWait::Failed:
          return -1;
        case SocketWait::Readable:
          break;
      }
      n = sender ? receiveFromSender(fd, out + done, size - done, *sender)
                 : ::recv(fd, out + done, size - done, MSG_DONTWAIT);
      if (n == kFromOtherSender) return n;
      // Readiness can be gone by the time of the read; the loop then waits again for what is left
      // of the time.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    } else {
      // Blocks for as long as it takes and ignores the sender, so a caller that names a sender
      // must also give a deadline.
      n = ::read(fd, out + done, size - done);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // An end after 2 of 4 header bytes is a failure. With nothing read yet it is 0, which
    // readFrame takes as a clean end for the header but as a failure for the body.
    if (n == 0) return done == 0 ? 0 : -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// After a result other than Frame the stream may stand inside a frame, since bytes already read
// are dropped and an oversize body is left unread; the next four bytes are then no reliable
// header.
FrameReadResult readFrame(int fd, Data* payload, std::size_t maxSize,
                          const std::optional<ServiceDeadline>& deadline,
                          std::optional<pid_t> sender = std::nullopt) {
  auto failure = [](ssize_t n) {
    if (n == -2) return FrameReadResult::TimedOut;
    if (n == kFromOtherSender) return FrameReadResult::OtherSender;
    return FrameReadResult::Failed;
  };
  std::uint8_t header[4];
  const ssize_t n = readFully(fd, header, sizeof header, deadline, sender);
  if (n == 0) return FrameReadResult::EndOfStream;
  if (n < 0) return failure(n);
  // Most significant byte first: 00 00 01 2C gives 300.
  const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) |
                             (std::size_t(header[2]) << 8) | std::size_t(header[3]);
  // Checked before anything is allocated for it.
  if (length == 0 || length > maxSize) return FrameReadResult::Oversize;
  payload->resize(length);
  const ssize_t body = readFully(fd, payload->data(), length, deadline, sender);
  if (body == static_cast<ssize_t>(length)) return FrameReadResult::Frame;
  payload->clear();
  return failure(body);
}

}  // namespace

Data ServiceMessage::encoded() const {
  Dictionary root;
  root[Value(kIdentifierKey)] = Value(identifier);
  Array archives;
  for (const Data& a : arguments) archives.emplace_back(a);
  // Writes only the entries of this kind, since decode tells the kinds apart by which entry is
  // present.
  switch (kind) {
    case Kind::Request:
      root[Value(kSelectorKey)] = Value(selector);
      root[Value(kArgumentsKey)] = Value(std::move(archives));
      break;
    case Kind::Reply:
      root[Value(kReplyKey)] = Value(std::move(archives));
      break;
    case Kind::Failure:
      root[Value(kErrorKey)] = Value(errorCode);
      break;
  }
  // Only strings, numbers and data: archiving cannot fail.
  return KeyedArchiver::archivedData(Value(std::move(root)), nullptr).value_or(Data{});
}

std::optional<ServiceMessage> ServiceMessage::decode(std::span<const std::uint8_t> bytes,
                                                     Error* error) {
  auto root = KeyedUnarchiver::unarchivedObject(bytes, envelopeClasses(), error);
  if (!root) return std::nullopt;
  if (!root->isDictionary()) return malformed(error, "no dictionary"), std::nullopt;
  const Value id = (*root)[Value(kIdentifierKey)];
  if (!id.isInteger() || id.isBool()) return malformed(error, "no identifier"), std::nullopt;

  ServiceMessage message;
  message.identifier = id.unsignedIntegerValue();
  auto readArchives = [&](const Value& list) {
    if (!list.isArray() || list.count() > kMaxServiceMessageArguments) return false;
    for (const Value& item : list.asArray()) {
      if (!item.isData()) return false;
      message.arguments.push_back(item.asData());
    }
    return true;
  };
  const Value selector = (*root)[Value(kSelectorKey)];
  // The tests run in a fixed order, so a dictionary with both a selector and a reply is a request.
  // A request without arguments must still hold an empty list, as a missing one is refused.
  if (selector.isString()) {
    message.kind = Kind::Request;
    message.selector = selector.asString();
    if (message.selector.empty() || !readArchives((*root)[Value(kArgumentsKey)])) {
      return malformed(error, "bad request"), std::nullopt;
    }
  } else if (root->contains(Value(kReplyKey))) {
    message.kind = Kind::Reply;
    if (!readArchives((*root)[Value(kReplyKey)]))
      return malformed(error, "bad reply"), std::nullopt;
  } else if ((*root)[Value(kErrorKey)].isInteger()) {
    message.kind = Kind::Failure;
    message.errorCode = (*root)[Value(kErrorKey)].integerValue();
  } else {
    return malformed(error, "unknown kind"), std::nullopt;
  }
  return message;
}

// All or nothing: one value that cannot be archived gives nullopt. Positions are kept, so {"a",
// nil} becomes one archive followed by one empty entry.
std::optional<std::vector<Data>> archiveServiceArguments(const Array& values, Error* error) {
  std::vector<Data> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.isNone()) {  // an archive cannot hold a nil root: nil travels as no bytes
      out.emplace_back();
      continue;
    }
    auto data = KeyedArchiver::archivedData(archivableServiceValue(v), error);
    if (!data) return std::nullopt;
    out.push_back(std::move(*data));
  }
  return out;
}

std::optional<Array> unarchiveServiceArguments(const std::vector<Data>& archives,
                                               const std::vector<ClassNameSet>& allowed,
                                               Error* error) {
  if (archives.size() != allowed.size()) {
    return malformed(error, "expected " + std::to_string(allowed.size()) + " arguments, got " +
                                std::to_string(archives.size())),
           std::nullopt;
  }
  registerServiceCodingClasses();
  Array values;
  values.reserve(archives.size());
  for (std::size_t i = 0; i < archives.size(); ++i) {
    // nil is accepted at any position, as no class set is consulted for it.
    if (archives[i].empty()) {
      values.emplace_back();
      continue;
    }
    auto value = KeyedUnarchiver::unarchivedObject(archives[i], allowed[i], error);
    if (!value) return std::nullopt;
    values.push_back(unarchivedServiceValue(*value));
  }
  return values;
}

SocketWait waitReadable(int fd, ServiceDeadline deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and report the deadline
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past answers TimedOut without a look at the socket, even if bytes are
    // waiting.
    if (left.count() <= 0) return SocketWait::TimedOut;
    pollfd readable{fd, POLLIN, 0};
    // Capped at 1 << 30 ms (about 12 days) to fit poll's int; a wait cut short by the cap or a
    // signal goes round again with the time recomputed.
    const int ready =
        ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready > 0) return SocketWait::Readable;
    if (ready < 0 && errno != EINTR) return SocketWait::Failed;
  }
}

FrameReadResult readServiceFrame(int fd, Data* payload, std::size_t maxSize) {
  return readFrame(fd, payload, maxSize, std::nullopt);
}

FrameReadResult readServiceFrameBefore(int fd, Data* payload, std::size_t maxSize,
                                       ServiceDeadline deadline) {
  return readFrame(fd, payload, maxSize, deadline);
}

FrameReadResult readServiceFrameFromSender(int fd, Data* payload, std::size_t maxSize,
                                           ServiceDeadline deadline, pid_t sender) {
  return readFrame(fd, payload, maxSize, deadline, sender);
}

// The bytes can go out in several sends with no lock held, so writers sharing a descriptor must
// take turns or their frames could mix.
bool writeServiceFrame(int fd, const Data& payload, std::size_t maxSize) {
  // Empty payloads are refused because readFrame rejects a length of 0. maxSize must fit in 32
  // bits, or the cast below would cut the length.
  if (payload.empty() || payload.size() > maxSize) return false;
  Data frame;
  frame.reserve(payload.size() + 4);
  const auto length = static_cast<std::uint32_t>(payload.size());
  frame.push_back(std::uint8_t(length >> 24));
  frame.push_back(std::uint8_t(length >> 16));
  frame.push_back(std::uint8_t(length >> 8));
  frame.push_back(std::uint8_t(length));
  frame.insert(frame.end(), payload.begin(), payload.end());
  std::size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE, which by
    // default ends the process.
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Earlier rounds may have sent part of the frame, so the stream cannot carry another after
    // this failure.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
