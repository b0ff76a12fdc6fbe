// Extensions of dictionaries: keys of text values with a prefix.
#pragma once

#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNDictionaryTools {

// For each text value beginning with the prefix, in the dictionary's order,
// every key whose value equals it (a text held under n keys contributes its
// n keys n times).
QN_KIT_EXPORT platform::Array allKeysForStringObjectsHavingPrefix(const platform::Dictionary& self,
                                                                  const std::string& prefix);

}  // namespace QNDictionaryTools
