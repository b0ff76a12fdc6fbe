// Texts of the kit's own string tables (the main bundle's when the kit has
// no bundle); each key is its own default value.
#pragma once

#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"

QN_KIT_EXPORT std::string QNKitLocalizedString(std::string_view key, std::string_view table);
