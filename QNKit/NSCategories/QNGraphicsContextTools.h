// A clip that fades part of a rect out along a gradient.
#pragma once

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Gradient.h"

namespace QNGraphicsContextTools {

// Clips the current context so that later drawing in outerRect shows fully
// outside maskRect and faded by the gradient's grey levels inside it, until
// the caller restores its graphics state. Nothing for an outer rect without area.
QN_KIT_EXPORT void applyTransparentMaskInRect(const platform::Rect& maskRect,
                                              const platform::Rect& outerRect,
                                              const platform::Gradient& gradient, double angle);

}  // namespace QNGraphicsContextTools
