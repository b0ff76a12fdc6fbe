// Process serial numbers boxed in values.
#pragma once

#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace NSValue_PSN {

// The type encoding of a boxed process serial number.
inline constexpr std::string_view kPSNTypeEncoding = "{ProcessSerialNumber=II}";

QN_KIT_EXPORT platform::Value valueWithPSN(platform::ProcessSerialNumber psn);
// The number held by the value ({0, 0} for a value of another kind).
QN_KIT_EXPORT platform::ProcessSerialNumber psnValue(const platform::Value& self);
// kPSNTypeEncoding for a boxed process serial number, else empty.
QN_KIT_EXPORT std::string_view objCType(const platform::Value& self);

}  // namespace NSValue_PSN
