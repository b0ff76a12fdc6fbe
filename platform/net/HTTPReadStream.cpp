/*
 * Carries one exchange between a client's thread and the transport, which share an HTTPTransfer.
 * Opening moves the request and settings into a transfer and starts it; the transport fills its
 * buffer and signals the run-loop source, whose callback turns the transfer's flags into events,
 * and reading drains the buffer. mutex_ guards the stream, the transfer's own mutex what the
 * transport also touches; where both are needed, mutex_ is taken first. The client and the
 * transport's start, resume and cancel are called with neither held, since they may take these
 * locks on the same thread.
 */
#include "platform/net/HTTPReadStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/core/AsciiCase.h"
#include "platform/net/HTTPTransport.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

namespace platform {
namespace {

// Whether the settings keep peer and host verification; sets the minimum
// protocol level. Unknown keys are refused: nothing passes unexamined.
bool acceptableSSLSettings(const Value& settings, const HTTPMessage& request, bool* tlsV1) {
  if (!settings.isDictionary()) return false;
  for (const auto& [key, value] : settings.asDictionary()) {
    if (!key.isString()) return false;
    const std::string& name = key.asString();
    if (name == kStreamSSLValidatesCertificateChain) {
      // A setting can only restate what is always on: this one has to be true, the three below
      // false.
      if (!value.isNumber() || !value.boolValue()) return false;
    } else if (name == kStreamSSLAllowsExpiredCertificates ||
               name == kStreamSSLAllowsExpiredRoots || name == kStreamSSLAllowsAnyRoot) {
      if (!value.isNumber() || value.boolValue()) return false;
    } else if (name == kStreamSSLPeerName) {
      // Only the URL's own host: another name (or none) would check the peer
      // against something else than what was asked for.
      const auto& host = request.requestURL()->host();
      // Case is ignored, so "Example.COM" passes for a URL host of "example.com".
      if (!value.isString() || !host || asciiLowercase(value.asString()) != asciiLowercase(*host))
        return false;
    } else if (name == kStreamSSLLevel) {
      if (!value.isString()) return false;
      if (value.asString() == kStreamSocketSecurityLevelTLSv1) {
        *tlsV1 = true;
      } else if (value.asString() != kStreamSocketSecurityLevelNegotiatedSSL) {
        return false;  // no TLS, or protocols older than TLS
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<HTTPReadStream> HTTPReadStream::createForHTTPRequest(HTTPMessage request) {
  if (!request.isRequest() || !request.requestURL()) return nullptr;
  return std::make_shared<HTTPReadStream>(Private{}, std::move(request));
}

HTTPReadStream::HTTPReadStream(Private, HTTPMessage request) : request_(std::move(request)) {}

// The source's callback holds the stream weakly, so a scheduled stream can still be destroyed. The
// transport holds its own share of a running transfer and would carry on without this cancel.
HTTPReadStream::~HTTPReadStream() { close(); }

bool HTTPReadStream::setProperty(std::string_view name, const Value& value) {
  std::lock_guard lock(mutex_);
  if (status_ != StreamStatus::NotOpen) return false;
  if (name == kStreamPropertySSLSettings) {
    bool tlsV1 = false;
    if (!value.isNone() && !acceptableSSLSettings(value, request_, &tlsV1)) return false;
  } else if (knownProperty(name)) {
    if (!value.isNone() && !value.isNumber()) return false;
  }
  if (auto known = knownProperty(name)) {
    this->*known = value;
  } else if (auto found = customProperties_.find(name); found != customProperties_.end()) {
    found->second = value;  // nil: unset, the entry kept for the name's next value
  } else if (!value.isNone()) {
    customProperties_.emplace(std::string(name), value);
  }
  return true;
}

// One mapping serves both setProperty, which writes through the member pointer, and property,
// which reads through it.
Value HTTPReadStream::*HTTPReadStream::knownProperty(std::string_view name) {
  if (name == kHTTPStreamPropertyAttemptPersistentConnection)
    return &HTTPReadStream::attemptPersistentConnection_;
  if (name == kHTTPStreamPropertyShouldAutoredirect) return &HTTPReadStream::shouldAutoredirect_;
  if (name == kStreamPropertySSLSettings) return &HTTPReadStream::sslSettings_;
  return nullptr;
}

Value HTTPReadStream::property(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (name == kHTTPStreamPropertyResponseHeader) {
    // The header itself is read through copyResponseHeader().
    return Value();
  }
  if (auto known = knownProperty(name)) return this->*known;
  auto found = customProperties_.find(name);
  return found == customProperties_.end() ? Value() : found->second;
}

bool HTTPReadStream::setClient(unsigned eventMask, Client client) {
  std::lock_guard lock(mutex_);
  if (status_ == StreamStatus::Closed && client) return false;
  if (client) {
    eventMask_ = eventMask;
    // Each call makes a new pointer, even for an equal function, so deliverEvents sees a
    // replacement by comparing pointers; the copy it holds keeps a replaced client alive until its
    // call returns.
    client_ = std::make_shared<const Client>(std::move(client));
  } else {
    eventMask_ = 0;
    client_.reset();
  }
  return true;
}

void HTTPReadStream::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop,
                                         std::string_view mode) {
  if (!loop) return;
  std::shared_ptr<RunLoopSource> source;
  bool opened = false;
  {
    std::lock_guard lock(mutex_);
    if (status_ == StreamStatus::Closed) return;
    if (source_ && loop_ == loop && mode_ == mode) return;
    opened = transfer_ != nullptr;
    detachSourceLocked();
    std::weak_ptr<HTTPReadStream> weak =
        std::static_pointer_cast<HTTPReadStream>(shared_from_this());
    source = RunLoopSource::create([weak] {
      if (auto stream = weak.lock()) stream->deliverEvents();
    });
    loop_ = loop;
    mode_ = std::string(mode);
    source_ = source;
    if (transfer_) {
      std::lock_guard transferLock(transfer_->mutex);
      transfer_->source = source;
    }
  }
  loop->addSource(source, mode);
  HTTPTransport::shared().waitInRunLoop(*loop);
  // Whatever arrived meanwhile is reported in the new place; nothing has
  // before the stream opened.
  if (opened) source->signal();
}

void HTTPReadStream::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop,
                                           std::string_view mode) {
  std::lock_guard lock(mutex_);
  // An exchange under way goes on unscheduled; what arrives is kept, and scheduling again signals
  // the source to report it.
  if (loop_ == loop && mode_ == mode) detachSourceLocked();
}

// Called with mutex_ held. The transfer loses the source first, so the transport no longer signals
// one being taken down; loop_ and mode_ are cleared last because removeSource needs them.
void HTTPReadStream::detachSourceLocked() {
  if (transfer_) {
    std::lock_guard transferLock(transfer_->mutex);
    transfer_->source.reset();
  }
  if (source_) {
    source_->invalidate();
    if (loop_) loop_->removeSource(source_, mode_);
  }
  source_.reset();
  loop_.reset();
  mode_.clear();
}

bool HTTPReadStream::open() {
  std::shared_ptr<HTTPTransfer> transfer;
  {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::NotOpen) return false;
    // Nothing reads the stream's copy of the request once it is open.
    HTTPTransferOptions options{std::move(request_), {}, false, false, false};
    options.persistent = attemptPersistentConnection_.boolValue();
    options.followRedirects = shouldAutoredirect_.boolValue();
    // setProperty already accepted these settings; the check runs again for the minimum version
    // flag, against options.request because request_ has just been moved from.
    if (!sslSettings_.isNone())
      acceptableSSLSettings(sslSettings_, options.request, &options.tlsVersion1Minimum);
    if (options.persistent) {
      // The custom properties name the connection; the scheme, host and port
      // are curl's own part of the match.
      for (const auto& [name, value] : customProperties_) {
        // The map is ordered by name, so the order of setting does not matter: b then a, described
        // as 2 and 1, gives "a=1;b=2;". Without custom properties the key is empty, and such
        // persistent streams share one group.
        if (value.isNone()) continue;
        options.connectionGroup.append(name)
            .append(1, '=')
            .append(value.description())
            .append(1, ';');
      }
    }
    transfer = HTTPTransfer::create(std::move(options));
    // No other thread knows the transfer yet, so its lock is not needed. The transport counts
    // running transfers under this pointer and looks the same key up at the end, so moving the
    // stream to another loop must not change it.
    transfer->loop = loop_.get();
    transfer->source = source_;
    transfer_ = transfer;
    status_ = StreamStatus::Opening;
  }
  HTTPTransport::shared().start(std::move(transfer));
  return true;
}

bool HTTPReadStream::reopen(HTTPMessage&& request) {
  if (!request.isRequest() || !request.requestURL()) return false;
  std::shared_ptr<HTTPTransfer> ended;  // released outside the lock
  std::shared_ptr<const Client> client;
  {
    std::lock_guard lock(mutex_);
    if (!transfer_ || status_ == StreamStatus::Closed || status_ == StreamStatus::Error)
      return false;
    {
      std::lock_guard transferLock(transfer_->mutex);
      // The end event need not have been delivered: done, no error and an empty buffer are enough,
      // and a pending end is then dropped with the client.
      if (!transfer_->done || transfer_->error || transfer_->bufferedLocked() > 0) return false;
      // A late signal of the ended exchange must not reach the next one.
      transfer_->source.reset();
    }
    // The source, loop and mode stay as they are, and the next open gives the same source to its
    // transfer.
    ended = std::move(transfer_);
    request_ = std::move(request);
    attemptPersistentConnection_ = Value();
    shouldAutoredirect_ = Value();
    sslSettings_ = Value();
    // Unset rather than removed: a series of requests that sets the same
    // names makes no entries each.
    for (auto& [name, value] : customProperties_) value = Value();
    client = std::move(client_);
    eventMask_ = 0;
    status_ = StreamStatus::NotOpen;
    openDelivered_ = false;
    endDelivered_ = false;
  }
  return true;
}

// Picks the events and moves the state on under the locks, then calls the client without them, so
// the client may read, close or replace itself from within an event.
void HTTPReadStream::deliverEvents() {
  // At most the open, bytes and end events of one turn.
  std::array<StreamEvent, 3> events{};
  std::size_t count = 0;
  std::shared_ptr<const Client> client;
  unsigned mask = 0;
  {
    std::lock_guard lock(mutex_);
    if (!transfer_ || status_ == StreamStatus::Closed) return;
    std::lock_guard transferLock(transfer_->mutex);
    HTTPTransfer& t = *transfer_;
    // An exchange that failed before connecting reports only its error; one done without error
    // counts as opened even if no connection was noted.
    if (!openDelivered_ && (t.opened || (t.done && !t.error))) {
      openDelivered_ = true;
      if (status_ == StreamStatus::Opening) status_ = StreamStatus::Open;
      events[count++] = kStreamEventOpenCompleted;
    }
    // A complete header counts as well, so a response with an empty body still brings this event,
    // and the read after it returns 0.
    if (t.bytesPending && (t.bufferedLocked() > 0 || t.finalHeader)) {
      t.bytesPending = false;
      events[count++] = kStreamEventHasBytesAvailable;
    }
    // The end waits for an empty buffer: with 10 bytes unread it is held back, and the read that
    // takes the last of them signals the source for another turn. An error is reported without
    // waiting.
    if (t.done && !endDelivered_) {
      if (t.error) {
        endDelivered_ = true;
        status_ = StreamStatus::Error;
        events[count++] = kStreamEventErrorOccurred;
      } else if (t.bufferedLocked() == 0) {
        endDelivered_ = true;
        status_ = StreamStatus::AtEnd;
        events[count++] = kStreamEventEndEncountered;
      }
    }
    client = client_;
    mask = eventMask_;
  }
  // The flags above are already set, so events that come up with no client, or outside its mask,
  // are not repeated for a later one.
  if (!client) return;
  auto self = shared_from_this();  // the client may let go of the stream
  for (std::size_t i = 0; i < count; ++i) {
    const StreamEvent event = events[i];
    if (!(mask & event)) continue;
    {
      std::lock_guard lock(mutex_);
      // A client removed or replaced during an earlier event hears no more.
      if (client_ != client || status_ == StreamStatus::Closed) return;
    }
    (*client)(*this, event);
  }
}

std::int64_t HTTPReadStream::read(std::uint8_t* buffer, std::size_t length) {
  std::shared_ptr<HTTPTransfer> transfer;
  bool resume = false;
  std::size_t copied = 0;
  {
    std::lock_guard lock(mutex_);
    if (!transfer_ || status_ == StreamStatus::Closed)
      return status_ == StreamStatus::Error ? -1 : 0;
    transfer = transfer_;
    std::lock_guard transferLock(transfer->mutex);
    copied = std::min(length, transfer->bufferedLocked());
    if (copied > 0) {
      std::memcpy(buffer, transfer->buffer.data() + transfer->readOffset, copied);
      transfer->readOffset += copied;
      if (transfer->readOffset == transfer->buffer.size()) {
        transfer->buffer.clear();
        transfer->readOffset = 0;
      }
    }
    if (copied == 0 && transfer->error) return -1;
    // The transfer pauses at 4,194,304 waiting bytes and resumes below 2,097,152, so small reads
    // near the limit do not pause and resume it each time.
    resume = transfer->paused && transfer->bufferedLocked() < kReadAheadLimit / 2;
    // The end is reported once the last bytes have been read.
    if (transfer->done && !endDelivered_ && transfer->bufferedLocked() == 0)
      transfer->signalLocked();
  }
  // resumeTransfer may run right here and takes the transfer's lock, which would deadlock if it
  // were still held.
  if (resume) HTTPTransport::shared().resume(std::move(transfer));
  return static_cast<std::int64_t>(copied);
}

bool HTTPReadStream::hasBytesAvailable() const {
  std::lock_guard lock(mutex_);
  if (!transfer_ || status_ == StreamStatus::Closed) return false;
  std::lock_guard transferLock(transfer_->mutex);
  return transfer_->bufferedLocked() > 0;
}

std::optional<HTTPMessage> HTTPReadStream::copyResponseHeader() const {
  auto header = responseHeader();
  if (!header) return std::nullopt;
  return *header;
}

// Still answers after close, which keeps transfer_; reopen drops it, so a caller that needs the
// old header takes it before.
std::shared_ptr<const HTTPMessage> HTTPReadStream::responseHeader() const {
  std::lock_guard lock(mutex_);
  if (!transfer_) return nullptr;
  std::lock_guard transferLock(transfer_->mutex);
  return transfer_->finalHeader;
}

std::shared_ptr<Error> HTTPReadStream::copyError() const {
  std::lock_guard lock(mutex_);
  if (!transfer_) return nullptr;
  std::lock_guard transferLock(transfer_->mutex);
  return transfer_->error;
}

StreamStatus HTTPReadStream::status() const {
  std::lock_guard lock(mutex_);
  // Progress shows only as deliverEvents runs: a stream opened on no run loop stays Opening until
  // it is scheduled, whatever has arrived.
  return status_;
}

void HTTPReadStream::close() {
  std::shared_ptr<HTTPTransfer> unfinished;
  std::shared_ptr<const Client> client;
  {
    std::lock_guard lock(mutex_);
    if (status_ == StreamStatus::Closed) return;
    detachSourceLocked();
    status_ = StreamStatus::Closed;
    client = std::move(client_);  // released outside the lock
    eventMask_ = 0;
    if (transfer_) {
      std::lock_guard transferLock(transfer_->mutex);
      // Read before done is set below; an exchange the transport already ended needs no cancel.
      if (!transfer_->done) unfinished = transfer_;
      transfer_->done = true;
      transfer_->buffer.clear();
      transfer_->readOffset = 0;
    }
  }
  if (unfinished) HTTPTransport::shared().cancel(std::move(unfinished));
}

}  // namespace platform
