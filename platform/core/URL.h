// A URL: an RFC 3986 reference split into its components, kept in its
// percent-encoded form. Only texts made of characters a URL may hold (with
// well-formed percent escapes) are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/CharacterSet.h"
#include "platform/core/StringEncoding.h"

namespace platform {

class URL {
 public:
  // std::nullopt for an empty text, a character a URL may not hold (a blank,
  // a non-ASCII character, ...), a malformed percent escape, a bad scheme or
  // port.
  static std::optional<URL> fromString(std::string_view text);
  // A "file://" URL for a path; a relative one is resolved against the
  // working folder. The path is percent-escaped.
  static URL fileURLWithPath(std::string_view path);

  const std::string& absoluteString() const { return text_; }
  // The components, still percent-encoded; std::nullopt when absent (an
  // empty query "?" is present and empty).
  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& host() const { return host_; }
  const std::optional<std::string>& user() const { return user_; }
  std::optional<int> port() const { return port_; }
  const std::string& encodedPath() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  bool isFileURL() const;
  // The path with its escapes removed (UTF-8); the encoded path when it does
  // not decode.
  std::string path() const;

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

  // Every UTF-8 byte of a character outside the allowed set written as "%XX".
  static std::string addingPercentEscapes(std::string_view utf8, const CharacterSet& allowed);
  // Every run of "%XX" escapes replaced by the text its bytes make in the
  // encoding; std::nullopt when an escape is malformed or the bytes are not
  // valid text in the encoding.
  static std::optional<std::string> removingPercentEscapes(std::string_view text,
                                                           StringEncoding encoding);

 private:
  URL() = default;
  std::string text_;
  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace platform
