/*
 * Builds error objects from a domain, a code and a user info value, and turns them into text. A
 * description in the user info wins, then the system's message for POSIX codes, then a generic
 * form. The POSIX helpers at the end store their message in the user info, so it takes the first
 * of these paths.
 */
#include "platform/core/Error.h"

#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace platform {
namespace {

std::string posixMessage(std::int64_t code) {
  // Checked before the cast to int, which would otherwise turn 4294967298 into 2 and give the
  // message of an unrelated error. The empty result sends callers to their fallback text.
  if (code < 0 || code > 0x7fffffff) return {};
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text ? text : "";
}

}  // namespace

Error::Error(std::string domain, std::int64_t code, Value userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::shared_ptr<Error> Error::create(std::string domain, std::int64_t code, Value userInfo) {
  return std::make_shared<Error>(std::move(domain), code, std::move(userInfo));
}

std::string Error::localizedDescription() const {
  const Value given = userInfo_[Value(kLocalizedDescriptionKey)];
  if (given.isString()) return given.asString();
  if (domain_ == kPOSIXErrorDomain) {
    const std::string message = posixMessage(code_);
    if (!message.empty()) return "The operation couldn\u2019t be completed. " + message;
  }
  std::string_view domainName = domain_;
  // Only the shown name is shortened: code -50 in this domain ends in "(OSStatus error -50.)",
  // while description() prints the domain in full.
  if (domain_ == kOSStatusErrorDomain) domainName = "OSStatus";
  return fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", domainName, code_);
}

std::shared_ptr<Error> Error::underlyingError() const {
  return userInfo_[Value(kUnderlyingErrorKey)].asObject<Error>();
}

std::string Error::description() const {
  std::string summary = "(null)";
  const Value given = userInfo_[Value(kLocalizedDescriptionKey)];
  if (given.isString()) {
    summary = given.asString();
  } else if (domain_ == kPOSIXErrorDomain && !posixMessage(code_).empty()) {
    summary = posixMessage(code_);
  }
  std::string out = fmt::format("Error Domain={} Code={} \"{}\"", domain_, code_, summary);
  if (userInfo_.count() > 0) {
    out += " UserInfo={";
    bool first = true;
    for (const auto& [key, value] : userInfo_.asDictionary()) {
      if (!first) out += ", ";
      first = false;
      out += key.description() + "=";
      // Errors show their address before their own description.
      if (auto error = value.asObject<Error>()) {
        // The tripled braces print one literal pair around the nested text, which recurses through
        // the chain of underlying errors.
        out +=
            fmt::format("{} {{{}}}", static_cast<const void*>(error.get()), error->description());
      } else {
        out += value.description();
      }
    }
    out += "}";
  }
  return out;
}

std::shared_ptr<Object> Error::copy() const { return std::make_shared<Error>(*this); }

Error posixError(int code, const std::string& what) {
  Dictionary info;
  // For code 2 and `what` "open" this gives "open: No such file or directory", without the
  // "couldn't be completed" sentence.
  info[Value(std::string(kLocalizedDescriptionKey))] = Value(what + ": " + posixMessage(code));
  return Error(std::string(kPOSIXErrorDomain), code, Value(std::move(info)));
}

// Always answers false, so a failing function can fill in the error and return in one statement. A
// null `error` means the caller wants no details.
bool failWithPosixError(Error* error, int code, const std::string& what) {
  if (error) *error = posixError(code, what);
  return false;
}

}  // namespace platform
