#include "platform/net/HTTPMessage.h"

#include <algorithm>

#include "platform/core/AsciiCase.h"

namespace platform {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool HTTPMessage::isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

std::optional<HTTPMessage> HTTPMessage::createRequest(std::string_view method, const URL& url) {
  const std::string scheme = asciiLowercase(url.scheme().value_or(std::string()));
  if (!isToken(method) || (scheme != "http" && scheme != "https") || !url.host() ||
      url.host()->empty()) {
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
  return message;
}

HTTPMessage::HeaderFields::iterator HTTPMessage::findField(std::string_view name) {
  return std::find_if(fields_.begin(), fields_.end(),
                      [name](const auto& field) { return sameName(field.first, name); });
}

HTTPMessage::HeaderFields::const_iterator HTTPMessage::findField(std::string_view name) const {
  return std::find_if(fields_.begin(), fields_.end(),
                      [name](const auto& field) { return sameName(field.first, name); });
}

bool HTTPMessage::setHeaderFieldValue(std::string_view name,
                                      std::optional<std::string_view> value) {
  if (!isToken(name)) return false;
  if (value && value->find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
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
  for (const auto& [name, value] : fields_) fields.emplace(Value(name), Value(value));
  return Value(std::move(fields));
}

}  // namespace platform
