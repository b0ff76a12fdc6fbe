/*
 * Fills placeholders with one replacement pass over the whole text for each dictionary entry.
 */
#include "QNKit/NSCategories/QNPlaceholderReplacement.h"

#include "platform/core/Format.h"
#include "platform/core/StringSearch.h"

namespace QNPlaceholderReplacement {

std::string stringByReplacingPlaceholders(const std::string& self,
                                          const platform::Dictionary& replacements) {
  std::string text = self;
  for (const auto& [key, value] : replacements) {
    const std::string placeholder = platform::format("{{%@}}", key);
    const std::string replacement = value.isString() ? value.asString() : value.description();
    // Each pass works on the result of the one before, so a placeholder brought in by a value is
    // filled too if its key comes later.
    text = platform::StringSearch::replacingOccurrences(text, placeholder, replacement, 0);
  }
  return text;
}

}  // namespace QNPlaceholderReplacement
