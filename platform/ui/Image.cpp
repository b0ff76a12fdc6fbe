/*
 * Finds PNG resources of the main bundle by name and hands out a shared Image that holds the name,
 * the size and the file's path. A lookup takes the cache lock, tries the map, and on a miss asks
 * the bundle for a path and reads the size from the start of the file, without decoding it. The
 * lock covers the whole lookup, so two threads asking for the same new name get the same object.
 */
#include "platform/ui/Image.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "platform/storage/Bundle.h"

namespace platform {

namespace {

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::shared_ptr<Image>, std::less<>>& cache() {
  static std::map<std::string, std::shared_ptr<Image>, std::less<>> images;
  return images;
}

// Width and height from a PNG's header chunk; zero when the file is not a PNG.
Size pngSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 24> header{};
  // A file that cannot be opened or holds fewer than 24 bytes fails here and gives a zero size.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return Size{};
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1a, '\n'};
  for (std::size_t i = 0; i < kSignature.size(); ++i) {
    if (header[i] != kSignature[i]) return Size{};
  }
  auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  // Width is at byte 16 and height at byte 20; the bytes 00 00 01 00 give 256.
  return Size{static_cast<double>(bigEndian(16)), static_cast<double>(bigEndian(20))};
}

}  // namespace

Image::Image(std::string name, Size size, std::optional<std::filesystem::path> path)
    : name_(std::move(name)), size_(size), path_(std::move(path)) {}

std::shared_ptr<Image> Image::imageNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(cacheMutex());
  auto& images = cache();
  if (auto found = images.find(name); found != images.end()) return found->second;
  std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
  if (!bundle) return nullptr;
  std::optional<std::filesystem::path> path = bundle->pathForResource(name, "png");
  // A miss is not cached, so the next call asks the bundle again.
  if (!path) return nullptr;
  auto image = std::make_shared<Image>(std::string(name), pngSize(*path), path);
  images.emplace(std::string(name), image);
  return image;
}

void Image::reset() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  // Images held elsewhere live on, but a later lookup makes a new object for the name.
  cache().clear();
}

}  // namespace platform
