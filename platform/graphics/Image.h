// Images: a size in points and bitmap representations at one or more scales
// (the best one for the drawing's scale is used), template images, cap
// insets for stretchable artwork, drawing with an operation and a fraction,
// drawing into an image through lockFocus, and the named-image cache.
//
// Images read from a file keep the file's pixel size and decode on first
// use. The cache of named images finds resources through a resolver that
// the UI layer installs (it knows the bundles); images can also be
// registered by name.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class BitmapImageRep;
class GraphicsContext;

// Compositing operations, numbered as the platform numbers them.
enum class CompositingOperation {
  Clear = 0,
  Copy = 1,
  SourceOver = 2,
  SourceIn = 3,
  SourceOut = 4,
  SourceAtop = 5,
  DestinationOver = 6,
  DestinationIn = 7,
  DestinationOut = 8,
  DestinationAtop = 9,
  Xor = 10,
  PlusDarker = 11,
  PlusLighter = 13,
};

// How the middle between the cap insets fills a larger rect.
enum class ImageResizingMode { Tile = 0, Stretch = 1 };

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

class Image : public Object {
 public:
  using Resolver = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

  explicit Image(Size size = {});
  // A named image read from a file when first drawn.
  Image(std::string name, Size size, std::optional<std::filesystem::path> path);

  // The cached image of that name: one registered with setName(), else the
  // file the resolver finds (cached from then on). Null when none.
  static std::shared_ptr<Image> imageNamed(std::string_view name);
  static void setNamedImageResolver(Resolver resolver);
  // PNG or JPEG data or file; null when it does not decode.
  static std::shared_ptr<Image> imageWithData(const Data& data);
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path);
  // An image of one bitmap whose point size is its pixel size divided by `scale`.
  static std::shared_ptr<Image> imageWithBitmap(std::shared_ptr<BitmapImageRep> rep);

  const std::string& name() const { return name_; }
  // Registers the image in the named cache (an empty name removes it).
  void setName(std::string name);
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

  std::vector<std::shared_ptr<BitmapImageRep>> representations() const;
  void addRepresentation(std::shared_ptr<BitmapImageRep> rep);
  void removeRepresentation(const std::shared_ptr<BitmapImageRep>& rep);
  // The representation with the fewest pixels that still has `scale` pixels
  // per point, else the largest.
  std::shared_ptr<BitmapImageRep> bestRepresentationForScale(double scale) const;

  bool isTemplate() const { return template_; }
  void setTemplate(bool isTemplate) { template_ = isTemplate; }
  EdgeInsets capInsets() const { return capInsets_; }
  void setCapInsets(EdgeInsets insets) { capInsets_ = insets; }
  // Recorded for the image's users; drawing stretches the middle (the same
  // picture as tiling for the one-colour middles the kit makes).
  ImageResizingMode resizingMode() const { return resizingMode_; }
  void setResizingMode(ImageResizingMode mode) { resizingMode_ = mode; }

  // Draws `fromRect` of the image (all of it when empty) into `rect` of the
  // current context. Without `respectFlipped` a flipped context shows the
  // image upside down, as the platform does. Cap insets stretch only the
  // middle.
  void drawInRect(const Rect& rect, const Rect& fromRect = {},
                  CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1,
                  bool respectFlipped = false) const;
  void drawAtPoint(Point point, const Rect& fromRect = {},
                   CompositingOperation op = CompositingOperation::SourceOver,
                   double fraction = 1) const;

  // Drawing into the image: makes a context on a bitmap of the image's size
  // (its first representation, or a new one at scale 1) current until
  // unlockFocus. Nested calls are not supported.
  bool lockFocus();
  void unlockFocus();

  std::shared_ptr<Object> copy() const override;

  // Test-only.

  // Forgets the cached images (between tests).
  static void resetForTesting();

 private:
  void loadFileLocked() const;

  std::string name_;
  Size size_;
  std::optional<std::filesystem::path> path_;
  mutable bool loaded_ = true;
  mutable std::vector<std::shared_ptr<BitmapImageRep>> reps_;
  bool template_ = false;
  EdgeInsets capInsets_;
  ImageResizingMode resizingMode_ = ImageResizingMode::Stretch;
  std::shared_ptr<GraphicsContext> focusContext_;
  std::shared_ptr<GraphicsContext> previousContext_;
};

}  // namespace platform
