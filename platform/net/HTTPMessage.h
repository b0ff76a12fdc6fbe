// HTTP/1.1 messages: a request to send (method, URL, header fields, body) and
// the response header a read stream received (status line and header fields).
//
// Header names compare without regard to ASCII case. Fields keep the order
// and the spelling they were first given in; a response field that comes more
// than once holds its values joined by ", ", as the platform's messages do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kHTTPVersion1_1 = "HTTP/1.1";

class HTTPMessage {
 public:
  using HeaderFields = std::vector<std::pair<std::string, std::string>>;

  // A request of `method` for an "http" or "https" URL with a host; nothing
  // for another URL or a method that is not an HTTP token.
  static std::optional<HTTPMessage> createRequest(std::string_view method, const URL& url);
  // An empty response header (test servers and the stream build them).
  static HTTPMessage createEmptyResponse(int statusCode, std::string statusLine = {});

  bool isRequest() const { return isRequest_; }
  const std::string& requestMethod() const { return method_; }
  const std::optional<URL>& requestURL() const { return url_; }

  // Replaces the field (any case) or, with nothing, removes it. False,
  // changing nothing, for a name that is not an HTTP token or a value with
  // CR, LF or NUL: such fields would write other fields into the message.
  bool setHeaderFieldValue(std::string_view name, std::optional<std::string_view> value);
  // A response field as received: a repeated name adds ", " and the value.
  void appendHeaderFieldValue(std::string_view name, std::string_view value);
  std::optional<std::string> headerFieldValue(std::string_view name) const;
  const HeaderFields& headerFields() const { return fields_; }
  // Name → value, as a dictionary of strings.
  Value allHeaderFields() const;

  const Data& body() const { return body_; }
  void setBody(Data body) { body_ = std::move(body); }

  int responseStatusCode() const { return statusCode_; }
  const std::string& responseStatusLine() const { return statusLine_; }
  // A response header is complete once its blank line arrived.
  bool isHeaderComplete() const { return headerComplete_; }
  void setHeaderComplete(bool complete) { headerComplete_ = complete; }

  static bool isToken(std::string_view text);

 private:
  HTTPMessage() = default;
  HeaderFields::iterator findField(std::string_view name);
  HeaderFields::const_iterator findField(std::string_view name) const;

  bool isRequest_ = false;
  std::string method_;
  std::optional<URL> url_;
  HeaderFields fields_;
  Data body_;
  int statusCode_ = 0;
  std::string statusLine_;
  bool headerComplete_ = false;
};

}  // namespace platform
