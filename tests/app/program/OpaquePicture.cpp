/*
 * Turns bitmaps into plain colour words and searches one picture for another by comparing pixels.
 * A picture is taken from a bitmap, can be cut down to what differs from a background, and can
 * then be looked up in a larger one within a tolerance. Width, height and pixels have to agree,
 * because at() computes its index from the width and checks no bounds. An empty picture stands for
 * an unsupported bitmap or for nothing found to keep, and is never found in another.
 */
#include "tests/app/program/OpaquePicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/BitmapImageRep.h"

namespace tarnwell::testing {

namespace {

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

// The tolerance applies to each channel separately and includes its limit: with 2, 0x102030 and
// 0x122030 are alike, while 0x132030 is not.
bool alike(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (const int shift : {16, 8, 0}) {
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
  }
  return true;
}

// An unweighted sum from 0 to 765, enough for ranking pixels.
int brightness(std::uint32_t pixel) {
  return channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0);
}

}  // namespace

OpaquePicture OpaquePicture::of(const platform::BitmapImageRep& bitmap) {
  OpaquePicture picture;
  if (bitmap.format() != platform::BitmapFormat::RGBA) return picture;
  picture.width = bitmap.pixelsWide();
  picture.height = bitmap.pixelsHigh();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) *
                         static_cast<std::size_t>(picture.height));
  // Premultiplied words: without their alpha, the colour over black.
  const std::uint8_t* rows = bitmap.pixelBytes();
  for (int y = 0; y < picture.height; ++y) {
    // Rows are stepped by the bitmap's own row length, which may be more than 4 x width.
    const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * bitmap.bytesPerRow();
    for (int x = 0; x < picture.width; ++x) {
      std::uint32_t word;
      std::memcpy(&word, row + 4 * x, sizeof word);
      picture.pixels.push_back(word & 0xffffff);
    }
  }
  return picture;
}

OpaquePicture OpaquePicture::trimmed(std::uint32_t background) const {
  // The bounds start inside out, so the first differing pixel sets all four. If right is still -1
  // afterwards, there was none.
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (at(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  OpaquePicture part;
  if (right < 0) return part;
  part.width = right - left + 1;
  part.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) part.pixels.push_back(at(x, y));
  }
  return part;
}

std::optional<std::pair<int, int>> OpaquePicture::find(const OpaquePicture& part,
                                                       int tolerance) const {
  // An empty part must stop here: it has no darkest pixel, and its width of 0 would be a divisor
  // below.
  if (part.pixels.empty() || part.width > width || part.height > height) return std::nullopt;
  // The part's darkest pixel is looked at first: most places differ there.
  const auto darkest = static_cast<int>(
      std::min_element(part.pixels.begin(), part.pixels.end(),
                       [](auto a, auto b) { return brightness(a) < brightness(b); }) -
      part.pixels.begin());
  // Index 17 in a part 5 wide is x 2, y 3.
  const int anchorX = darkest % part.width, anchorY = darkest / part.width;
  auto liesAt = [&](int left, int top) {
    for (int y = 0; y < part.height; ++y) {
      for (int x = 0; x < part.width; ++x) {
        if (!alike(at(left + x, top + y), part.at(x, y), tolerance)) return false;
      }
    }
    return true;
  };
  // Goes row by row from the top, so the first match is the topmost and then the leftmost. The
  // limits keep the unchecked at() calls inside the picture and still allow a part flush with the
  // right or bottom edge.
  for (int top = 0; top + part.height <= height; ++top) {
    for (int left = 0; left + part.width <= width; ++left) {
      if (alike(at(left + anchorX, top + anchorY), part.pixels[darkest], tolerance) &&
          liesAt(left, top))
        return std::make_pair(left, top);
    }
  }
  return std::nullopt;
}

bool OpaquePicture::writePNG(const std::filesystem::path& file) const {
  const auto bitmap = platform::BitmapImageRep::make(width, height);
  if (!bitmap) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = at(x, y);
      bitmap->setColorAt(
          x, y,
          {channel(pixel, 16) / 255.0, channel(pixel, 8) / 255.0, channel(pixel, 0) / 255.0, 1});
    }
  }
  return bitmap->writePNG(file.string());
}

// Answers text in every case, so it can be put straight into a failure message. The folder is not
// created here.
std::string keptForALook(const OpaquePicture& picture, const std::string& name) {
  const char* folder = std::getenv("TARNWELL_TEST_OUTPUT");
  if (!folder) return "(set TARNWELL_TEST_OUTPUT to keep the picture)";
  const std::filesystem::path file = std::filesystem::path(folder) / (name + ".png");
  return picture.writePNG(file) ? file.string() : "(the picture could not be written)";
}

}  // namespace tarnwell::testing
