// The errors a service connection answers, numbered as the platform numbers
// them in the Cocoa error domain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/storage/StorageErrors.h"

namespace platform {

// The service went away (exited, crashed, or broke the message protocol) while
// requests were outstanding; the next request starts it again.
inline constexpr std::int64_t kServiceConnectionInterruptedError = 4097;
// The connection can never be used again (invalidated, or the service could
// not be started).
inline constexpr std::int64_t kServiceConnectionInvalidError = 4099;
// A reply (or the request it answers) could not be decoded.
inline constexpr std::int64_t kServiceReplyInvalidError = 4101;

std::shared_ptr<Error> makeServiceError(std::int64_t code, std::string description);

}  // namespace platform
