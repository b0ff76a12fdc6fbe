// Error records of the security layer: a domain of its own for digest,
// certificate, signature and cipher failures, with the library's reason in
// the description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace platform {

inline constexpr std::string_view kSecurityTransformErrorDomain =
    "com.tarnwell.security.transforms";

enum SecurityTransformErrorCode : std::int64_t {
  kSecurityTransformErrorNotInitialized = 3,    // executed before its input was set
  kSecurityTransformErrorInvalidAlgorithm = 6,  // a digest type or key type the layer does not know
  kSecurityTransformErrorInvalidInput = 10,     // an input of the wrong kind, or none
  kSecurityTransformErrorUnknownFormat = 20,    // bytes that are no DER certificate
  kSecurityTransformErrorNoPublicKey = 21,      // a certificate whose key cannot be read
  kSecurityTransformErrorCryptoFailure = 30,    // the crypto library failed
};

// An error of the domain; the description is the message, followed by the
// crypto library's most recent reason when it left one (its queue is emptied).
Error securityError(SecurityTransformErrorCode code, std::string_view message);

// A POSIX error for a file operation, with the path in the user info.
Error fileError(int errnoValue, const std::string& path);

}  // namespace platform
