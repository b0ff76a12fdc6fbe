// Resolving a reference against a base URL (RFC 3986, section 5.2), with
// dot segments removed, so "../" can never be used to leave a folder
// unnoticed by a caller that compares the result.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/URL.h"

namespace platform {

// std::nullopt when the reference is not a valid URL text or cannot be
// resolved (a relative reference without a base).
std::optional<URL> resolveURL(std::string_view reference, const std::optional<URL>& base);

// Whether `url` is the folder URL `folder` or lies below it: same scheme and
// authority and whole path components, after dot segments are removed.
bool urlLiesWithin(const URL& url, const URL& folder);

}  // namespace platform
