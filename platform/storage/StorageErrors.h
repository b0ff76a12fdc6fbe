// Error domain and codes that the storage layer answers, as the platform
// numbers them, so callers can test for the usual cases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace platform {

inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";

inline constexpr std::int64_t kFileReadUnknownError = 256;
inline constexpr std::int64_t kFileReadNoSuchFileError = 260;
inline constexpr std::int64_t kFileReadTooLargeError = 263;
inline constexpr std::int64_t kFileWriteUnknownError = 512;
inline constexpr std::int64_t kPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t kPropertyListWriteInvalidError = 3851;
inline constexpr std::int64_t kCoderReadCorruptError = 4864;
inline constexpr std::int64_t kCoderValueNotFoundError = 4865;
inline constexpr std::int64_t kCoderInvalidValueError = 4866;

// Stores an error in the domain above with a description, when `out` is given.
void setStorageError(Error* out, std::int64_t code, std::string description);

}  // namespace platform
