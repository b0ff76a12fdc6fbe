// Where a translocated application was before the system moved it.
#pragma once

#include <optional>

#include "QNKit/QNKitExport.h"
#include "platform/core/URL.h"

namespace QNTranslocationTools {

// On systems before translocation existed (AppKit below 1500) the receiver;
// otherwise the system look-up's answer, or std::nullopt when the look-up is
// missing.
QN_KIT_EXPORT std::optional<platform::URL> URLWithoutAppTranslocation(const platform::URL& self);

}  // namespace QNTranslocationTools
