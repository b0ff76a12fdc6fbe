// An image's shape filled with a gradient: the gradient drawn over the whole
// image, kept only under the image's opaque pixels.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"

namespace QNImageGradientRender {

QN_KIT_EXPORT std::shared_ptr<platform::Image> imageFilledWithLinearGradient(
    const platform::Image& image, const platform::Gradient& gradient, double angle);
// `relativeCenter` runs from −1 to 1 across the image.
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageFilledWithRadialGradient(
    const platform::Image& image, const platform::Gradient& gradient,
    platform::Point relativeCenter);

}  // namespace QNImageGradientRender
