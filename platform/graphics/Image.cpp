/*
 * Keeps a process-wide, mutex-guarded table of named images, and loads, picks, draws and copies
 * bitmap representations. A file found by name is first read only for its PNG header; its pixels
 * are decoded once something asks for a representation, which goes through loadFileLocked. Drawing
 * then picks one bitmap for the context's scale and gives GraphicsContext source rects in pixels.
 * lockFocus and unlockFocus work as a pair that swaps the current context and puts it back.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/core/NoDestructor.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

namespace {

struct NamedImages {
  std::mutex mutex;
  // The transparent comparator lets a string_view be looked up without building a string. Entries
  // hold strong references, so a named image lives at least until it is renamed, replaced or
  // cleared.
  std::map<std::string, std::shared_ptr<Image>, std::less<>> images;
  Image::Resolver resolver;
};

NamedImages& namedImages() {
  static NoDestructor<NamedImages> named;  // never destroyed: used until exit
  return *named;
}

// Width and height from a PNG's header chunk; zero when the file is not a PNG.
Size pngSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 24> header{};
  // A PNG starts with an 8-byte signature, then the chunk's length and type in 4 bytes each, so
  // width sits at byte 16 and height at 20. A file shorter than 24 bytes fails here.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return Size{};
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1a, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return Size{};
  // Most significant byte first, whatever the machine's order: 00 00 01 00 gives 256.
  auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  return Size{static_cast<double>(bigEndian(16)), static_cast<double>(bigEndian(20))};
}

// Gives nullopt only when the file cannot be opened; an empty file gives empty data.
std::optional<Data> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Image::Image(Size size) : size_(size) {}

// loaded_ tests the member path_, not the parameter, which has been moved from by then. This
// relies on path_ being declared before loaded_. Without a path there is nothing to decode, so the
// image counts as loaded.
Image::Image(std::string name, Size size, std::optional<std::filesystem::path> path)
    : name_(std::move(name)), size_(size), path_(std::move(path)), loaded_(!path_) {}

std::shared_ptr<Image> Image::imageNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  NamedImages& named = namedImages();
  std::lock_guard<std::mutex> lock(named.mutex);
  if (auto found = named.images.find(name); found != named.images.end()) return found->second;
  if (!named.resolver) return nullptr;
  // The resolver runs with the mutex held, so it must not call imageNamed, setName or
  // setNamedImageResolver, which would lock it again. A failed lookup is not cached, so the next
  // call asks again.
  std::optional<std::filesystem::path> path = named.resolver(name);
  if (!path) return nullptr;
  auto image = std::make_shared<Image>(std::string(name), pngSize(*path), path);
  named.images.emplace(std::string(name), image);
  return image;
}

void Image::setNamedImageResolver(Resolver resolver) {
  NamedImages& named = namedImages();
  std::lock_guard<std::mutex> lock(named.mutex);
  named.resolver = std::move(resolver);
}

void Image::resetForTesting() {
  NamedImages& named = namedImages();
  std::lock_guard<std::mutex> lock(named.mutex);
  named.images.clear();
}

void Image::setName(std::string name) {
  NamedImages& named = namedImages();
  std::lock_guard<std::mutex> lock(named.mutex);
  if (!name_.empty()) {
    auto found = named.images.find(name_);
    // Another image may have taken the name since; its entry must stay.
    if (found != named.images.end() && found->second.get() == this) named.images.erase(found);
  }
  name_ = std::move(name);
  if (!name_.empty()) {
    // Replaces an image already registered under this name. shared_from_this needs the image to be
    // owned by a shared_ptr, so setName cannot be used on one living on the stack.
    named.images[name_] = std::static_pointer_cast<Image>(shared_from_this());
  }
}

std::shared_ptr<Image> Image::imageWithBitmap(std::shared_ptr<BitmapImageRep> rep) {
  if (!rep) return nullptr;
  auto image = std::make_shared<Image>(rep->size());
  image->reps_.push_back(std::move(rep));
  return image;
}

std::shared_ptr<Image> Image::imageWithData(const Data& data) {
  return imageWithBitmap(BitmapImageRep::imageRepWithData(data));
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path) {
  auto data = readFile(path);
  if (!data) return nullptr;
  auto image = imageWithData(*data);
  // loaded_ is already true here, so setting the path does not cause a second decode.
  if (image) image->path_ = path;
  return image;
}

void Image::loadFileLocked() const {
  if (loaded_) return;
  // Set before reading, so a missing or undecodable file is tried once and not on each draw.
  loaded_ = true;
  if (!path_) return;
  auto data = readFile(*path_);
  if (!data) return;
  if (auto rep = BitmapImageRep::imageRepWithData(*data)) {
    // Files named @2x hold twice the pixels of their point size.
    std::string stem = path_->stem().string();
    double scale = stem.size() > 3 && stem.ends_with("@2x") ? 2 : 1;
    rep->setSize({rep->pixelsWide() / scale, rep->pixelsHigh() / scale});
    reps_.push_back(std::move(rep));
  }
}

std::vector<std::shared_ptr<BitmapImageRep>> Image::representations() const {
  loadFileLocked();
  return reps_;
}

void Image::addRepresentation(std::shared_ptr<BitmapImageRep> rep) {
  // Loading first keeps the file's bitmap ahead of the added one.
  loadFileLocked();
  if (rep) reps_.push_back(std::move(rep));
}

void Image::removeRepresentation(const std::shared_ptr<BitmapImageRep>& rep) {
  std::erase(reps_, rep);
}

std::shared_ptr<BitmapImageRep> Image::bestRepresentationForScale(double scale) const {
  loadFileLocked();
  std::shared_ptr<BitmapImageRep> best, largest;
  for (const auto& rep : reps_) {
    double repScale = rep->size().width > 0 ? rep->pixelsWide() / rep->size().width : 1;
    if (!largest || rep->pixelsWide() > largest->pixelsWide()) largest = rep;
    // The small tolerance keeps rounding in the division from rejecting an exact match. With
    // 16-point bitmaps of 16 and 32 pixels, scale 1 picks 16, scale 1.5 picks 32, and scale 3
    // finds none and falls back to the largest.
    if (repScale + 1e-9 >= scale && (!best || rep->pixelsWide() < best->pixelsWide())) best = rep;
  }
  return best ? best : largest;
}

void Image::drawInRect(const Rect& rect, const Rect& fromRect, CompositingOperation op,
                       double fraction, bool respectFlipped) const {
  auto context = GraphicsContext::currentContext();
  // The size divides below, so an image without area must stop here.
  if (!context || size_.width <= 0 || size_.height <= 0) return;
  auto rep = bestRepresentationForScale(context->scaleFactor());
  if (!rep) return;
  // Pixels per point come from the image's size, not the bitmap's own, so the whole bitmap spans
  // the image even when the two sizes differ. For 20 pixels over 10 points, a source rect at y 0
  // with height 4 starts at pixel row (10 - 4) * 2 = 12 and is 8 rows high.
  double px = rep->pixelsWide() / size_.width, py = rep->pixelsHigh() / size_.height;
  Rect from = isEmptyRect(fromRect) ? Rect{{0, 0}, size_} : fromRect;
  // Source rects are in points from the bottom left; pixels count from the top.
  auto pixels = [&](const Rect& r) {
    return makeRect(r.origin.x * px, (size_.height - maxY(r)) * py, r.size.width * px,
                    r.size.height * py);
  };
  EdgeInsets caps = capInsets_;
  bool stretched = rect.size != from.size;
  // Caps apply only when the whole image is drawn at another size; an explicit source rect is
  // scaled evenly.
  if (caps == EdgeInsets{} || !stretched || !isEmptyRect(fromRect)) {
    context->drawBitmap(*rep, pixels(from), rect, op, fraction, respectFlipped);
    return;
  }
  // Nine parts: the corners keep their size, the edges and the middle stretch.
  const double xs[] = {0, caps.left, size_.width - caps.right, size_.width};
  // Both y tables run from the bottom up, so j = 0 is the bottom row. Across, a 20-point image
  // with side caps of 5 drawn 50 wide at x 0 cuts at 0, 5, 15, 20 and lands on 0, 5, 45, 50: the
  // middle grows from 10 to 40.
  const double ys[] = {0, caps.bottom, size_.height - caps.top, size_.height};
  const double dxs[] = {minX(rect), minX(rect) + caps.left, maxX(rect) - caps.right, maxX(rect)};
  const double dys[] = {minY(rect), minY(rect) + caps.bottom, maxY(rect) - caps.top, maxY(rect)};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      Rect src = makeRect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
      Rect dst = makeRect(dxs[i], dys[j], dxs[i + 1] - dxs[i], dys[j + 1] - dys[j]);
      // A zero inset leaves a strip without area, which has nothing to draw.
      if (isEmptyRect(src) || isEmptyRect(dst)) continue;
      context->drawBitmap(*rep, pixels(src), dst, op, fraction, respectFlipped);
    }
  }
}

void Image::drawAtPoint(Point point, const Rect& fromRect, CompositingOperation op,
                        double fraction) const {
  Rect from = isEmptyRect(fromRect) ? Rect{{0, 0}, size_} : fromRect;
  drawInRect(Rect{point, from.size}, fromRect, op, fraction);
}

bool Image::lockFocus() {
  auto rep = bestRepresentationForScale(1);
  if (!rep) {
    // Rounding up keeps a fractional size covered: 10.5 points get 11 pixels, and setSize then
    // restores 10.5 as the point size.
    rep = BitmapImageRep::make(static_cast<int>(std::ceil(size_.width)),
                               static_cast<int>(std::ceil(size_.height)));
    if (!rep) return false;
    rep->setSize(size_);
    reps_.push_back(rep);
  }
  focusContext_ = GraphicsContext::contextWithBitmap(rep, false);
  // Must be read before the switch below, or unlockFocus would restore the focus context itself.
  previousContext_ = GraphicsContext::currentContext();
  GraphicsContext::setCurrentContext(focusContext_);
  return true;
}

void Image::unlockFocus() {
  if (!focusContext_) return;
  // Flushed while the focus context is still current and held; the move below also leaves
  // previousContext_ empty.
  focusContext_->flush();
  GraphicsContext::setCurrentContext(std::move(previousContext_));
  focusContext_.reset();
}

std::shared_ptr<Object> Image::copy() const {
  // The copy gets no path, so it could not load the file later. It has no name either and is not
  // in the named table.
  loadFileLocked();
  auto image = std::make_shared<Image>(size_);
  for (const auto& rep : reps_) {
    image->reps_.push_back(std::static_pointer_cast<BitmapImageRep>(rep->copy()));
  }
  image->template_ = template_;
  image->capInsets_ = capInsets_;
  return image;
}

}  // namespace platform
