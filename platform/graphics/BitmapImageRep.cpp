/*
 * Holds pixels in a cairo image surface and converts them from and to PNG and JPEG data. Decoding
 * picks the format by the leading bytes, checks the declared size before the pixels are allocated,
 * and answers failure with null and an Error filled by refuse(). Errors inside libjpeg jump back
 * to the setjmp point of the running decode or encode, where everything is released. Code that
 * touches pixel memory directly flushes the surface first and marks it dirty after writing, so
 * that cairo's own drawing and the bytes agree.
 */
#include "platform/graphics/BitmapImageRep.h"

#include <cairo.h>
#include <jpeglib.h>
// After jpeglib.h: the message codes need its types.
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/core/ResetRegistry.h"

namespace platform {

namespace {

std::atomic<std::uint64_t> gMaximumDecodedPixels{BitmapImageRep::kDefaultMaximumDecodedPixels};
std::atomic<bool> gSurfaceAllocationFails{false};

// Both settings are process-wide, so a reset restores them; otherwise a lowered limit or a forced
// failure would carry over to later decoding.
const ResetRegistration kDecodingSettingsReset(ResetStage::SharedInstances, [] {
  gMaximumDecodedPixels = BitmapImageRep::kDefaultMaximumDecodedPixels;
  gSurfaceAllocationFails = false;
});

// A pixel surface, or null when it could not be allocated (cairo answers an
// error surface then, whose pixels must never be written).
cairo_surface_t* createSurface(cairo_format_t format, int w, int h) {
  if (gSurfaceAllocationFails) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(format, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// Returning nullptr_t lets a decoder refuse and return null in one statement. Callers that pass no
// Error get just the null.
std::nullptr_t refuse(Error* error, ImageDecodingErrorCode code, std::string reason) {
  if (error) {
    *error = Error(std::string(kImageDecodingErrorDomain), code,
                   Value::dictionary(
                       {{Value(std::string(kLocalizedDescriptionKey)), Value(std::move(reason))}}));
  }
  return nullptr;
}

// Sides within 1…kMaximumSide and no more pixels than the setting allows;
// checked on the header, before the decoder allocates anything.
bool refuseSize(std::uint64_t w, std::uint64_t h, const char* kind, Error* error) {
  auto sideAllowed = [](std::uint64_t side) {
    return side >= 1 && side <= static_cast<std::uint64_t>(BitmapImageRep::kMaximumSide);
  };
  const std::uint64_t limit = BitmapImageRep::maximumDecodedPixels();
  // True means refused, with the error already filled. The decoders pass 32-bit sides, so the
  // 64-bit product cannot overflow.
  if (sideAllowed(w) && sideAllowed(h) && w * h <= limit) return false;
  refuse(error, kImageDecodingErrorTooLarge,
         std::string("The ") + kind + " image is " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels; at most " + std::to_string(BitmapImageRep::kMaximumSide) + " per side and " +
             std::to_string(limit) + " in all are read.");
  return true;
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The 24 bytes cover the signature, the first chunk's length and type, and the width and height,
// so decodePng can read both sides without further checks.
bool isPng(const Data& data) {
  return data.size() >= 24 && std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin());
}
bool isJpeg(const Data& data) {
  return data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

// The caller must make sure four bytes exist at `at`. The bytes 00 00 02 80 give 640.
std::uint32_t bigEndian32(const Data& data, std::size_t at) {
  return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
         (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
}

struct ReadCursor {
  const Data* data;
  std::size_t offset;
};

cairo_status_t readFromData(void* closure, unsigned char* out, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // A short read is an error, never a partial copy, so truncated data fails. The offset never
  // passes the size, which keeps the unsigned subtraction from wrapping.
  if (cursor->data->size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, cursor->data->data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToData(void* closure, const unsigned char* bytes, unsigned int length) {
  static_cast<Data*>(closure)->insert(static_cast<Data*>(closure)->end(), bytes, bytes + length);
  return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<BitmapImageRep> decodePng(const Data& data, Error* error) {
  // A PNG's header chunk comes first, with the width at byte 16 and the height at byte 20.
  if (refuseSize(bigEndian32(data, 16), bigEndian32(data, 20), "PNG", error)) return nullptr;
  ReadCursor cursor{&data, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromData, &cursor);
  // On failure cairo returns an error surface, not null; its status is read before it is destroyed
  // so that lack of memory and damaged data can be told apart.
  const cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_NO_MEMORY
               ? refuse(error, kImageDecodingErrorNoMemory, "No memory for the PNG image's pixels.")
               : refuse(error, kImageDecodingErrorUnreadable, "The PNG image is damaged.");
  }
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    // Opaque and grey PNGs come back in other formats; keep one layout.
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = createSurface(CAIRO_FORMAT_ARGB32, w, h);
    if (!argb) {
      cairo_surface_destroy(surface);
      return refuse(error, kImageDecodingErrorNoMemory, "No memory for the PNG image's pixels.");
    }
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    surface = argb;
  }
  // The new object takes over the surface and destroys it in its destructor, so it is not released
  // here.
  return std::make_shared<BitmapImageRep>(surface, BitmapFormat::RGBA);
}

// The decoder's own work is bounded besides the picture's area: memory for
// whole-image buffers (a progressive or multi-scan file), scans, and data:
// a file that ends early would otherwise be decoded to its full declared
// size from nothing.
constexpr long kJpegDecoderMemoryLimit = 64L << 20;
constexpr int kJpegMaximumScans = 256;

// libjpeg knows only `base`, and errorsOf() casts that pointer back to the whole struct, so `base`
// must stay the first member. `tooLarge` carries the reason across the jump.
struct JpegErrorManager {
  jpeg_error_mgr base;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool tooLarge = false;
};

JpegErrorManager& errorsOf(j_common_ptr info) {
  return *reinterpret_cast<JpegErrorManager*>(info->err);
}

// libjpeg requires that its error exit does not return, so control jumps to the caller's setjmp.
// Running out of backing store means the memory limit was hit and is reported as too large, not as
// damage.
void jpegErrorExit(j_common_ptr info) {
  JpegErrorManager& errors = errorsOf(info);
  errors.tooLarge = errors.base.msg_code == JERR_NO_BACKING_STORE;
  std::longjmp(errors.jump, 1);
}
void jpegSilence(j_common_ptr, int) {}
// Warnings pass, except the one for data that ended before the picture did.
void jpegMessage(j_common_ptr info, int level) {
  // Warnings have a negative level and trace messages do not. Without this jump, libjpeg would
  // supply an end marker itself and fill in the missing picture.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) std::longjmp(errorsOf(info).jump, 1);
}
// Called by libjpeg as it works. A small picture can still carry a huge number of scans, which the
// size check does not see.
void jpegProgress(j_common_ptr info) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > kJpegMaximumScans) std::longjmp(errorsOf(info).jump, 1);
}

// Decodes row by row into an opaque surface. Apart from the early returns for size and allocation,
// each failure leaves through the setjmp block.
std::shared_ptr<BitmapImageRep> decodeJpeg(const Data& data, Error* error) {
  jpeg_decompress_struct info{};
  JpegErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.emit_message = jpegMessage;
  errors.progress.progress_monitor = jpegProgress;
  // Declared before the jump point so that an error leaves them intact.
  cairo_surface_t* volatile surface = nullptr;
  std::vector<JSAMPLE> row;
  // The first pass gets zero and goes on; a later longjmp from a callback or the row loop lands
  // here with a non-zero value. `info` starts zeroed, so destroying it works even when its
  // creation failed.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    if (errors.tooLarge) {
      return refuse(error, kImageDecodingErrorTooLarge,
                    "The JPEG image needs more memory to decode than is allowed.");
    }
    return refuse(error, kImageDecodingErrorUnreadable, "The JPEG image is damaged.");
  }
  jpeg_create_decompress(&info);
  // The limit and the progress monitor have to follow jpeg_create_decompress, which sets up `mem`
  // and clears the other fields except the error manager.
  info.mem->max_memory_to_use = kJpegDecoderMemoryLimit;
  info.progress = &errors.progress;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Must precede jpeg_start_decompress, which allocates working buffers from the declared size.
  if (refuseSize(info.image_width, info.image_height, "JPEG", error)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Asking for RGB gives grey and colour files the same three bytes per pixel, which the row
  // buffer and the packing loop rely on.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  surface = createSurface(CAIRO_FORMAT_ARGB32, w, h);
  if (!surface) {
    jpeg_destroy_decompress(&info);
    return refuse(error, kImageDecodingErrorNoMemory, "No memory for the JPEG image's pixels.");
  }
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  row.resize(static_cast<std::size_t>(w) * 3);
  // A single scan is decoded as it is read out. Its data ended by a marker
  // other than a restart, well before the picture's last rows (which the
  // decoder reads a row or two of blocks ahead for), leaves the rest to be
  // made from nothing: damaged, as a file that ends early is.
  const bool singleScan = !jpeg_has_multiple_scans(&info);
  // With vertical sampling of 2 this is 2 * 8 * 2 = 32 rows. A marker met with 500 rows still to
  // come is damage; with 20 left it may simply be the regular end of the data.
  const JDIMENSION readAhead = 2 * DCTSIZE * static_cast<JDIMENSION>(info.max_v_samp_factor);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    // Taken before the read, which advances output_scanline.
    int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    const bool restart = info.unread_marker >= JPEG_RST0 && info.unread_marker <= JPEG_RST0 + 7;
    if (singleScan && info.unread_marker != 0 && !restart &&
        info.output_height - info.output_scanline > readAhead) {
      std::longjmp(errors.jump, 1);
    }
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
    for (int x = 0; x < w; ++x) {
      // Full alpha makes the premultiplied values equal to the plain colours, so no scaling is
      // needed.
      out[x] = 0xff000000u | (std::uint32_t{row[x * 3]} << 16) |
               (std::uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_t* decoded = surface;
  // The pixels were written behind cairo's back, so it has to drop anything it cached about them.
  cairo_surface_mark_dirty(decoded);
  return std::make_shared<BitmapImageRep>(decoded, BitmapFormat::RGBA);
}

// Quality runs from 0 to 1. Any libjpeg error ends in nullopt through the setjmp block.
std::optional<Data> encodeJpeg(const BitmapImageRep& rep, double quality) {
  jpeg_compress_struct info{};
  JpegErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.emit_message = jpegSilence;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<JSAMPLE> row;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(rep.pixelsWide());
  info.image_height = static_cast<JDIMENSION>(rep.pixelsHigh());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from the input colour space, so that has to be set first.
  jpeg_set_defaults(&info);
  // Values outside 0…1 are clamped and the percentage is cut to a whole number; 0.9 becomes 90.
  jpeg_set_quality(&info, static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  row.resize(static_cast<std::size_t>(rep.pixelsWide()) * 3);
  while (info.next_scanline < info.image_height) {
    int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < rep.pixelsWide(); ++x) {
      // JPEG has no alpha: transparent pixels come out over white.
      auto c = rep.colorAt(x, y);
      for (int k = 0; k < 3; ++k) {
        // Half-transparent pure red becomes 1, 0.5, 0.5 and is stored as 255, 128, 128.
        double v = c[k] * c[3] + (1 - c[3]);
        row[x * 3 + k] = static_cast<JSAMPLE>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg allocates this buffer with malloc and leaves it to the caller. Its address and size
  // are final only after jpeg_finish_compress, so the copy waits until then.
  Data out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace

// Takes ownership of the surface, which must be a valid image surface. The size starts out as one
// unit per pixel.
BitmapImageRep::BitmapImageRep(cairo_surface_t* surface, BitmapFormat format)
    : surface_(surface), format_(format) {
  width_ = cairo_image_surface_get_width(surface);
  height_ = cairo_image_surface_get_height(surface);
  size_ = Size{static_cast<double>(width_), static_cast<double>(height_)};
}

BitmapImageRep::~BitmapImageRep() { cairo_surface_destroy(surface_); }

// Null for sides outside 1…kMaximumSide or when allocation fails, so callers have to check. Grey
// images borrow cairo's 8-bit alpha format as plain one-byte storage.
std::shared_ptr<BitmapImageRep> BitmapImageRep::make(int w, int h, BitmapFormat format) {
  if (w < 1 || h < 1 || w > kMaximumSide || h > kMaximumSide) return nullptr;
  cairo_surface_t* surface =
      createSurface(format == BitmapFormat::Gray ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, w, h);
  if (!surface) return nullptr;
  auto rep = std::make_shared<BitmapImageRep>(surface, format);
  if (format == BitmapFormat::Gray) rep->colorSpaceName_ = kCalibratedWhiteColorSpace;
  return rep;
}

std::uint64_t BitmapImageRep::maximumDecodedPixels() { return gMaximumDecodedPixels; }

void BitmapImageRep::setMaximumDecodedPixels(std::uint64_t pixels) {
  // Zero restores the default; it does not mean unlimited.
  gMaximumDecodedPixels = pixels == 0 ? kDefaultMaximumDecodedPixels : pixels;
}

void BitmapImageRep::setSurfaceAllocationFailsForTesting(bool fails) {
  gSurfaceAllocationFails = fails;
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::imageRepWithData(const Data& data, Error* error) {
  if (isPng(data)) return decodePng(data, error);
  if (isJpeg(data)) return decodeJpeg(data, error);
  return refuse(error, kImageDecodingErrorUnreadable,
                "The data is neither a PNG nor a JPEG image.");
}

// Only the name changes; the pixel values are copied without conversion.
std::shared_ptr<BitmapImageRep> BitmapImageRep::retaggedWithColorSpace(std::string name) const {
  auto rep = std::static_pointer_cast<BitmapImageRep>(copy());
  rep->colorSpaceName_ = std::move(name);
  return rep;
}

const std::uint8_t* BitmapImageRep::pixelBytes() const {
  // Finishes pending cairo drawing so the bytes are current. The pointer belongs to the surface
  // and lasts no longer than this object.
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

// Rows may be padded, so step between them by this value, not by width times pixel size.
int BitmapImageRep::bytesPerRow() const { return cairo_image_surface_get_stride(surface_); }

// The SOURCE operator replaces the target including its alpha instead of blending. Size and colour
// space name are not part of the surface and are carried over by hand, as another field would have
// to be.
std::shared_ptr<Object> BitmapImageRep::copy() const {
  auto rep = make(width_, height_, format_);
  if (!rep) return nullptr;
  cairo_surface_flush(surface_);
  cairo_t* cr = cairo_create(rep->surface_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  rep->size_ = size_;
  rep->colorSpaceName_ = colorSpaceName_;
  return rep;
}

void BitmapImageRep::markDirty() const { cairo_surface_mark_dirty(surface_); }

// Outside the image the answer is 0, and grey images ignore the channel. For the pixel 0x80402010,
// channel 2 shifts by 8 and gives 0x20.
std::uint8_t BitmapImageRep::byteAt(int x, int y, int channel) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* row =
      cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  if (format_ == BitmapFormat::Gray) return row[x];
  std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  return static_cast<std::uint8_t>(pixel >> (24 - 8 * channel));  // 0 alpha, 1 red, 2 green, 3 blue
}

std::array<double, 4> BitmapImageRep::colorAt(int x, int y) const {
  if (format_ == BitmapFormat::Gray) {
    double v = byteAt(x, y, 0) / 255.0;
    return {v, v, v, 1};
  }
  double a = byteAt(x, y, 0);
  // Colours are stored multiplied by alpha and are divided back here: red 64 under alpha 128 gives
  // 0.5. Zero alpha would divide by zero and holds no colour, so it answers clear black.
  if (a == 0) return {0, 0, 0, 0};
  return {byteAt(x, y, 1) / a, byteAt(x, y, 2) / a, byteAt(x, y, 3) / a, a / 255.0};
}

void BitmapImageRep::setColorAt(int x, int y, const std::array<double, 4>& c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  unsigned char* row =
      cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  if (format_ == BitmapFormat::Gray) {
    // Grey keeps only the weighted brightness of the colour; the given alpha is ignored.
    row[x] = static_cast<unsigned char>(byte(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]));
  } else {
    std::uint32_t a = byte(c[3]);
    // cairo expects components no larger than alpha. Adding 127 rounds the division without
    // breaking that: full red under alpha 128 gives 32767 / 255 = 128.
    auto pre = [&](double v) { return (byte(v) * a + 127) / 255; };
    reinterpret_cast<std::uint32_t*>(row)[x] =
        (a << 24) | (pre(c[0]) << 16) | (pre(c[1]) << 8) | pre(c[2]);
  }
  cairo_surface_mark_dirty(surface_);
}

std::optional<Data> BitmapImageRep::representationUsingType(BitmapFileType type,
                                                            const Value& properties) const {
  cairo_surface_flush(surface_);
  if (type == BitmapFileType::PNG) {
    Data out;
    if (cairo_surface_write_to_png_stream(surface_, appendToData, &out) != CAIRO_STATUS_SUCCESS) {
      return std::nullopt;
    }
    return out;
  }
  if (type == BitmapFileType::JPEG) {
    double quality = 0.9;
    // Without a dictionary or a numeric factor the quality stays at 0.9. The PNG branch ignores
    // the properties.
    Value factor = properties.isDictionary() ? properties[kImageCompressionFactor] : Value();
    if (factor.isNumber()) quality = factor.doubleValue();
    return encodeJpeg(*this, quality);
  }
  // TIFF, BMP, GIF and JPEG 2000 have no encoder here.
  return std::nullopt;
}

bool BitmapImageRep::writePNG(const std::string& path) const {
  // Encoding comes before opening, so a failed encode leaves an existing file as it was.
  auto data = representationUsingType(BitmapFileType::PNG);
  if (!data) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data->data()),
            static_cast<std::streamsize>(data->size()));
  // A file that could not be opened leaves the stream in a failed state, so the write does nothing
  // and this returns false.
  return static_cast<bool>(out);
}

}  // namespace platform
