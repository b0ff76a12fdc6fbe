// Errors of HTTP read streams, in the platform's network error domain with
// the platform's codes, so callers compare them as they would there. The
// user info carries a readable description (kLocalizedDescriptionKey) and,
// where the system said why, its error number beneath.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace platform {

inline constexpr std::string_view kHTTPStreamErrorDomain = "kCFErrorDomainCFNetwork";

enum HTTPStreamErrorCode : std::int64_t {
  kHTTPStreamErrorUnknown = -998,
  kHTTPStreamErrorCancelled = -999,
  kHTTPStreamErrorBadURL = -1000,
  kHTTPStreamErrorTimedOut = -1001,
  kHTTPStreamErrorUnsupportedURL = -1002,
  kHTTPStreamErrorCannotFindHost = -1003,
  kHTTPStreamErrorCannotConnectToHost = -1004,
  kHTTPStreamErrorNetworkConnectionLost = -1005,
  kHTTPStreamErrorHTTPTooManyRedirects = -1007,
  kHTTPStreamErrorNotConnectedToInternet = -1009,
  kHTTPStreamErrorBadServerResponse = -1011,
  kHTTPStreamErrorDataLengthExceedsMaximum = -1103,
  kHTTPStreamErrorSecureConnectionFailed = -1200,
  kHTTPStreamErrorServerCertificateUntrusted = -1202,
};

// `systemError`, when not 0, is the errno the system gave for the failure
// (ECONNREFUSED, EHOSTUNREACH, …): a POSIX-domain error beneath
// (kUnderlyingErrorKey).
std::shared_ptr<Error> httpStreamError(HTTPStreamErrorCode code, std::string description,
                                       int systemError = 0);

}  // namespace platform
