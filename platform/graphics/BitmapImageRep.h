// A bitmap: premultiplied 32-bit RGBA or 8-bit grey pixels on a cairo image
// surface, with a size in points (pixels / scale), a colour-space name, PNG
// and JPEG encoding and decoding. It also stands in for a Core Graphics image.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

struct _cairo_surface;

namespace platform {

enum class BitmapFormat { RGBA, Gray };
enum class BitmapFileType { TIFF = 0, BMP = 1, GIF = 2, JPEG = 3, PNG = 4, JPEG2000 = 5 };

// Property key of the JPEG quality, 0…1 (0.9 when absent).
inline constexpr const char* kImageCompressionFactor = "NSImageCompressionFactor";
inline constexpr const char* kCalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";
inline constexpr const char* kDeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* kSRGBColorSpace = "sRGB";
inline constexpr const char* kCalibratedWhiteColorSpace = "NSCalibratedWhiteColorSpace";

// Why image data was refused.
inline constexpr std::string_view kImageDecodingErrorDomain = "com.tarnwell.graphics.image";
enum ImageDecodingErrorCode : std::int64_t {
  kImageDecodingErrorUnreadable = 1,  // not PNG or JPEG, or damaged
  kImageDecodingErrorTooLarge = 2,    // a side or the pixel count beyond the bounds
  kImageDecodingErrorNoMemory = 3,    // the pixels could not be allocated
};

class BitmapImageRep : public Object {
 public:
  // The largest side a bitmap may have, also for decoded files.
  static constexpr int kMaximumSide = 16384;

  // A transparent (RGBA) or black (grey) bitmap; null for sides outside 1…kMaximumSide.
  static std::shared_ptr<BitmapImageRep> make(int pixelsWide, int pixelsHigh,
                                              BitmapFormat format = BitmapFormat::RGBA);
  // The pixel count a decoded file may have unless set otherwise (64 Mpx,
  // 256 MB of pixels): checked against the file's header before decoding.
  static constexpr std::uint64_t kDefaultMaximumDecodedPixels = std::uint64_t{1} << 26;
  static std::uint64_t maximumDecodedPixels();
  // A process-wide setting; 0 restores the default.
  static void setMaximumDecodedPixels(std::uint64_t pixels);

  // PNG or JPEG data; null for anything else, damaged data or a picture
  // beyond the bounds, with the reason in `error` when given.
  static std::shared_ptr<BitmapImageRep> imageRepWithData(const Data& data, Error* error = nullptr);
  ~BitmapImageRep() override;

  int pixelsWide() const { return width_; }
  int pixelsHigh() const { return height_; }
  BitmapFormat format() const { return format_; }
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  const std::string& colorSpaceName() const { return colorSpaceName_; }
  // A copy with another colour-space tag, sharing nothing.
  std::shared_ptr<BitmapImageRep> retaggedWithColorSpace(std::string name) const;

  // Unpremultiplied components 0…1 of the pixel (x, y), y counted from the top row.
  std::array<double, 4> colorAt(int x, int y) const;
  void setColorAt(int x, int y, const std::array<double, 4>& rgba);
  // The alpha (RGBA) or grey level (grey) byte of a pixel.
  std::uint8_t byteAt(int x, int y, int channel) const;

  std::optional<Data> representationUsingType(BitmapFileType type,
                                              const Value& properties = Value()) const;
  bool writePNG(const std::string& path) const;

  // The pixel rows as they lie in memory: 32-bit premultiplied ARGB words in
  // the machine's byte order (RGBA) or one byte each (grey), top row first,
  // bytesPerRow apart. Valid while the bitmap lives and is not drawn into.
  const std::uint8_t* pixelBytes() const;
  int bytesPerRow() const;

  std::shared_ptr<Object> copy() const override;
  _cairo_surface* cairoSurface() const { return surface_; }
  // Marks the pixels as changed after drawing into the surface directly.
  void markDirty() const;

  BitmapImageRep(_cairo_surface* surface, BitmapFormat format);

  // Test-only: every pixel allocation fails while set, as it does when
  // memory runs out (reset before every test).
  static void setSurfaceAllocationFailsForTesting(bool fails);

 private:
  _cairo_surface* surface_;
  BitmapFormat format_;
  int width_ = 0, height_ = 0;
  Size size_;
  std::string colorSpaceName_ = kDeviceRGBColorSpace;
};

}  // namespace platform
