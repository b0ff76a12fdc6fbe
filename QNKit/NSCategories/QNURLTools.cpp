/*
 * Turns raw text into URLs and query text into dictionaries. Of the query functions, one fixes the
 * encoding to UTF-8 and the next fixes the separators, so the decoding rules sit in
 * parseParameterString alone.
 */
#include "QNKit/NSCategories/QNURLTools.h"

#include <algorithm>
#include <vector>

#include "QNKit/NSCategories/QNStringTools.h"
#include "platform/core/StringSearch.h"

namespace QNURLTools {
std::optional<platform::URL> URLFromUnescapedString(const std::string& text) {
  return platform::URL::fromString(QNStringTools::stringWithAddedPercentEscapes(text));
}

platform::Value parseParameterString(const std::optional<std::string>& text,
                                     const std::string& paramSeparator,
                                     const std::string& pairSeparator,
                                     platform::StringEncoding encoding) {
  if (!text || text->empty()) return platform::Value();
  platform::Dictionary parameters;
  for (const std::string& part :
       platform::StringSearch::componentsSeparatedByString(*text, paramSeparator)) {
    const std::vector<std::string> pair =
        platform::StringSearch::componentsSeparatedByString(part, pairSeparator);
    // With "=" as separator, "flag" gives one piece and "a=b=c" three, so both are dropped, while
    // "a=" gives two and goes on with an empty value.
    if (pair.size() != 2) continue;
    std::string value = pair[1];
    // Must come before the decoding, which turns "%2B" into a real plus: "1%2B1+2" becomes "1+1
    // 2", but in the other order it would become "1 1 2".
    std::replace(value.begin(), value.end(), '+', ' ');
    auto decoded = platform::URL::removingPercentEscapes(value, encoding);
    if (!decoded) continue;
    parameters[platform::Value(pair[0])] = platform::Value(std::move(*decoded));
  }
  if (parameters.empty()) return platform::Value();
  return platform::Value(std::move(parameters));
}

platform::Value queryParametersDictionaryUsingCFStringEncoding(const platform::URL& self,
                                                               platform::StringEncoding encoding) {
  return parseParameterString(self.query(), "&", "=", encoding);
}

platform::Value queryParametersDictionary(const platform::URL& self) {
  return queryParametersDictionaryUsingCFStringEncoding(self, platform::StringEncoding::UTF8);
}

}  // namespace QNURLTools
