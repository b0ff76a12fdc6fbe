// Image effects the platform's image filters stand in for: the greyscale
// "tonal" look (luminance through a soft contrast curve, alpha kept).
#pragma once

#include <memory>

#include "platform/graphics/BitmapImageRep.h"

namespace platform {

std::shared_ptr<BitmapImageRep> tonalEffect(const BitmapImageRep& source);

}  // namespace platform
