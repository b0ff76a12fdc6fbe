// A read stream for one HTTP/1.1 exchange, in place of the platform's HTTP
// read streams: opened, it sends its request message and reads the response
// body, reporting its progress to one client as stream events on the run
// loop it is scheduled on, in the mode it was scheduled in.
//
// The exchange runs on the shared transport thread (HTTPTransport); the
// stream keeps what arrived until the client reads it. The transfer pauses
// while more than kReadAheadLimit bytes wait unread, so a reader that falls
// behind never makes the stream hold more than that.
//
// Persistent connections: a stream that attempts one shares it with other
// streams whose custom properties (any property name the stream does not know)
// are all equal, and never with the others; without the attempt, every
// exchange gets a connection of its own. A connection goes back for reuse
// when its exchange completed and the server keeps it; closing a stream whose
// exchange is unfinished drops its connection. A stream whose exchange
// completed can take the next request on its connection itself (reopen),
// keeping its place on the run loop: a series of small requests then makes
// no stream or run-loop source of its own per request.
//
// Redirects are followed when asked, at most kMaximumRedirects times, and an
// https exchange is only ever redirected to https. Peer and host name
// verification of TLS are always on; SSL settings that would weaken them are
// refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/net/HTTPMessage.h"

namespace platform {

class RunLoop;
class RunLoopSource;
struct HTTPTransfer;

// Stream events; a client names those it wants as a mask.
enum StreamEvent : unsigned {
  kStreamEventNone = 0,
  kStreamEventOpenCompleted = 1,
  kStreamEventHasBytesAvailable = 2,
  kStreamEventCanAcceptBytes = 4,
  kStreamEventErrorOccurred = 8,
  kStreamEventEndEncountered = 16,
};

enum class StreamStatus { NotOpen, Opening, Open, AtEnd, Closed, Error };

// Stream properties.
inline constexpr std::string_view kHTTPStreamPropertyAttemptPersistentConnection =
    "kCFStreamPropertyHTTPAttemptPersistentConnection";
inline constexpr std::string_view kHTTPStreamPropertyShouldAutoredirect =
    "kCFStreamPropertyHTTPShouldAutoredirect";
inline constexpr std::string_view kStreamPropertySSLSettings = "kCFStreamPropertySSLSettings";
inline constexpr std::string_view kHTTPStreamPropertyResponseHeader =
    "kCFStreamPropertyHTTPResponseHeader";

// Keys of the SSL settings dictionary that the stream takes.
inline constexpr std::string_view kStreamSSLLevel = "kCFStreamSSLLevel";
inline constexpr std::string_view kStreamSSLValidatesCertificateChain =
    "kCFStreamSSLValidatesCertificateChain";
inline constexpr std::string_view kStreamSSLAllowsExpiredCertificates =
    "kCFStreamSSLAllowsExpiredCertificates";
inline constexpr std::string_view kStreamSSLAllowsExpiredRoots = "kCFStreamSSLAllowsExpiredRoots";
inline constexpr std::string_view kStreamSSLAllowsAnyRoot = "kCFStreamSSLAllowsAnyRoot";
inline constexpr std::string_view kStreamSSLPeerName = "kCFStreamSSLPeerName";
// Values of kStreamSSLLevel.
inline constexpr std::string_view kStreamSocketSecurityLevelTLSv1 =
    "kCFStreamSocketSecurityLevelTLSv1";
inline constexpr std::string_view kStreamSocketSecurityLevelNegotiatedSSL =
    "kCFStreamSocketSecurityLevelNegotiatedSSL";

class HTTPReadStream : public Object {
 public:
  using Client = std::function<void(HTTPReadStream& stream, StreamEvent event)>;

  static constexpr std::size_t kReadAheadLimit = 4 * 1024 * 1024;
  static constexpr long kMaximumRedirects = 10;
  // Response header blocks beyond this size end the exchange with an error.
  static constexpr std::size_t kMaximumHeaderBytes = 256 * 1024;

  // Nothing for a message that is not a request.
  static std::shared_ptr<HTTPReadStream> createForHTTPRequest(HTTPMessage request);
  ~HTTPReadStream() override;

  // Before open. The known properties take a boolean (the two HTTP ones) or a
  // dictionary (SSL settings); any other name is a custom property that
  // partitions persistent connections. False, changing nothing, for a value
  // of the wrong kind, SSL settings the stream refuses, or an open stream.
  bool setProperty(std::string_view name, const Value& value);
  Value property(std::string_view name) const;

  // The client hears the events of `eventMask`; an empty client removes it.
  // The client is released when it is removed or the stream closes.
  bool setClient(unsigned eventMask, Client client);
  // One run loop and mode at a time; scheduling elsewhere moves the stream,
  // scheduling where it already is changes nothing.
  void scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);
  void unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop, std::string_view mode);

  // Starts the exchange. False when the stream was opened before.
  bool open();
  // Makes a stream whose exchange completed (no error, every byte read) as
  // new for `request`: not open, without properties or client, still on its
  // run loop. False, changing nothing, for any other stream or a message
  // that is not a request; `request` is then left as it was.
  bool reopen(HTTPMessage&& request);
  // Up to `length` body bytes; 0 when none wait (at the end, or not yet),
  // -1 after an error.
  std::int64_t read(std::uint8_t* buffer, std::size_t length);
  bool hasBytesAvailable() const;
  // The final response header (after redirects) once it is complete.
  std::optional<HTTPMessage> copyResponseHeader() const;
  // The same, shared rather than copied: it never changes once complete.
  std::shared_ptr<const HTTPMessage> responseHeader() const;
  std::shared_ptr<Error> copyError() const;
  StreamStatus status() const;
  // Ends the exchange (dropping its connection when it is unfinished),
  // leaves the run loop and releases the client. A closed stream stays closed.
  void close();

  struct Private {};
  HTTPReadStream(Private, HTTPMessage request);

 private:
  void deliverEvents();
  void detachSourceLocked();
  // The member holding a property the stream knows; none for a custom one.
  static Value HTTPReadStream::*knownProperty(std::string_view name);

  mutable std::mutex mutex_;
  HTTPMessage request_;
  Value attemptPersistentConnection_;
  Value shouldAutoredirect_;
  Value sslSettings_;
  std::map<std::string, Value, std::less<>> customProperties_;  // a nil value is unset
  unsigned eventMask_ = 0;
  std::shared_ptr<const Client> client_;
  std::shared_ptr<RunLoop> loop_;
  std::string mode_;
  std::shared_ptr<RunLoopSource> source_;
  std::shared_ptr<HTTPTransfer> transfer_;
  StreamStatus status_ = StreamStatus::NotOpen;
  bool openDelivered_ = false;
  bool endDelivered_ = false;
};

}  // namespace platform
