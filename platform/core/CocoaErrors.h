// The platform's Cocoa error domain and the codes of it that the layer
// answers (files, property lists, archives), as the platform numbers them.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";

inline constexpr std::int64_t kFileReadUnknownError = 256;
inline constexpr std::int64_t kFileReadNoSuchFileError = 260;
inline constexpr std::int64_t kFileReadTooLargeError = 263;
inline constexpr std::int64_t kFileWriteUnknownError = 512;
inline constexpr std::int64_t kPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t kPropertyListReadStreamError = 3842;
inline constexpr std::int64_t kPropertyListWriteInvalidError = 3851;
inline constexpr std::int64_t kPropertyListWriteStreamError = 3852;
inline constexpr std::int64_t kCoderReadCorruptError = 4864;
inline constexpr std::int64_t kCoderValueNotFoundError = 4865;
inline constexpr std::int64_t kCoderInvalidValueError = 4866;

}  // namespace platform
