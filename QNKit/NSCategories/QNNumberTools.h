// Extensions of numbers: localised decimal text and file-size text.
#pragma once

#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNNumberTools {

// The number in the current locale's decimal style with minimum to maximum
// fraction digits; std::nullopt when no formatter can be made.
QN_KIT_EXPORT std::optional<std::string> localizedStringFormattedWithDecimalStyleWithMinimumDigits(
    const platform::Value& self, int minimumDigits, int maximumDigits);

// File-size text in 1000-based units ("bytes", "KB", "MB", "GB", "TB"): the
// scaled value in decimal style with 0-2 fraction digits, a blank and the
// unit. value receives the scaled number (the receiver itself below 1000),
// unit the unit text.
QN_KIT_EXPORT std::string stringForFilesizeWithValue(const platform::Value& self,
                                                     platform::Value* value, std::string* unit);

}  // namespace QNNumberTools
