#include "platform/net/HTTPStreamErrors.h"

#include <utility>

namespace platform {

std::shared_ptr<Error> httpStreamError(HTTPStreamErrorCode code, std::string description) {
  Dictionary info;
  if (!description.empty()) {
    info.emplace(Value(std::string(kLocalizedDescriptionKey)), Value(std::move(description)));
  }
  return Error::create(std::string(kHTTPStreamErrorDomain), code, Value(std::move(info)));
}

}  // namespace platform
