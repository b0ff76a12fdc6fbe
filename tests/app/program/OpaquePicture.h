// A picture's pixels as a person sees them, to find a rendered text in a
// picture of the screen: opaque 0xRRGGBB words, rows from the top. Text is
// found by its pixels rendered alike, not read back as letters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class BitmapImageRep;
}  // namespace platform

namespace tarnwell::testing {

struct OpaquePicture {
  static constexpr std::uint32_t kWhite = 0xffffff;

  // The bitmap's pixels, each over black where it is not opaque; empty for
  // a grey bitmap.
  static OpaquePicture of(const platform::BitmapImageRep& bitmap);

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // The smallest part that holds every pixel other than `background`;
  // empty when there is none.
  OpaquePicture trimmed(std::uint32_t background) const;
  // The top left corner of a place where `part` lies in this picture, each
  // channel of each pixel within `tolerance` (of 255); none when nowhere.
  std::optional<std::pair<int, int>> find(const OpaquePicture& part, int tolerance) const;
  // Writes it as PNG, for a person to look at.
  bool writePNG(const std::filesystem::path& file) const;

  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Where a person can look at the picture, kept as `name`.png: the test
// output folder when the run has one (TARNWELL_TEST_OUTPUT), else words
// that say how to get it.
std::string keptForALook(const OpaquePicture& picture, const std::string& name);

}  // namespace tarnwell::testing
