// Image tools: an image drawn by a callback at a scale factor, tinting with a
// colour or a gradient, a greyscale (tonal) copy, scaling and fitting,
// drawing fitted into a rect, file representations, loading past the image
// cache, and conversion to and from bitmaps (the Core Graphics image form).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace QNImageTools {

using platform::CompositingOperation;

// No PICT reader exists here: PICT data answers none, like any data that is not PICT.
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageFromPICTData(const platform::Data* data);
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageFromCGImage(
    const std::shared_ptr<platform::BitmapImageRep>& cgImage);
// An image of `size` points holding one sRGB bitmap of size × scale pixels
// that the callback drew, given the rect (0, 0, size).
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageWithSize(
    platform::Size size, double scalingFactor,
    const std::function<void(const platform::Rect&)>& render);
QN_KIT_EXPORT platform::Size fitSize(platform::Size size, platform::Size target,
                                     bool noSizeIncrease, bool fillOut);
QN_KIT_EXPORT std::shared_ptr<platform::Image> imageNamedUncached(std::string_view name);

QN_KIT_EXPORT std::shared_ptr<platform::Image> tintedImageWithColor(
    const platform::Image& image, const platform::Color& color,
    CompositingOperation op = CompositingOperation::SourceAtop);
QN_KIT_EXPORT std::shared_ptr<platform::Image> tintedImageWithGradient(
    const platform::Image& image, const platform::Gradient& gradient, double angle,
    CompositingOperation op);
QN_KIT_EXPORT std::shared_ptr<platform::Image> greyscaleImage(const platform::Image& image);
// The image itself when nothing changes; null for a target without area.
QN_KIT_EXPORT std::shared_ptr<platform::Image> scaledImageWithSize(
    const std::shared_ptr<platform::Image>& image, platform::Size target,
    platform::ImageInterpolation quality, bool fitIntoSize, bool noSizeIncrease,
    bool fillOut = false);
QN_KIT_EXPORT platform::Size fitIntoSize(const platform::Image& image, platform::Size target,
                                         bool noSizeIncrease, bool fillOut = false);
QN_KIT_EXPORT void drawFitIntoRect(const platform::Image& image, const platform::Rect& rect,
                                   bool horizontalCenter, bool verticalCenter, bool noSizeIncrease,
                                   CompositingOperation op, float fraction,
                                   bool verticalMirror = false);
QN_KIT_EXPORT std::optional<platform::Data> representationUsingFileType(
    const platform::Image& image, platform::BitmapFileType type,
    const platform::Value& properties = platform::Value());
QN_KIT_EXPORT std::shared_ptr<platform::BitmapImageRep> getCGImageRef(const platform::Image& image);

}  // namespace QNImageTools
