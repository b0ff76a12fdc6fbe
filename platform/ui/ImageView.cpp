/*
 * Keeps an image and a scaling for a view and works out where the image is drawn. Both setters ask
 * for a redraw; drawRect then takes its place from imageRect, which passes the image's size and
 * the view's bounds to imageRectForScaling.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cmath>

namespace platform {

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay(true);
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
  return image_->size();
}

void ImageView::setImageScaling(ImageScaling scaling) {
  scaling_ = scaling;
  setNeedsDisplay(true);
}

Rect imageRectForScaling(Size size, const Rect& area, ImageScaling scaling) {
  if (size.width <= 0 || size.height <= 0) return {};
  switch (scaling) {
    case ImageScaling::AxesIndependently:
      return area;
    case ImageScaling::None:
      break;
    case ImageScaling::ProportionallyDown:
    case ImageScaling::ProportionallyUpOrDown: {
      double factor = std::min(area.size.width / size.width, area.size.height / size.height);
      // A 200x100 image in a 100x100 area gets the factor 0.5 and becomes 100x50. A 50x50 image
      // would get 2, which this holds at 1.
      if (scaling == ImageScaling::ProportionallyDown) factor = std::min(factor, 1.0);
      size = {size.width * factor, size.height * factor};
      break;
    }
  }
  // Rounding down keeps the offset whole: (100 - 49) / 2 is 25.5 and becomes 25. An image larger
  // than the area gets a negative offset and sticks out on both sides.
  return {{area.origin.x + std::floor((area.size.width - size.width) / 2),
           area.origin.y + std::floor((area.size.height - size.height) / 2)},
          size};
}

Rect ImageView::imageRect() const {
  if (!image_) return {};
  return imageRectForScaling(image_->size(), bounds(), scaling_);
}

void ImageView::drawRect(const Rect&) {
  if (!image_) return;
  const Rect rect = imageRect();
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  image_->drawInRect(rect, {}, CompositingOperation::SourceOver, 1, true);
}

}  // namespace platform
