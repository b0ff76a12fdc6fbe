// An image view (the platform's NSImageView without a frame or editing): it
// draws its image into its bounds, scaled as its scaling says.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

// The platform's numbers.
enum class ImageScaling : int {
  ProportionallyDown = 0,
  AxesIndependently = 1,
  None = 2,
  ProportionallyUpOrDown = 3,
};

// Where an image of `imageSize` goes in `area`: centred, at the size the
// scaling gives (empty for an image without area).
Rect imageRectForScaling(Size imageSize, const Rect& area, ImageScaling scaling);

class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {}) : View(frame) {}
  static std::shared_ptr<ImageView> make(Rect frame) { return std::make_shared<ImageView>(frame); }

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling scaling);

  // Where the image goes in the bounds: centred, at the size the scaling
  // gives (empty without an image).
  Rect imageRect() const;

  // The image's size; none without an image.
  Size intrinsicContentSize() const override;
  void drawRect(const Rect& dirtyRect) override;
  std::string className() const override { return "ImageView"; }

 private:
  std::shared_ptr<Image> image_;
  ImageScaling scaling_ = ImageScaling::ProportionallyDown;
};

}  // namespace platform
