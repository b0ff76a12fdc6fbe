// Array look-ups that answer nil instead of failing.
#pragma once

#include <cstdint>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace NSArrayTools {

// The element at the index; nil for a negative index or one not below the count.
QN_KIT_EXPORT platform::Value safeObjectAtIndex(const platform::Array& array, std::int64_t index);

}  // namespace NSArrayTools
