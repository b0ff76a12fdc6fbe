/*
 * Builds a Cocoa-domain error from a code and a localized description; a null out makes the call
 * do nothing.
 */
#include "platform/storage/StorageErrors.h"

#include <utility>

namespace platform {

void setStorageError(Error* out, std::int64_t code, std::string description) {
  if (!out) return;
  *out =
      Error(std::string(kCocoaErrorDomain), code,
            Value::dictionary({{Value(kLocalizedDescriptionKey), Value(std::move(description))}}));
}

}  // namespace platform
