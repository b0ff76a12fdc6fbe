/*
 * Builds Cocoa-domain errors whose info dictionary holds the given description under the
 * localized-description key.
 */
#include "platform/ipc/ServiceErrors.h"

namespace platform {

std::shared_ptr<Error> makeServiceError(std::int64_t code, std::string description) {
  Dictionary info;
  info[Value(kLocalizedDescriptionKey)] = Value(std::move(description));
  return Error::create(std::string(kCocoaErrorDomain), code, Value(std::move(info)));
}

}  // namespace platform
