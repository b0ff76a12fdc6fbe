// Unicode case mapping of UTF-8 text, independent of the user's locale (as
// strings' uppercaseString maps): "ö" becomes "Ö", "ß" becomes "SS".
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string uppercaseString(std::string_view utf8);

}  // namespace platform
