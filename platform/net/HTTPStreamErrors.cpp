/*
 * Builds the error a failed exchange reports, putting into its user info only what is known, so
 * that dictionary may be empty.
 */
#include "platform/net/HTTPStreamErrors.h"

#include <utility>

namespace platform {

std::shared_ptr<Error> httpStreamError(HTTPStreamErrorCode code, std::string description,
                                       int systemError) {
  Dictionary info;
  if (!description.empty()) {
    info.emplace(Value(std::string(kLocalizedDescriptionKey)), Value(std::move(description)));
  }
  if (systemError != 0) {
    // The nested error gets no user info of its own.
    info.emplace(Value(std::string(kUnderlyingErrorKey)),
                 Value(Error::create(std::string(kPOSIXErrorDomain), systemError, Value())));
  }
  return Error::create(std::string(kHTTPStreamErrorDomain), code, Value(std::move(info)));
}

}  // namespace platform
