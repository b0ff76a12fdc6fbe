// Unicode case mapping of UTF-8 text, independent of the user's locale (as
// strings' uppercaseString maps): "ö" becomes "Ö", "ß" becomes "SS"; and the
// strings' caseInsensitiveCompare: the texts compared after case folding,
// code point by code point, without a locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string uppercaseString(std::string_view utf8);
// Negative, zero or positive as a sorts before, with or after b.
int caseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace platform
