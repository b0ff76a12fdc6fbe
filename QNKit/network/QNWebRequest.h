// One HTTP/1.1 exchange over a read stream scheduled on the run loop of the
// thread that starts it. Progress reaches one event handler as numbered
// events on that thread, in the mode the request was started in:
//
//   1 will start (before the message is built; the handler may set headers
//     or cancel), 2 opened, 3 error (object: the stream's error), 4 headers
//     (object: the header fields, once), 5 data (flag 4: the last bytes),
//   6 finished, exactly once and last (flags 1 successful, 2 cancelled,
//     8 timed out).
//
// A request is successful when its body arrived completely and the final
// status (after redirects) is 2xx; another status finishes it with
// `lastError` in kQNWebRequestErrorDomain, code = the status, and the body
// kept. The timeout ends a request when no response bytes arrived for
// `requestTimeout` + 0.1 s, before the first bytes and between later ones;
// it finishes cancelled and timed out, with `lastError` code
// kQNWebRequestErrorTimedOut, so callers never take it for a success.
// Bytes not taken with getAvailableResponseBodyData() are kept up to
// `responseBodyMaximumLength`; beyond it the request ends with an error.
//
// Keep-alive track records: consecutive requests to one scheme, host and port
// share a persistent connection through a record; requests running at the
// same time get records (and connections) of their own. Records are never
// removed. The class-wide record list is guarded by the class's lock; each
// record's stream slot by the record's own lock (taken after the class's).
//
// Cancelling from another thread is carried out on the request's own run
// loop, in its mode; there it stops the timer and finishes the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace platform {
class HTTPReadStream;
class RunLoop;
}  // namespace platform

inline constexpr std::string_view kQNWebRequestErrorDomain = "QNWebRequestErrorDomain";
// User-info key of a status error: the HTTP status as a number.
inline constexpr std::string_view kQNWebRequestHTTPStatusCodeKey = "QNWebRequestHTTPStatusCode";
// The code of the error that ends a request whose kept body grew too large
// (status errors use the status as their code).
inline constexpr std::int64_t kQNWebRequestErrorResponseBodyTooLarge = -1103;
// The code of the error that ends a request whose server fell silent for
// longer than its timeout.
inline constexpr std::int64_t kQNWebRequestErrorTimedOut = -1001;

enum QNWebRequestEvent : int {
  kQNWebRequestEventWillStart = 1,
  kQNWebRequestEventOpened = 2,
  kQNWebRequestEventError = 3,
  kQNWebRequestEventHeaders = 4,
  kQNWebRequestEventData = 5,
  kQNWebRequestEventFinished = 6,
};

enum QNWebRequestFlag : int {
  kQNWebRequestFlagSuccessful = 1,
  kQNWebRequestFlagCancelled = 2,
  kQNWebRequestFlagLastBytes = 4,
  kQNWebRequestFlagTimedOut = 8,
};

class QNWebRequest;
class QNWebRequestTimeouts;
struct QNWebRequestKeepAliveTrack;

// The delegate of eventHandlerForDelegate: only the operations it answers
// (respondsToWebRequestOperation) are called.
enum class QNWebRequestDelegateOperation {
  ConnectionError,
  ReceivedHeaders,
  ReceivedNewData,
  Finished
};
class QNWebRequestDelegate {
 public:
  virtual ~QNWebRequestDelegate() = default;
  virtual bool respondsToWebRequestOperation(QNWebRequestDelegateOperation operation) const {
    return false;
  }
  virtual void webRequestConnectionError(QNWebRequest& request, const platform::Error& error) {}
  virtual void webRequestReceivedHeaders(QNWebRequest& request, const platform::Value& headers,
                                         std::int64_t expectedContentLength) {}
  // NO cancels the request.
  virtual bool webRequestReceivedNewData(QNWebRequest& request,
                                         const std::optional<platform::Data>& data,
                                         bool finalData) {
    return true;
  }
  virtual void webRequestFinished(QNWebRequest& request, bool success, bool canceled) {}
};

class QN_KIT_EXPORT QNWebRequest : public platform::Object {
 public:
  using EventHandler = std::function<void(QNWebRequest& request, int event,
                                          const platform::Value& object, int flags)>;

  static constexpr double kDefaultTimeout = 60.0;
  static constexpr std::size_t kReadBufferSize = 8192;
  static constexpr std::int64_t kDefaultResponseBodyMaximumLength = 64LL * 1024 * 1024;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // Keep-alive, a 60 s timeout, started in the common modes of the calling
  // thread and holding itself until it finishes; nothing when it could not
  // start.
  static std::shared_ptr<QNWebRequest> startedRequestWithMethod(std::string method,
                                                                std::optional<platform::Data> body,
                                                                const platform::URL& url,
                                                                EventHandler handler);
  static std::shared_ptr<QNWebRequest> startedGETRequestForURL(const platform::URL& url,
                                                               EventHandler handler);
  static std::shared_ptr<QNWebRequest> startedPOSTRequestForURL(const platform::URL& url,
                                                                std::optional<platform::Data> body,
                                                                EventHandler handler);
  // Not started.
  static std::shared_ptr<QNWebRequest> requestForURL(const platform::URL& url, std::string method,
                                                     std::optional<platform::Data> body,
                                                     bool keepAlive, double timeout,
                                                     EventHandler handler);
  static std::shared_ptr<QNWebRequest> GETRequestForURL(const platform::URL& url, bool keepAlive,
                                                        double timeout, EventHandler handler);
  // A handler that calls the operations the delegate answers; held weakly
  // unless `retain`. Nothing for no delegate.
  static EventHandler eventHandlerForDelegate(const std::shared_ptr<QNWebRequestDelegate>& delegate,
                                              bool retain);
  // The base URL with "?" and the parameters "key=value" joined by "&", in the
  // dictionary's order; keys and values percent-encoded as UTF-8, except the
  // unreserved characters and the reserved ones that keep their meaning
  // inside a parameter ("/", "?", ":", "@", "!", "$", "'", "(", ")", "*",
  // ",", ";"); "&", "=", "+" and "#" are escaped. Nothing when the result is
  // no URL.
  static std::optional<platform::URL> generateURLWithBaseURL(const platform::URL& base,
                                                             const platform::Value& parameters);

  ~QNWebRequest() override;

  void initWithRequestURL(const platform::URL& url, std::string method,
                          std::optional<platform::Data> body, bool keepAlive, double timeout,
                          EventHandler handler);
  // Starts once; false when it cannot start or was cancelled at event 1.
  bool startRequestInRunLoopMode(std::string_view mode);
  void cancel();
  // The bytes received since the last hand-out, taken out of the request
  // (nothing when none). Any thread.
  std::optional<platform::Data> getAvailableResponseBodyData();
  std::optional<platform::Data> createAvailableResponseBodyData() {
    return getAvailableResponseBodyData();
  }
  bool responseRangeMatchesRequestRange() const;
  void stopEnforceTimeoutTimer();
  void setAutoRetainUntilRequestCompletion(bool retain);
  bool autoRetainUntilRequestCompletion() const { return selfHold_ != nullptr; }

  // ---- Fields.
  const platform::URL& requestURL() const { return *requestURL_; }
  const std::string& requestMethod() const { return requestMethod_; }
  const std::optional<platform::Data>& requestBodyData() const { return requestBodyData_; }
  // A dictionary of strings, or nil.
  const platform::Value& requestHeaders() const { return requestHeaders_; }
  void setRequestHeaders(platform::Value headers) { requestHeaders_ = std::move(headers); }
  const platform::Value& requestSSLOptions() const { return requestSSLOptions_; }
  void setRequestSSLOptions(platform::Value options) { requestSSLOptions_ = std::move(options); }
  bool requestKeepAlive() const { return requestKeepAlive_; }
  void setRequestKeepAlive(bool keepAlive) { requestKeepAlive_ = keepAlive; }
  double requestTimeout() const { return requestTimeout_; }
  void setRequestTimeout(double timeout) { requestTimeout_ = timeout; }
  EventHandler eventHandler() const { return eventHandler_; }
  void setEventHandler(EventHandler handler) { eventHandler_ = std::move(handler); }
  const platform::Value& userData() const { return userData_; }
  void setUserData(platform::Value userData) { userData_ = std::move(userData); }
  std::int64_t responseBodyMaximumLength() const { return responseBodyMaximumLength_; }
  void setResponseBodyMaximumLength(std::int64_t length) { responseBodyMaximumLength_ = length; }

  const platform::Value& responseHeaders() const { return responseHeaders_; }
  // The final status of the response; 0 before the headers.
  int responseStatusCode() const { return responseStatusCode_; }
  std::optional<platform::Data> responseBodyData() const;
  std::int64_t responseBodyReceivedBytes() const { return responseBodyReceivedBytes_; }
  std::int64_t responseBodyTotalLength() const { return responseBodyTotalLength_; }
  platform::Range responseBodyRange() const { return responseBodyRange_; }
  std::shared_ptr<platform::Error> lastError() const { return lastError_; }
  bool isCompleted() const { return isCompleted_; }
  bool wasSuccessful() const { return wasSuccessful_; }
  bool wasCancelled() const { return wasCancelled_; }

  std::string className() const override { return "QNWebRequest"; }

  // ---- Testing.
  // The class-wide records, as dictionaries of "hostTrackingID", "uniqueID",
  // "isUsed" (when used) and "hasReadStream".
  static platform::Array keepAliveStreamTrackDictsForTesting();

  struct Private {};
  explicit QNWebRequest(Private) {}

 protected:
  // The started forms for a subclass T of QNWebRequest.
  template <typename T>
  static std::shared_ptr<T> startedRequestOfClass(std::string method,
                                                  std::optional<platform::Data> body,
                                                  const platform::URL& url, EventHandler handler) {
    auto request = std::make_shared<T>(Private{});
    request->initWithRequestURL(url, std::move(method), std::move(body), true, kDefaultTimeout,
                                std::move(handler));
    if (!request->startRequestInRunLoopMode(kCommonModes)) return nullptr;
    request->setAutoRetainUntilRequestCompletion(true);
    return request;
  }

 private:
  friend class QNWebRequestTimeouts;
  static constexpr std::string_view kCommonModes = "kCFRunLoopCommonModes";

  void _callbackWithStream(platform::HTTPReadStream& stream, unsigned event);
  void _processResponseHeader();
  void _readRemainingData();
  void _stopRequest(bool forced);
  void _finishWithTransferSuccess(bool complete);
  void _notifyDelegateOfFinishedWithSuccess(bool success, bool cancelled);
  void _handleEvent(int event, const platform::Value& object, int flags);
  void _carryOutCancel();
  void enforceTimeout();
  void restartEnforceTimeoutTimer();
  bool knownTotalReached() const;
  bool isOnRequestThread() const;

  static std::shared_ptr<QNWebRequestKeepAliveTrack> _requestKeepAliveStreamTrackDictForURL(
      const platform::URL& url);
  static void _releaseKeepAliveStreamTrackDict(const std::shared_ptr<QNWebRequestKeepAliveTrack>&);
  static void _hostTrackingIDForURL(const platform::URL& url, std::string& id);

  std::optional<platform::URL> requestURL_;
  std::string requestMethod_;
  std::optional<platform::Data> requestBodyData_;
  platform::Value requestHeaders_;
  platform::Value requestSSLOptions_;
  bool requestKeepAlive_ = false;
  double requestTimeout_ = 0;
  EventHandler eventHandler_;
  platform::Value userData_;
  std::int64_t responseBodyMaximumLength_ = kDefaultResponseBodyMaximumLength;

  platform::Value responseHeaders_;
  int responseStatusCode_ = 0;
  std::optional<platform::Data> responseBodyData_;  // guarded by monitor()
  std::int64_t responseBodyReceivedBytes_ = 0;
  std::int64_t responseBodyTotalLength_ = 0;
  platform::Range responseBodyRange_;
  std::shared_ptr<platform::Error> lastError_;
  std::atomic<bool> isCompleted_{false};
  bool wasSuccessful_ = false;
  bool wasCancelled_ = false;

  std::shared_ptr<platform::HTTPReadStream> stream_;
  std::shared_ptr<QNWebRequestKeepAliveTrack> trackRecord_;
  std::shared_ptr<platform::RunLoop> requestLoop_;
  std::string requestMode_;
  // The run loop's timeouts, while this request waits on them.
  std::shared_ptr<QNWebRequestTimeouts> timeouts_;
  std::shared_ptr<QNWebRequest> selfHold_;
  bool started_ = false;
  bool headerDataReceived_ = false;
  bool endEncountered_ = false;
  std::atomic<bool> canceled_{false};
  std::atomic<bool> needsToExecuteCancel_{false};
  bool handlingCompleted_ = false;
  bool timedOut_ = false;
  bool httpConnectionClose_ = false;
};
