#include "platform/ipc/ServiceErrors.h"

#include <cstring>

namespace platform {

std::shared_ptr<Error> makeServiceError(std::int64_t code, std::string description) {
  Dictionary info;
  info[Value(kLocalizedDescriptionKey)] = Value(std::move(description));
  return Error::create(std::string(kCocoaErrorDomain), code, Value(std::move(info)));
}

Error makePosixError(int code, const std::string& what) {
  Dictionary info;
  info[Value(kLocalizedDescriptionKey)] = Value(what + ": " + std::strerror(code));
  return Error(std::string(kPOSIXErrorDomain), code, Value(std::move(info)));
}

bool failWithPosixError(Error* error, int code, const std::string& what) {
  if (error) *error = makePosixError(code, what);
  return false;
}

}  // namespace platform
