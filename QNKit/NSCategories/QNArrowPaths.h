// Chevron arrows fitted and centred in a frame: type 1 points towards larger
// x, type 2 towards smaller x, type 0 has its apex at the smaller y.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/BezierPath.h"

namespace QNArrowPaths {

// An open three-point path, or null for another type.
QN_KIT_EXPORT std::shared_ptr<platform::BezierPath> arrowBezierPathOfType(
    unsigned type, double strokeWidth, double scaleFactor, const platform::Rect& frame);

}  // namespace QNArrowPaths
