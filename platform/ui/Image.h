// Images by name from the application's resources. For now an image is its
// name and size; drawing joins later.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class Image : public Object {
 public:
  Image(std::string name, Size size, std::optional<std::filesystem::path> path);

  // The image <name>.png among the main bundle's resources, or null when the
  // application has no such resource. Found images are cached by name.
  static std::shared_ptr<Image> imageNamed(std::string_view name);
  // Forgets the cached images (between tests).
  static void reset();

  const std::string& name() const { return name_; }
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::string name_;
  Size size_;
  std::optional<std::filesystem::path> path_;
};

}  // namespace platform
