// String tables: files of `"key" = "value";` entries, one table per language
// in <bundle resources>/<language>.lproj/<Table>.strings.
//
// Syntax: entries `key = value;` where key and value are quoted strings (or
// bare words of letters, digits and _ . - : /), with /* */ and // comments
// and white space anywhere between tokens. Escapes in quoted strings:
// \" \\ \n \t \r \0 and \Uxxxx (UTF-16 units; surrogate pairs combine). Files are
// UTF-8 (a byte-order mark is skipped) or UTF-16 with a byte-order mark.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/core/Error.h"

namespace platform {

using StringTable = std::map<std::string, std::string, std::less<>>;

// The entries, or std::nullopt and a kPropertyListReadCorruptError naming the
// line of the first fault. A key given twice keeps its last value.
std::optional<StringTable> parseStringsFile(std::span<const std::uint8_t> bytes, Error* error);

}  // namespace platform
