#include "QNKit/network/QNWebRequest.h"

#include "QNKit/network/QNWebRequestTimeouts.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/core/AsciiCase.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/net/HTTPMessage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"

// One persistent connection: its stream slot is guarded by `monitor`.
struct QNWebRequestKeepAliveTrack {
  std::string hostTrackingID;
  std::uint64_t uniqueID = 0;
  bool isUsed = false;  // under the class's lock
  std::recursive_mutex monitor;
  std::shared_ptr<platform::HTTPReadStream> readStreamRef;
};

namespace {

using platform::Data;
using platform::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

// The stream property that names a request's track record.
constexpr std::string_view kKeepAliveStreamProperty = "QNWebRequestKeepAlive";
// The port part of a tracking id for a URL without an explicit port.
constexpr std::string_view kNoPortText = "(null)";

std::recursive_mutex& classLock() {
  static platform::NoDestructor<std::recursive_mutex> lock;
  return *lock;
}
std::vector<std::shared_ptr<QNWebRequestKeepAliveTrack>>& trackRecords() {
  static platform::NoDestructor<std::vector<std::shared_ptr<QNWebRequestKeepAliveTrack>>> records;
  return *records;
}
std::uint64_t gKeepAliveStreamTrackUniqueIDCounter = 0;  // under classLock()

// Kept connections would outlive a test while the run-loop sources their
// streams were scheduled with do not: a later test's server on a port used
// before would get a stream whose news reaches no loop. Their records leave
// the list new requests choose from; they are kept, not closed, so whatever
// an earlier test left running stays as it was.
void forgetKeepAliveTracksForTesting() {
  static platform::NoDestructor<std::vector<std::shared_ptr<QNWebRequestKeepAliveTrack>>> retired;
  Lock lock(classLock());
  std::vector<std::shared_ptr<QNWebRequestKeepAliveTrack>>& records = trackRecords();
  retired->insert(retired->end(), records.begin(), records.end());
  records.clear();
}
const platform::ResetRegistration kKeepAliveReset(platform::ResetStage::SharedInstances,
                                                  &forgetKeepAliveTracksForTesting);

// A non-negative decimal, all of the text; anything else is unknown.
std::optional<std::int64_t> nonNegativeDecimal(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || text[0] == '-')
    return std::nullopt;
  return value;
}

// The integer at the start of the text (digits only), as the platform's
// lenient reading does; nothing without a digit.
std::optional<std::uint64_t> leadingInteger(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Characters a query may hold as they are, and that keep their meaning in a
// parameter: they pass unescaped. "&", "=", "+" and "#" are escaped although
// legal in a URL: left as they are, a key or value holding them would split
// into other parameters, read as a space, or cut the query short, so the
// server would read something else than was given.
bool passesInQueryParameter(unsigned char c) {
  return isUnreserved(c) || std::strchr("!$'()*,;:@/?", c) != nullptr;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c != 0 && passesInQueryParameter(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

// ---- Making ----

const std::shared_ptr<platform::Class>& QNWebRequest::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNWebRequest>("QNWebRequest", platform::Class::root()).commit();
  return cls;
}

std::shared_ptr<QNWebRequest> QNWebRequest::startedRequestWithMethod(std::string method,
                                                                     std::optional<Data> body,
                                                                     const platform::URL& url,
                                                                     EventHandler handler) {
  return startedRequestOfClass<QNWebRequest>(std::move(method), std::move(body), url,
                                             std::move(handler));
}

std::shared_ptr<QNWebRequest> QNWebRequest::startedGETRequestForURL(const platform::URL& url,
                                                                    EventHandler handler) {
  return startedRequestWithMethod("GET", std::nullopt, url, std::move(handler));
}

std::shared_ptr<QNWebRequest> QNWebRequest::startedPOSTRequestForURL(const platform::URL& url,
                                                                     std::optional<Data> body,
                                                                     EventHandler handler) {
  return startedRequestWithMethod("POST", std::move(body), url, std::move(handler));
}

std::shared_ptr<QNWebRequest> QNWebRequest::requestForURL(const platform::URL& url,
                                                          std::string method,
                                                          std::optional<Data> body, bool keepAlive,
                                                          double timeout, EventHandler handler) {
  runtimeClass();
  auto request = std::make_shared<QNWebRequest>(Private{});
  request->initWithRequestURL(url, std::move(method), std::move(body), keepAlive, timeout,
                              std::move(handler));
  return request;
}

std::shared_ptr<QNWebRequest> QNWebRequest::GETRequestForURL(const platform::URL& url,
                                                             bool keepAlive, double timeout,
                                                             EventHandler handler) {
  return requestForURL(url, "GET", std::nullopt, keepAlive, timeout, std::move(handler));
}

void QNWebRequest::initWithRequestURL(const platform::URL& url, std::string method,
                                      std::optional<Data> body, bool keepAlive, double timeout,
                                      EventHandler handler) {
  requestURL_ = url;
  requestMethod_ = std::move(method);
  requestBodyData_ = std::move(body);
  requestKeepAlive_ = keepAlive;
  requestTimeout_ = timeout;
  eventHandler_ = std::move(handler);
}

QNWebRequest::~QNWebRequest() {
  stopEnforceTimeoutTimer();
  if (stream_) {
    // Not forced: a kept connection stays with its track record.
    _stopRequest(false);
  }
}

// ---- Starting ----

bool QNWebRequest::startRequestInRunLoopMode(std::string_view mode) {
  if (started_ || !requestURL_) return false;
  started_ = true;
  auto keep = std::static_pointer_cast<QNWebRequest>(shared_from_this());
  _handleEvent(kQNWebRequestEventWillStart, Value(), 0);
  if (canceled_) return false;

  auto message = platform::HTTPMessage::createRequest(requestMethod_, *requestURL_);
  if (!message) return false;
  if (requestBodyData_) {
    message->setHeaderFieldValue("Content-Type", "application/data");
    message->setHeaderFieldValue("Content-Length", std::to_string(requestBodyData_->size()));
    message->setBody(*requestBodyData_);
  }
  // Fields that are not text, or that would write further fields into the
  // message (a line break in a value), are left out.
  if (requestHeaders_.isDictionary()) {
    for (const auto& [key, value] : requestHeaders_.asDictionary()) {
      if (key.isString() && value.isString())
        message->setHeaderFieldValue(key.asString(), value.asString());
    }
  }
  if (requestKeepAlive_) message->setHeaderFieldValue("Connection", "Keep-Alive");

  std::shared_ptr<platform::HTTPReadStream> stream;
  if (requestKeepAlive_) {
    trackRecord_ = _requestKeepAliveStreamTrackDictForURL(*requestURL_);
    // The connection's stream carries the request itself when its last
    // exchange completed: no stream and run-loop source of its own.
    Lock recordLock(trackRecord_->monitor);
    if (trackRecord_->readStreamRef && trackRecord_->readStreamRef->reopen(std::move(*message)))
      stream = trackRecord_->readStreamRef;
  }
  if (!stream) stream = platform::HTTPReadStream::createForHTTPRequest(std::move(*message));
  if (!stream) {
    if (auto record = std::move(trackRecord_)) _releaseKeepAliveStreamTrackDict(record);
    return false;
  }
  stream_ = stream;
  if (requestKeepAlive_) {
    stream->setProperty(platform::kHTTPStreamPropertyAttemptPersistentConnection, Value(true));
    stream->setProperty(kKeepAliveStreamProperty, Value(trackRecord_->uniqueID));
  }
  stream->setProperty(platform::kHTTPStreamPropertyShouldAutoredirect, Value(true));
  // The stream holds the request while it reports to it.
  stream->setClient(platform::kStreamEventOpenCompleted | platform::kStreamEventHasBytesAvailable |
                        platform::kStreamEventErrorOccurred | platform::kStreamEventEndEncountered,
                    [keep](platform::HTTPReadStream& s, platform::StreamEvent event) {
                      auto alive = keep;
                      alive->_callbackWithStream(s, event);
                    });
  requestLoop_ = platform::RunLoop::currentShared();
  requestMode_ = std::string(mode);
  stream->scheduleWithRunLoop(requestLoop_, mode);

  // Settings that would weaken the peer's verification are refused, and the
  // request with them.
  const bool refusedSSL =
      requestURL_->scheme() == "https" && !requestSSLOptions_.isNone() &&
      !stream->setProperty(platform::kStreamPropertySSLSettings, requestSSLOptions_);
  if (refusedSSL || !stream->open()) {
    _stopRequest(true);
    return false;
  }

  if (trackRecord_) {
    Lock recordLock(trackRecord_->monitor);
    auto previous = std::exchange(trackRecord_->readStreamRef, stream);
    if (previous && previous != stream) {
      previous->unscheduleFromRunLoop(requestLoop_, mode);
      previous->close();
    }
  }

  if (requestTimeout_ > 0) {
    stopEnforceTimeoutTimer();
    timeouts_ = QNWebRequestTimeouts::forCurrentRunLoop();
    timeouts_->schedule(*this, platform::Clock::awakeTime() + requestTimeout_ + 0.1);
  }
  return true;
}

// ---- Keep-alive track records ----

void QNWebRequest::_hostTrackingIDForURL(const platform::URL& url, std::string& id) {
  // Joined by hand into the caller's buffer: this runs for every request, and
  // a formatted string costs more than the small exchange it names.
  const auto port = url.port();
  id.clear();
  if (url.scheme()) id += *url.scheme();
  id += '_';
  if (url.host()) id += *url.host();
  id += '_';
  if (port) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, *port).ptr;
    id.append(digits, end);
  } else {
    id += kNoPortText;
  }
}

std::shared_ptr<QNWebRequestKeepAliveTrack> QNWebRequest::_requestKeepAliveStreamTrackDictForURL(
    const platform::URL& url) {
  // The thread's buffer keeps its capacity for the next request.
  thread_local std::string id;
  _hostTrackingIDForURL(url, id);
  Lock lock(classLock());
  std::shared_ptr<QNWebRequestKeepAliveTrack> withoutStream;
  std::shared_ptr<QNWebRequestKeepAliveTrack> chosen;
  for (const auto& record : trackRecords()) {
    if (record->hostTrackingID != id || record->isUsed) continue;
    Lock recordLock(record->monitor);
    if (record->readStreamRef) {
      chosen = record;
      break;
    }
    if (!withoutStream) withoutStream = record;
  }
  if (!chosen) chosen = withoutStream;
  if (!chosen) {
    chosen = std::make_shared<QNWebRequestKeepAliveTrack>();
    chosen->hostTrackingID = id;
    chosen->uniqueID = gKeepAliveStreamTrackUniqueIDCounter++;
    trackRecords().push_back(chosen);
  }
  chosen->isUsed = true;
  return chosen;
}

void QNWebRequest::_releaseKeepAliveStreamTrackDict(
    const std::shared_ptr<QNWebRequestKeepAliveTrack>& record) {
  Lock lock(classLock());
  record->isUsed = false;
}

platform::Array QNWebRequest::keepAliveStreamTrackDictsForTesting() {
  Lock lock(classLock());
  platform::Array out;
  for (const auto& record : trackRecords()) {
    Lock recordLock(record->monitor);
    platform::Dictionary d;
    d.emplace(Value("hostTrackingID"), Value(record->hostTrackingID));
    d.emplace(Value("uniqueID"), Value(record->uniqueID));
    if (record->isUsed) d.emplace(Value("isUsed"), Value(true));
    d.emplace(Value("hasReadStream"), Value(record->readStreamRef != nullptr));
    out.emplace_back(std::move(d));
  }
  return out;
}

// ---- Stream events ----

void QNWebRequest::_callbackWithStream(platform::HTTPReadStream& stream, unsigned event) {
  if (needsToExecuteCancel_.exchange(false)) {
    _carryOutCancel();
    return;
  }
  switch (event) {
    case platform::kStreamEventOpenCompleted:
      _handleEvent(kQNWebRequestEventOpened, Value(), 0);
      break;
    case platform::kStreamEventHasBytesAvailable:
      // The timeout covers every wait for bytes, the first and the later ones.
      restartEnforceTimeoutTimer();
      if (!headerDataReceived_) _processResponseHeader();
      if (headerDataReceived_) _readRemainingData();
      if (stream_ && responseBodyTotalLength_ >= 1 &&
          responseBodyReceivedBytes_ >= responseBodyTotalLength_) {
        _stopRequest(false);
        _finishWithTransferSuccess(true);
      }
      break;
    case platform::kStreamEventErrorOccurred: {
      if (auto error = stream.copyError()) {
        _handleEvent(kQNWebRequestEventError, Value(error), 0);
        lastError_ = error;
      }
      _stopRequest(true);
      _notifyDelegateOfFinishedWithSuccess(false, false);
      break;
    }
    case platform::kStreamEventEndEncountered: {
      endEncountered_ = true;
      // A response without body bytes reports its header here.
      if (!headerDataReceived_) _processResponseHeader();
      if (stream.hasBytesAvailable()) _readRemainingData();
      if (!stream_ || handlingCompleted_) break;
      const bool complete =
          responseBodyTotalLength_ == -1 || responseBodyReceivedBytes_ >= responseBodyTotalLength_;
      _stopRequest(true);
      _finishWithTransferSuccess(complete);
      break;
    }
    default:
      break;
  }
}

void QNWebRequest::_processResponseHeader() {
  if (!stream_) return;
  auto header = stream_->responseHeader();
  if (!header || !header->isHeaderComplete()) return;
  headerDataReceived_ = true;
  responseBodyRange_ = platform::Range{0x7fffffffffffffffULL, 0};
  // The fields read here, found in one pass without copies (a name comes
  // once: repeated fields arrive joined).
  const std::string* length = nullptr;
  const std::string* range = nullptr;
  const std::string* connection = nullptr;
  for (const auto& [name, value] : header->headerFields()) {
    if (platform::asciiEqualIgnoringCase(name, "Content-Length")) {
      length = &value;
    } else if (platform::asciiEqualIgnoringCase(name, "Content-Range")) {
      range = &value;
    } else if (platform::asciiEqualIgnoringCase(name, "Connection")) {
      connection = &value;
    }
  }
  std::int64_t total = -1;
  // A length that is not a non-negative decimal is unknown.
  if (length) total = nonNegativeDecimal(*length).value_or(-1);
  if (range) {
    const std::string_view text = *range;
    const auto slash = text.find('/');
    if (text.rfind("bytes ", 0) == 0 && slash != std::string_view::npos && slash >= 6) {
      const std::string_view span = text.substr(6, slash - 6);
      const auto dash = span.find('-');
      if (dash != std::string_view::npos) {
        const auto first = leadingInteger(span.substr(0, dash));
        const auto last = leadingInteger(span.substr(dash + 1));
        if (first && last && *last >= *first &&
            *last - *first < static_cast<std::uint64_t>(INT64_MAX)) {
          total = static_cast<std::int64_t>(*last - *first + 1);
          responseBodyRange_ = platform::Range{*first, static_cast<std::uint64_t>(total)};
        }
      }
    }
  }
  if (connection) httpConnectionClose_ = platform::asciiEqualIgnoringCase(*connection, "close");
  responseStatusCode_ = header->responseStatusCode();
  responseHeaders_ = header->allHeaderFields();
  responseBodyTotalLength_ = total;
  _handleEvent(kQNWebRequestEventHeaders, responseHeaders_, 0);
}

bool QNWebRequest::knownTotalReached() const {
  return responseBodyTotalLength_ >= 0 && responseBodyReceivedBytes_ >= responseBodyTotalLength_;
}

void QNWebRequest::_readRemainingData() {
  if (knownTotalReached() || !started_ || canceled_) return;
  // One buffer for the thread's requests: each read is copied out before any
  // handler runs (and might start another request here).
  thread_local std::array<std::uint8_t, kReadBufferSize> readBuffer;
  while (stream_) {
    const std::int64_t n = stream_->read(readBuffer.data(), readBuffer.size());
    if (n > 0) {
      responseBodyReceivedBytes_ += n;
      if (!handlingCompleted_) {
        bool tooLarge = false;
        {
          Lock lock(monitor());
          if (!responseBodyData_) responseBodyData_.emplace();
          if (static_cast<std::int64_t>(responseBodyData_->size()) + n >
              responseBodyMaximumLength_) {
            tooLarge = true;
          } else {
            responseBodyData_->insert(responseBodyData_->end(), readBuffer.begin(),
                                      readBuffer.begin() + n);
          }
        }
        if (tooLarge) {
          // The caller keeps the bytes it did not take; past its maximum the
          // request ends rather than holding more.
          lastError_ = platform::Error::create(std::string(kQNWebRequestErrorDomain),
                                               kQNWebRequestErrorResponseBodyTooLarge);
          _stopRequest(true);
          _notifyDelegateOfFinishedWithSuccess(false, false);
          return;
        }
        if (eventHandler_ && !canceled_) {
          const bool last =
              knownTotalReached() || (responseBodyTotalLength_ == -1 && endEncountered_ &&
                                      stream_ && !stream_->hasBytesAvailable());
          _handleEvent(kQNWebRequestEventData, Value(), last ? kQNWebRequestFlagLastBytes : 0);
        }
      }
    }
    if (!stream_ || n <= 0 || !stream_->hasBytesAvailable() || knownTotalReached()) break;
    if (canceled_) {
      _notifyDelegateOfFinishedWithSuccess(false, true);
      _stopRequest(true);
      return;
    }
  }
  if (canceled_) {
    _notifyDelegateOfFinishedWithSuccess(false, true);
    _stopRequest(true);
  }
}

// ---- Stopping and finishing ----

void QNWebRequest::_stopRequest(bool forced) {
  stopEnforceTimeoutTimer();
  if (!stream_) return;
  auto stream = std::move(stream_);
  auto record = std::move(trackRecord_);
  if (requestKeepAlive_ && !forced && !httpConnectionClose_ && record) {
    Lock recordLock(record->monitor);
    // The stream stays open as the record's for the next request of the host.
    stream->setClient(0, nullptr);
  } else if (record) {
    Lock recordLock(record->monitor);
    stream->close();
    if (record->readStreamRef == stream) record->readStreamRef.reset();
  } else {
    stream->close();
  }
  if (record) _releaseKeepAliveStreamTrackDict(record);
}

void QNWebRequest::_finishWithTransferSuccess(bool complete) {
  bool success = complete;
  if (complete && (responseStatusCode_ < 200 || responseStatusCode_ > 299)) {
    // A complete error page is not a success: the caller sees the status.
    success = false;
    platform::Dictionary info;
    info.emplace(Value(std::string(kQNWebRequestHTTPStatusCodeKey)), Value(responseStatusCode_));
    info.emplace(
        Value(std::string(platform::kLocalizedDescriptionKey)),
        Value(platform::format("The server answered with status %d.", responseStatusCode_)));
    lastError_ = platform::Error::create(std::string(kQNWebRequestErrorDomain), responseStatusCode_,
                                         Value(std::move(info)));
  }
  _notifyDelegateOfFinishedWithSuccess(success, false);
}

void QNWebRequest::_notifyDelegateOfFinishedWithSuccess(bool success, bool cancelled) {
  stopEnforceTimeoutTimer();
  isCompleted_ = true;
  wasSuccessful_ = success;
  wasCancelled_ = cancelled;
  int flags = 0;
  if (success) flags |= kQNWebRequestFlagSuccessful;
  if (cancelled) flags |= kQNWebRequestFlagCancelled;
  if (timedOut_) flags |= kQNWebRequestFlagTimedOut;
  _handleEvent(kQNWebRequestEventFinished, Value(), flags);
}

void QNWebRequest::_handleEvent(int event, const Value& object, int flags) {
  if (!eventHandler_ || handlingCompleted_) return;
  if (event != kQNWebRequestEventFinished) {
    auto handler = eventHandler_;  // the handler may replace itself
    handler(*this, event, object, flags);
    return;
  }
  handlingCompleted_ = true;
  auto handler = std::move(eventHandler_);
  eventHandler_ = nullptr;
  // The request lives through the call even when the handler's hold was the last.
  auto keep = std::static_pointer_cast<QNWebRequest>(shared_from_this());
  handler(*this, event, object, flags);
  setAutoRetainUntilRequestCompletion(false);
}

void QNWebRequest::setAutoRetainUntilRequestCompletion(bool retain) {
  if (retain) {
    selfHold_ = std::static_pointer_cast<QNWebRequest>(shared_from_this());
  } else {
    selfHold_.reset();
  }
}

// ---- Cancelling and the timeout ----

bool QNWebRequest::isOnRequestThread() const {
  return requestLoop_ && requestLoop_.get() == &platform::RunLoop::current();
}

void QNWebRequest::cancel() {
  auto keep = std::static_pointer_cast<QNWebRequest>(shared_from_this());
  if (requestLoop_ && !isOnRequestThread()) {
    // The timer and the stream belong to the request's thread: the cancel is
    // carried out there, also when no stream event ever comes.
    canceled_ = true;
    needsToExecuteCancel_ = true;
    requestLoop_->performBlock(
        [keep] {
          if (keep->needsToExecuteCancel_.exchange(false)) keep->_carryOutCancel();
        },
        {requestMode_});
    return;
  }
  stopEnforceTimeoutTimer();
  canceled_ = true;
  _notifyDelegateOfFinishedWithSuccess(false, true);
  if (isOnRequestThread()) _stopRequest(true);
}

void QNWebRequest::_carryOutCancel() {
  stopEnforceTimeoutTimer();
  _notifyDelegateOfFinishedWithSuccess(false, true);
  _stopRequest(true);
}

void QNWebRequest::enforceTimeout() {
  auto keep = std::static_pointer_cast<QNWebRequest>(shared_from_this());
  timedOut_ = true;
  // A silent server is a failure of its own, not a plain cancellation.
  platform::Dictionary info;
  info.emplace(Value(std::string(platform::kLocalizedDescriptionKey)),
               Value(std::string("The server did not answer in time.")));
  lastError_ = platform::Error::create(std::string(kQNWebRequestErrorDomain),
                                       kQNWebRequestErrorTimedOut, Value(std::move(info)));
  stopEnforceTimeoutTimer();
  cancel();
}

void QNWebRequest::stopEnforceTimeoutTimer() {
  if (auto timeouts = std::move(timeouts_)) timeouts->remove(*this);
}

void QNWebRequest::restartEnforceTimeoutTimer() {
  if (timeouts_ && requestTimeout_ > 0)
    timeouts_->reschedule(*this, platform::Clock::awakeTime() + requestTimeout_ + 0.1);
}

// ---- Body and range ----

std::optional<Data> QNWebRequest::getAvailableResponseBodyData() {
  Lock lock(monitor());
  std::optional<Data> taken = std::move(responseBodyData_);
  responseBodyData_.reset();
  if (taken && taken->empty()) return std::nullopt;
  return taken;
}

std::optional<Data> QNWebRequest::responseBodyData() const {
  Lock lock(monitor());
  return responseBodyData_;
}

bool QNWebRequest::responseRangeMatchesRequestRange() const {
  const Value requested =
      requestHeaders_.isDictionary() ? requestHeaders_[Value("Range")] : Value();
  if (!requested.isString() || !responseHeaders_.isDictionary()) return false;
  std::optional<std::string> answered;
  for (const auto& [key, value] : responseHeaders_.asDictionary()) {
    if (key.isString() && value.isString() &&
        platform::asciiLowercase(key.asString()) == "content-range")
      answered = value.asString();
  }
  const std::string& asked = requested.asString();
  if (!answered || asked.rfind("bytes=", 0) != 0 || answered->rfind("bytes ", 0) != 0) return false;
  const auto slash = answered->find('/');
  if (slash == std::string::npos) return false;
  return asked.substr(6) == answered->substr(6, slash - 6);
}

// ---- Class helpers ----

std::optional<platform::URL> QNWebRequest::generateURLWithBaseURL(const platform::URL& base,
                                                                  const Value& parameters) {
  std::string text = base.absoluteString();
  if (text.empty()) return std::nullopt;
  if (text.back() != '?') text.push_back('?');
  if (parameters.isDictionary()) {
    for (const auto& [key, value] : parameters.asDictionary()) {
      if (text.back() != '?' && text.back() != '&') text.push_back('&');
      text += percentEncoded(key.isString() ? key.asString() : key.description());
      text.push_back('=');
      text += percentEncoded(value.isString() ? value.asString() : value.description());
    }
  }
  return platform::URL::fromString(text);
}

QNWebRequest::EventHandler QNWebRequest::eventHandlerForDelegate(
    const std::shared_ptr<QNWebRequestDelegate>& delegate, bool retain) {
  if (!delegate) return nullptr;
  std::shared_ptr<QNWebRequestDelegate> strong = retain ? delegate : nullptr;
  std::weak_ptr<QNWebRequestDelegate> weak = delegate;
  return [strong, weak](QNWebRequest& request, int event, const Value& object, int flags) {
    auto target = strong ? strong : weak.lock();
    if (!target) return;
    using Op = QNWebRequestDelegateOperation;
    switch (event) {
      case kQNWebRequestEventError:
        if (target->respondsToWebRequestOperation(Op::ConnectionError)) {
          if (auto error = object.asObject<platform::Error>())
            target->webRequestConnectionError(request, *error);
        }
        break;
      case kQNWebRequestEventHeaders:
        if (target->respondsToWebRequestOperation(Op::ReceivedHeaders))
          target->webRequestReceivedHeaders(request, object, request.responseBodyTotalLength());
        break;
      case kQNWebRequestEventData:
        // Without the data operation the bytes stay in the request.
        if (target->respondsToWebRequestOperation(Op::ReceivedNewData) &&
            !target->webRequestReceivedNewData(request, request.createAvailableResponseBodyData(),
                                               (flags & kQNWebRequestFlagLastBytes) != 0))
          request.cancel();
        break;
      case kQNWebRequestEventFinished:
        if (target->respondsToWebRequestOperation(Op::Finished))
          target->webRequestFinished(request, (flags & kQNWebRequestFlagSuccessful) != 0,
                                     (flags & kQNWebRequestFlagCancelled) != 0);
        break;
      default:
        break;
    }
  };
}
