// Shadow tools: one shared empty shadow (setting it turns shadows off) and a
// shadow factory.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"

namespace QNShadowTools {

// Made once, thread-safely, never freed.
QN_KIT_EXPORT const std::shared_ptr<const platform::Shadow>& noShadow();
QN_KIT_EXPORT std::shared_ptr<platform::Shadow> shadowWithColor(
    std::shared_ptr<const platform::Color> color, double blurRadius, platform::Size offset);

}  // namespace QNShadowTools
