/*
 * Finds keys by their text values, pairing each value that has the prefix with all entries equal
 * to it, so the work grows with matches times entries.
 */
#include "QNKit/NSCategories/QNDictionaryTools.h"

namespace QNDictionaryTools {

platform::Array allKeysForStringObjectsHavingPrefix(const platform::Dictionary& self,
                                                    const std::string& prefix) {
  platform::Array keys;
  for (const auto& [ignored, value] : self) {
    // An empty prefix matches every text value.
    if (!value.isString() || !value.asString().starts_with(prefix)) continue;
    for (const auto& [key, other] : self) {
      if (other == value) keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace QNDictionaryTools
