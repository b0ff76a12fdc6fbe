// Extensions of URLs: a URL from unescaped text and query parameters.
#pragma once

#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/StringEncoding.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"

namespace QNURLTools {

// Percent escapes added (UTF-8) for every character a URL may not hold, then
// parsed; std::nullopt when either step fails.
QN_KIT_EXPORT std::optional<platform::URL> URLFromUnescapedString(const std::string& text);

// The parameters of the text as a dictionary of texts, or nil for an absent or
// empty text or when no pair is left. Parts that do not split into exactly
// two pieces are skipped; a value has "+" read as a blank and its escapes
// decoded in the encoding (a pair whose value does not decode is skipped);
// keys stay as written. A later pair replaces an earlier one of the same key.
QN_KIT_EXPORT platform::Value parseParameterString(const std::optional<std::string>& text,
                                                   const std::string& paramSeparator,
                                                   const std::string& pairSeparator,
                                                   platform::StringEncoding encoding);
// The URL's query parsed with "&" and "=".
QN_KIT_EXPORT platform::Value queryParametersDictionaryUsingCFStringEncoding(
    const platform::URL& self, platform::StringEncoding encoding);
QN_KIT_EXPORT platform::Value queryParametersDictionary(const platform::URL& self);

}  // namespace QNURLTools
