// Filling "{{key}}" placeholders of a text from a dictionary.
#pragma once

#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNPlaceholderReplacement {

// Every "{{key}}" of a key of the dictionary replaced by the key's value (its
// text); placeholders of other keys stay.
QN_KIT_EXPORT std::string stringByReplacingPlaceholders(const std::string& self,
                                                        const platform::Dictionary& replacements);

}  // namespace QNPlaceholderReplacement
