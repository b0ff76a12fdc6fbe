// An error record: a domain, an integer code and a user-info dictionary. Errors
// are answered through out-parameters or completions, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// Error domains of the system.
inline constexpr std::string_view kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr std::string_view kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view kMachErrorDomain = "NSMachErrorDomain";

// User-info keys.
inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr std::string_view kFilePathErrorKey = "NSFilePath";

// An Object so that it can sit in a user-info dictionary as another error's
// underlying error; copies are plain value copies.
class Error : public Object {
 public:
  Error() = default;
  Error(std::string domain, std::int64_t code, Value userInfo = {});
  static std::shared_ptr<Error> create(std::string domain, std::int64_t code, Value userInfo = {});

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const Value& userInfo() const { return userInfo_; }  // a dictionary, or nil

  // The user info's localized description when present; otherwise the
  // platform's generic sentence for the domain and code.
  std::string localizedDescription() const;
  // The error under kUnderlyingErrorKey, if it is one.
  std::shared_ptr<Error> underlyingError() const;

  // Error Domain=<domain> Code=<code> "<description or (null)>" UserInfo={k=v, ...}
  std::string description() const override;
  std::shared_ptr<Object> copy() const override;

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  Value userInfo_;
};

// An error of the POSIX domain whose description reads "<what>: <the
// system's message for code>".
Error posixError(int code, const std::string& what);
// Sets `error` (when given) to posixError(code, what) and answers false.
bool failWithPosixError(Error* error, int code, const std::string& what);

}  // namespace platform
