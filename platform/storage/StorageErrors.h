// Errors of the storage layer: the Cocoa domain and its codes (from core),
// and the one way the layer makes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/CocoaErrors.h"
#include "platform/core/Error.h"

namespace platform {

// Stores an error in the domain above with a description, when `out` is given.
void setStorageError(Error* out, std::int64_t code, std::string description);

}  // namespace platform
