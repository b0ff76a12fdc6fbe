#include "platform/net/HTTPMessage.h"

#include <algorithm>
#include <array>

#include "platform/core/AsciiCase.h"

namespace platform {
namespace {

// Every byte of every field name and method is looked up here: a table, not
// a search of the punctuation list per byte.
constexpr std::array<bool, 256> kTokenCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isTokenCharacter(char c) { return kTokenCharacters[static_cast<unsigned char>(c)]; }

// Fields a response of a small exchange brings, held without growing.
constexpr std::size_t kResponseFieldsReserved = 8;

}  // namespace

bool HTTPMessage::isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

std::optional<HTTPMessage> HTTPMessage::createRequest(std::string_view method, const URL& url) {
  const std::string_view scheme = url.scheme() ? std::string_view(*url.scheme()) : "";
  if (!isToken(method) ||
      (!asciiEqualIgnoringCase(scheme, "http") && !asciiEqualIgnoringCase(scheme, "https")) ||
      !url.host() || url.host()->empty()) {
    return std::nullopt;
  }
  HTTPMessage message;
  message.isRequest_ = true;
  message.method_ = std::string(method);
  message.url_ = url;
  return message;
}

HTTPMessage HTTPMessage::createEmptyResponse(int statusCode, std::string statusLine) {
  HTTPMessage message;
  message.statusCode_ = statusCode;
  message.statusLine_ = std::move(statusLine);
  message.fields_.reserve(kResponseFieldsReserved);
  return message;
}

HTTPMessage::HeaderFields::iterator HTTPMessage::findField(std::string_view name) {
  return std::find_if(fields_.begin(), fields_.end(), [name](const auto& field) {
    return asciiEqualIgnoringCase(field.first, name);
  });
}

HTTPMessage::HeaderFields::const_iterator HTTPMessage::findField(std::string_view name) const {
  return std::find_if(fields_.begin(), fields_.end(), [name](const auto& field) {
    return asciiEqualIgnoringCase(field.first, name);
  });
}

bool HTTPMessage::setHeaderFieldValue(std::string_view name,
                                      std::optional<std::string_view> value) {
  if (!isToken(name)) return false;
  // One pass over the value, not a search of it per character of a set.
  if (value && std::any_of(value->begin(), value->end(),
                           [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
    return false;
  }
  auto found = findField(name);
  if (!value) {
    if (found != fields_.end()) fields_.erase(found);
  } else if (found != fields_.end()) {
    found->second = std::string(*value);
  } else {
    fields_.emplace_back(std::string(name), std::string(*value));
  }
  return true;
}

void HTTPMessage::appendHeaderFieldValue(std::string_view name, std::string_view value) {
  auto found = findField(name);
  if (found == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
  } else {
    found->second.append(", ").append(value);
  }
}

std::optional<std::string> HTTPMessage::headerFieldValue(std::string_view name) const {
  auto found = findField(name);
  if (found == fields_.end()) return std::nullopt;
  return found->second;
}

Value HTTPMessage::allHeaderFields() const {
  Dictionary fields;
  // Servers often send their fields in name order: each then goes in at the
  // end with one comparison.
  for (const auto& [name, value] : fields_) fields.emplace_hint(fields.end(), name, value);
  return Value(std::move(fields));
}

}  // namespace platform
