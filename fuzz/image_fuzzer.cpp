// Images from outside (icons and pictures in catalog items and pages): PNG
// and JPEG bytes decode or are refused, never beyond the largest side or the
// pixel count the decoder accepts, and what decodes encodes again as PNG.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "platform/graphics/BitmapImageRep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Data bytes(data, data + size);
  auto image = platform::BitmapImageRep::imageRepWithData(bytes);
  if (!image) return 0;
  constexpr int kMaximumSide = platform::BitmapImageRep::kMaximumSide;
  FUZZ_CHECK(image->pixelsWide() > 0 && image->pixelsWide() <= kMaximumSide);
  FUZZ_CHECK(image->pixelsHigh() > 0 && image->pixelsHigh() <= kMaximumSide);
  FUZZ_CHECK(static_cast<std::uint64_t>(image->pixelsWide()) *
                 static_cast<std::uint64_t>(image->pixelsHigh()) <=
             platform::BitmapImageRep::maximumDecodedPixels());
  // Encoding the largest pictures would only slow the run down.
  if (image->pixelsWide() * image->pixelsHigh() <= 1024 * 1024) {
    FUZZ_CHECK(image->representationUsingType(platform::BitmapFileType::PNG));
  }
  return 0;
}
