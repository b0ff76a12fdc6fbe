/*
 * Creates, tints, scales, draws and encodes images. Tinting and scaling draw into a new focused
 * image through one shared helper, while imageWithSize sets up its own bitmap context for a chosen
 * pixel scale. Greyscale conversion works on the bitmap that getCGImageRef picks or renders. The
 * fitting functions all go through fitSize, so scaling and drawing agree on the size. Null or
 * nullopt marks a failure.
 */
#include "QNKit/NSCategories/QNImageTools.h"

#include <cmath>

#include "QNKit/theme/QuartzTools.h"
#include "platform/graphics/ImageEffects.h"
#include "platform/storage/Bundle.h"

namespace QNImageTools {

using platform::Image;
using platform::Rect;
using platform::Size;

namespace {

// Narrowing before a floor absorbs tiny rounding errors: 2.9999999999 becomes 3.0f and floors to
// 3, not 2.
float f32(double v) { return static_cast<float>(v); }

// A new image of `size` points with one bitmap at one pixel per point,
// drawn into by `draw` with its context current.
std::shared_ptr<Image> drawnImage(Size size, const std::function<void()>& draw) {
  auto image = std::make_shared<Image>(size);
  if (!image->lockFocus()) return nullptr;
  // Called at once and not stored, so the callers' lambdas may capture locals by reference.
  draw();
  image->unlockFocus();
  return image;
}

}  // namespace

std::shared_ptr<Image> imageFromPICTData(const platform::Data* data) {
  // The platform's PICT representation has no counterpart here (no
  // maintained library reads QuickDraw pictures), so PICT data gives none.
  (void)data;
  return nullptr;
}

std::shared_ptr<Image> imageFromCGImage(const std::shared_ptr<platform::BitmapImageRep>& cgImage) {
  if (!cgImage) return nullptr;
  // The size is changed on a copy, so the caller's rep keeps its own. The static cast relies on
  // copy() giving back the same kind of rep.
  auto rep = std::static_pointer_cast<platform::BitmapImageRep>(cgImage->copy());
  rep->setSize({static_cast<double>(rep->pixelsWide()), static_cast<double>(rep->pixelsHigh())});
  return Image::imageWithBitmap(rep);
}

std::shared_ptr<Image> imageWithSize(Size size, double scale,
                                     const std::function<void(const Rect&)>& render) {
  // Pixels are size times scale, cut to whole numbers, while the rep's size is set in points: 10.5
  // x 8 at scale 2 gives 21 x 16 pixels shown as 10.5 x 8 points.
  auto rep = platform::BitmapImageRep::make(static_cast<int>(size.width * scale),
                                            static_cast<int>(size.height * scale));
  if (!rep) return nullptr;
  rep = rep->retaggedWithColorSpace(platform::kSRGBColorSpace);
  rep->setSize(size);
  auto context = platform::GraphicsContext::contextWithBitmap(rep, false);
  if (!context) return nullptr;
  // Brackets render so that the caller's context becomes current again. The restore is a plain
  // call, so render is expected not to throw.
  platform::GraphicsContext::saveCurrentGraphicsState();
  platform::GraphicsContext::setCurrentContext(context);
  // An empty render is allowed and leaves the bitmap undrawn.
  if (render) render(Rect{{0, 0}, size});
  platform::GraphicsContext::restoreCurrentGraphicsState();
  context->flush();
  auto image = std::make_shared<Image>(size);
  image->addRepresentation(rep);
  return image;
}

Size fitSize(Size size, Size target, bool noSizeIncrease, bool fillOut) {
  return QuartzToolsFitSize(size, target, noSizeIncrease, fillOut, true);
}

std::shared_ptr<Image> imageNamedUncached(std::string_view name) {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return nullptr;
  // The order sets the priority: png wins over jpg. The first path found ends the search, even if
  // that file then fails to load.
  for (const char* type : {"png", "jpg", "jpeg"}) {
    if (auto path = bundle->pathForResource(name, type)) {
      return Image::imageWithContentsOfFile(*path);
    }
  }
  return nullptr;
}

std::shared_ptr<Image> tintedImageWithColor(const Image& image, const platform::Color& color,
                                            CompositingOperation op) {
  Size size = image.size();
  return drawnImage(size, [&] {
    image.drawInRect(Rect{{0, 0}, size}, {}, CompositingOperation::SourceOver, 1);
    auto context = platform::GraphicsContext::currentContext();
    context->setFillColor(color);
    // op decides where the colour lands: SourceAtop keeps it to the image's own coverage, while
    // SourceOver with an opaque colour would fill the whole rectangle.
    context->fillRect(Rect{{0, 0}, size}, op);
  });
}

std::shared_ptr<Image> tintedImageWithGradient(const Image& image,
                                               const platform::Gradient& gradient, double angle,
                                               CompositingOperation op) {
  Size size = image.size();
  return drawnImage(size, [&] {
    image.drawInRect(Rect{{0, 0}, size}, {}, CompositingOperation::SourceOver, 1);
    auto context = platform::GraphicsContext::currentContext();
    context->saveGraphicsState();
    // drawInRect takes no operator, so op is set on the context and undone with the saved state.
    context->setCompositingOperation(op);
    gradient.drawInRect(Rect{{0, 0}, size}, angle);
    context->restoreGraphicsState();
  });
}

std::shared_ptr<Image> greyscaleImage(const Image& image) {
  auto source = getCGImageRef(image);
  if (!source) return nullptr;
  auto toned = platform::tonalEffect(*source);
  if (!toned) return nullptr;
  // Takes the image's size in points, so a bitmap with more pixels than points keeps its density.
  toned->setSize(image.size());
  auto result = std::make_shared<Image>(image.size());
  result->addRepresentation(toned);
  return result;
}

std::shared_ptr<Image> scaledImageWithSize(const std::shared_ptr<Image>& image, Size target,
                                           platform::ImageInterpolation quality, bool fitIntoSize,
                                           bool noSizeIncrease, bool fillOut) {
  if (!image || target.width <= 0 || target.height <= 0) return nullptr;
  // drawn is the size the picture takes, canvas the size of the result. They differ only with
  // fillOut, where the canvas is the whole target and the picture is centred in it.
  Size drawn = fitIntoSize ? fitSize(image->size(), target, noSizeIncrease, fillOut) : target;
  Size canvas = fillOut ? target : drawn;
  // Hands back the same shared object, not a copy, so a change to the result also changes the
  // input.
  if (!fillOut && canvas == image->size()) return image;
  if (canvas.width <= 0 || canvas.height <= 0) return nullptr;
  auto result = drawnImage(canvas, [&] {
    auto context = platform::GraphicsContext::currentContext();
    context->saveGraphicsState();
    context->setImageInterpolation(quality);
    // A drawn size larger than the canvas gives a negative offset: 150 on 100 starts at -25,
    // cutting 25 points from each side.
    Rect rect{{std::floor(f32((canvas.width - drawn.width) * 0.5)),
               std::floor(f32((canvas.height - drawn.height) * 0.5))},
              drawn};
    image->drawInRect(rect, {}, CompositingOperation::SourceOver, 1);
    context->restoreGraphicsState();
  });
  // Drawing carries over pixels but not the template flag, so it is set again here.
  if (result && image->isTemplate()) result->setTemplate(true);
  return result;
}

Size fitIntoSize(const Image& image, Size target, bool noSizeIncrease, bool fillOut) {
  return fitSize(image.size(), target, noSizeIncrease, fillOut);
}

void drawFitIntoRect(const Image& image, const Rect& rect, bool horizontalCenter,
                     bool verticalCenter, bool noSizeIncrease, CompositingOperation op,
                     float fraction, bool verticalMirror) {
  Size fitted = fitSize(image.size(), rect.size, noSizeIncrease, false);
  if (fitted.width == 0 || fitted.height == 0) return;
  double u = horizontalCenter ? std::floor((rect.size.width - fitted.width) * 0.5) : 0;
  // Without centring, all spare height goes below the picture where y runs upward, placing it at
  // the top: 60 in 100 gives t = 40, against 20 when centred.
  double t = verticalCenter ? std::floor((rect.size.height - fitted.height) * 0.5)
                            : rect.size.height - fitted.height;
  double x = rect.origin.x + u, y = rect.origin.y + t;
  auto context = platform::GraphicsContext::currentContext();
  if (verticalMirror && context) {
    context->saveGraphicsState();
    // Flips the picture within its own area: with y = 20 and height 60, local 0 lands at 80 and
    // local 60 at 20. The matrix now holds the position, so x and y must be zeroed or it would
    // count twice.
    context->concatCTM(platform::AffineTransform{1, 0, 0, -1, x, y + fitted.height});
    x = 0, y = 0;
  }
  image.drawInRect(Rect{{std::floor(f32(x)), std::floor(f32(y))},
                        {std::floor(f32(fitted.width)), std::floor(f32(fitted.height))}},
                   {}, op, fraction);
  if (verticalMirror && context) context->restoreGraphicsState();
}

std::optional<platform::Data> representationUsingFileType(const Image& image,
                                                          platform::BitmapFileType type,
                                                          const platform::Value& properties) {
  auto reps = image.representations();
  if (reps.empty()) return std::nullopt;
  // Only the first representation is encoded; further ones play no part.
  return reps.front()->representationUsingType(type, properties);
}

std::shared_ptr<platform::BitmapImageRep> getCGImageRef(const Image& image) {
  // A rep whose size in points equals the image's is returned as it is, whatever its pixel count;
  // the image is rendered only when none fits.
  for (const auto& rep : image.representations()) {
    if (rep->size() == image.size()) return rep;
  }
  // One pixel per point, with fractions cut: a width of 10.7 gives 10 pixels.
  auto context = platform::GraphicsContext::bitmapContext(
      {std::trunc(image.size().width), std::trunc(image.size().height)}, 1, false);
  if (!context) return nullptr;
  {
    platform::GraphicsContext::Scope scope(context);
    image.drawInRect(Rect{{0, 0}, image.size()}, {}, CompositingOperation::Copy, 1);
  }
  context->flush();
  return context->bitmap();
}

}  // namespace QNImageTools
