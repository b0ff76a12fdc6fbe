// Resolving a reference against a base URL (RFC 3986, section 5.2), with
// dot segments removed, so "../" can never be used to leave a folder
// unnoticed by a caller that compares the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/URL.h"

namespace platform {

// std::nullopt when the reference is not a valid URL text or cannot be
// resolved (a relative reference without a base).
std::optional<URL> resolveURL(std::string_view reference, const std::optional<URL>& base);

// The path as the system reads it: escapes removed (UTF-8), then dot
// segments. std::nullopt when it does not decode or holds a NUL.
std::optional<std::string> normalisedPath(const URL& url);

// Whether `url` is the folder URL `folder` or lies below it: same scheme and
// authority and whole components of the normalised paths.
bool urlLiesWithin(const URL& url, const URL& folder);

}  // namespace platform
