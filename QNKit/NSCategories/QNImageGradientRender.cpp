/*
 * Draws a gradient over a blank image and then cuts it to the shape of a source image. The public
 * functions differ only in the lambda they hand to a shared helper, which does the focus handling
 * and the compositing. The result is a new image, or null when focus cannot be locked.
 */
#include "QNKit/NSCategories/QNImageGradientRender.h"

#include <functional>

namespace QNImageGradientRender {

namespace {

std::shared_ptr<platform::Image> filledImage(
    const platform::Image& image, const std::function<void(const platform::Rect&)>& fill) {
  auto result = std::make_shared<platform::Image>(image.size());
  if (!result->lockFocus()) return nullptr;
  platform::Rect rect{{0, 0}, image.size()};
  fill(rect);
  // DestinationIn scales what is already drawn by the image's alpha, so it must follow the fill; a
  // half-transparent pixel keeps half the gradient.
  image.drawInRect(rect, {}, platform::CompositingOperation::DestinationIn, 1);
  result->unlockFocus();
  return result;
}

}  // namespace

std::shared_ptr<platform::Image> imageFilledWithLinearGradient(const platform::Image& image,
                                                               const platform::Gradient& gradient,
                                                               double angle) {
  return filledImage(image, [&](const platform::Rect& rect) { gradient.drawInRect(rect, angle); });
}

std::shared_ptr<platform::Image> imageFilledWithRadialGradient(const platform::Image& image,
                                                               const platform::Gradient& gradient,
                                                               platform::Point relativeCenter) {
  return filledImage(
      image, [&](const platform::Rect& rect) { gradient.drawInRect(rect, relativeCenter); });
}

}  // namespace QNImageGradientRender
