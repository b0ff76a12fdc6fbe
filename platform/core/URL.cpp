/*
 * Splits URL text into components and converts between plain text and percent escapes. Parsing
 * first checks the characters and escapes of the whole text, then peels parts off a shrinking
 * view: scheme from the front, fragment and query from the back, then the authority, and what
 * remains is the path. The components stay encoded, and path() decodes on request. File URLs go
 * the other way: the path is made absolute where possible, escaped, and passed through the same
 * parser.
 */
#include "platform/core/URL.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit; callers test for the negative value
// before using the result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isURLCharacter(char c) {
  // "%" is accepted here as a plain character; hasWellFormedEscapes() checks what follows it.
  static const std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || kAllowed.find(c) != std::string_view::npos);
}

bool hasWellFormedEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Two characters must follow the "%": in "%2" the index i + 2 equals the size, so the text is
    // rejected before reading past its end.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
      return false;
    // Together with the loop's own increment this steps over the three characters of the escape.
    i += 2;
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  // The first character must be a letter; the loop below also admits digits, "+", "-" and ".".
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!isURLCharacter(c)) return std::nullopt;
  }
  if (!hasWellFormedEscapes(text)) return std::nullopt;

  URL url;
  url.text_ = std::string(text);
  std::string_view rest = text;

  // scheme ":" — only when the colon comes before any of "/?#".
  const std::size_t colon = rest.find(':');
  // With none of "/?#" present the search gives npos, which is larger than any colon position, so
  // "mailto:x" has a scheme. In "a/b:c" the slash comes first and the colon stays part of the
  // path.
  if (colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
    const std::string_view scheme = rest.substr(0, colon);
    if (!isValidScheme(scheme)) return std::nullopt;
    url.scheme_ = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }
  // The fragment has to come off before the query, because a "?" after the "#" belongs to the
  // fragment: "a#b?c" gives the fragment "b?c" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" ends the user part, so an earlier one stays within it, and so does a ":" as in
    // "u:p@host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.user_ = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    // A port follows the last ":" outside an IPv6 literal's brackets.
    const std::size_t portColon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // For "[::1]:8080" the last colon is at 5 and the bracket at 4, so a port follows. For "[::1]"
    // the last colon is at 2, inside the brackets, and the whole text is the host.
    if (portColon != std::string_view::npos &&
        (bracket == std::string_view::npos || portColon > bracket)) {
      const std::string_view digits = authority.substr(portColon + 1);
      // "host:" with nothing after the colon is accepted: the port stays absent and the colon is
      // dropped from the host.
      if (!digits.empty()) {
        int port = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars stops at the first character it cannot use, so the end test rejects "80a"; it
        // also reads a minus sign, hence the test for a negative port.
        if (error != std::errc() || end != digits.data() + digits.size() || port < 0 ||
            port > 65535) {
          return std::nullopt;
        }
        url.port_ = port;
      }
      authority = authority.substr(0, portColon);
    }
    url.host_ = std::string(authority);
  }
  url.path_ = std::string(rest);
  return url;
}

URL URL::fileURLWithPath(std::string_view path) {
  // The set leaves out "?", "#" and "%", so these are escaped when they occur in a file name and
  // cannot start a query, a fragment or an escape.
  static const CharacterSet kPathAllowed = CharacterSet::withCharactersInString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/!$&'()*+,;=:@");
  // A relative path names a place under the working folder, as a shell would.
  std::string absolute(path);
  if (!absolute.empty() && absolute.front() != '/') {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::absolute(absolute, error);
    if (!error) absolute = resolved.lexically_normal().string();
  }
  std::string escaped = addingPercentEscapes(absolute, kPathAllowed);
  if (escaped.empty() || escaped.front() != '/') escaped.insert(escaped.begin(), '/');
  // Dereferencing without a check relies on the allowed set holding only characters that
  // fromString() accepts, and on the escapes written here being well formed. A character added to
  // the set must keep to that.
  return *fromString("file://" + escaped);
}

bool URL::isFileURL() const { return scheme_ && *scheme_ == "file"; }

std::string URL::path() const {
  if (auto decoded = removingPercentEscapes(path_, StringEncoding::UTF8)) return *decoded;
  return path_;
}

std::string URL::addingPercentEscapes(std::string_view utf8, const CharacterSet& allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // One whole UTF-8 character at a time, so the set decides per character.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length. A stray continuation byte (0x80 to 0xBF) counts as one
    // character and is escaped below.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    const std::string_view character = utf8.substr(i, length);
    char32_t codePoint = lead;
    // substr() cuts at the end of the text, so a truncated final character is shorter than its
    // lead byte promises.
    bool wellFormed = character.size() == length;
    if (length > 1) {
      // Keeps the payload bits of the lead byte. For "é" (C3 A9) the mask is 0x1F, leaving 3, and
      // the next byte gives (3 << 6) | 0x29 = 0xE9.
      codePoint = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < character.size(); ++k) {
        const auto next = static_cast<unsigned char>(character[k]);
        wellFormed = wellFormed && (next & 0xC0) == 0x80;
        codePoint = (codePoint << 6) | (next & 0x3F);
      }
      // An overlong form of an allowed character ("\xC0\xAF" for "/") is
      // escaped byte for byte: kept as it stands it is no URL character.
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      wellFormed = wellFormed && codePoint >= kSmallest[length] && codePoint <= 0x10FFFF &&
                   (codePoint < 0xD800 || codePoint > 0xDFFF);
    }
    if (length == 1 && lead < 0x80 && allowed.contains(codePoint)) {
      result.push_back(static_cast<char>(lead));
    } else if (length > 1 && wellFormed && allowed.contains(codePoint)) {
      result.append(character);
    } else {
      for (char c : character) {
        const auto byte = static_cast<unsigned char>(c);
        result.push_back('%');
        result.push_back(kHex[byte >> 4]);
        result.push_back(kHex[byte & 0xF]);
      }
    }
    // Advances by the bytes actually taken, which may be fewer than the computed length at the end
    // of the text.
    i += character.size();
  }
  return result;
}

std::optional<std::string> URL::removingPercentEscapes(std::string_view text,
                                                       StringEncoding encoding) {
  // Each run of consecutive escapes is one byte sequence in the encoding;
  // the text between runs stays as it is.
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      result.push_back(text[i++]);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    // The run is gathered before decoding because one character may span several escapes: "%C3%A9"
    // must reach the decoder as two bytes to become "é".
    while (i < text.size() && text[i] == '%') {
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
        return std::nullopt;
      bytes.push_back(
          static_cast<std::uint8_t>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 3;
    }
    auto decoded = decodeString(bytes, encoding);
    if (!decoded) return std::nullopt;
    result += *decoded;
  }
  return result;
}

}  // namespace platform
