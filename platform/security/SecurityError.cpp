/*
 * Builds two kinds of Error, each carrying a one-entry Dictionary: crypto failures get a text,
 * file failures get errno and the path.
 */
#include "platform/security/SecurityError.h"

#include <openssl/err.h>

#include <utility>

namespace platform {

Error securityError(SecurityTransformErrorCode code, std::string_view message) {
  std::string description(message);
  // The last reason is the most specific one; earlier entries are context.
  const unsigned long last = ERR_peek_last_error();
  if (last != 0) {
    char reason[256];
    ERR_error_string_n(last, reason, sizeof reason);
    description += ": ";
    description += reason;
  }
  // Empties the whole queue, older entries included, so that a later failure leaving no reason of
  // its own does not report this one's.
  ERR_clear_error();
  Dictionary info;
  info.emplace(Value(kLocalizedDescriptionKey), Value(std::move(description)));
  return Error(std::string(kSecurityTransformErrorDomain), code, Value(std::move(info)));
}

Error fileError(int errnoValue, const std::string& path) {
  Dictionary info;
  info.emplace(Value(kFilePathErrorKey), Value(path));
  return Error(std::string(kPOSIXErrorDomain), errnoValue, Value(std::move(info)));
}

}  // namespace platform
