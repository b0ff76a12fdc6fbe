/*
 * Answers catalog URLs with a freshly drawn PNG of an application's icon. startLoading takes the
 * bundle identifier from the query, finds the application's path, loads the icon file its bundle
 * names and draws it onto a square canvas; a missing icon is replaced by a drawn generic one. A
 * failure on the way leaves the content empty, and the task still gets its response and then its
 * finish. registerProtocol has to run before URL loading can reach this handler.
 */
#include "QNKit/Catalog/QNCatalogURLProtocol.h"

#include <filesystem>
#include <mutex>

#include "QNKit/NSCategories/QNURLTools.h"
#include "platform/core/AsciiCase.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr double kCatalogIconSide = 128;

// The icon file a bundle names (CFBundleIconFile), with or without ".png".
std::shared_ptr<platform::Image> applicationBundleIcon(const fs::path& bundlePath) {
  const auto bundle = platform::Bundle::bundleWithPath(bundlePath);
  if (!bundle) return nullptr;
  const std::optional<std::string> name =
      bundle->objectForInfoDictionaryKey("CFBundleIconFile").stringIfString();
  // The name comes from the bundle's property list. A slash could lead to another directory, so
  // only a plain file name is accepted.
  if (!name || name->empty() || name->find('/') != std::string::npos) return nullptr;
  for (const fs::path& file :
       {bundle->resourcePath() / *name, bundle->resourcePath() / (*name + ".png")}) {
    std::error_code error;
    // The error_code form reports a missing file as false instead of throwing, and the loop goes
    // on to the next spelling.
    if (!fs::is_regular_file(file, error)) continue;
    if (auto image = platform::Image::imageWithContentsOfFile(file)) return image;
  }
  return nullptr;
}

// The generic application icon: a rounded tile with a window outline.
void drawGenericApplicationIcon(const platform::Rect& rect) {
  const platform::Rect tile{{rect.origin.x + 8, rect.origin.y + 8},
                            {rect.size.width - 16, rect.size.height - 16}};
  platform::Color::rgb(0.55, 0.6, 0.68)->setFill();
  platform::BezierPath::roundedRect(tile, 22, 22)->fill();
  platform::Color::white(1, 0.9)->setFill();
  // On the 128 point canvas the tile is 112 square at (8, 8), and this pane is 68 by 60 at (30,
  // 34). The bar drawn last sits at y = 34 + 60 - 14 = 80.
  const platform::Rect pane{{tile.origin.x + 22, tile.origin.y + 26},
                            {tile.size.width - 44, tile.size.height - 52}};
  platform::BezierPath::roundedRect(pane, 6, 6)->fill();
  platform::Color::rgb(0.55, 0.6, 0.68)->setFill();
  platform::BezierPath::fillRect(
      {{pane.origin.x, pane.origin.y + pane.size.height - 14}, {pane.size.width, 3}});
}

std::optional<platform::Data> renderIconPNG(const std::shared_ptr<platform::Image>& source) {
  auto canvas =
      std::make_shared<platform::Image>(platform::Size{kCatalogIconSide, kCatalogIconSide});
  if (!canvas->lockFocus()) return std::nullopt;
  const platform::Rect whole{{0, 0}, {kCatalogIconSide, kCatalogIconSide}};
  if (source) {
    source->drawInRect(whole);
  } else {
    drawGenericApplicationIcon(whole);
  }
  canvas->unlockFocus();
  const auto rep = canvas->bestRepresentationForScale(1);
  if (!rep) return std::nullopt;
  return rep->representationUsingType(platform::BitmapFileType::PNG);
}

}  // namespace

void QNCatalogURLProtocol::registerProtocol() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::URLSchemeRegistry::registerHandler(std::make_shared<QNCatalogURLProtocol>());
  });
}

bool QNCatalogURLProtocol::canHandleURL(const platform::URL& url) const {
  return url.scheme() && platform::asciiEqualIgnoringCase(*url.scheme(), urlSchemeName());
}

std::optional<platform::Data> QNCatalogURLProtocol::applicationIconPNG(
    const std::string& bundleIdentifier) {
  std::shared_ptr<platform::Image> icon;
  if (const auto path =
          platform::Workspace::pathForApplicationWithBundleIdentifier(bundleIdentifier)) {
    icon = applicationBundleIcon(*path);
  }
  // A null icon is passed on as it is: renderIconPNG then draws the generic tile, so an unknown
  // identifier still gives a picture.
  return renderIconPNG(icon);
}

void QNCatalogURLProtocol::startLoading(const platform::URL& url, platform::URLSchemeTask& task) {
  std::string mimeType;
  platform::Data content;
  if (url.path() == "/icon/app") {
    const platform::Value parameters = QNURLTools::queryParametersDictionary(url);
    if (const auto identifier = parameters["bundleID"].stringIfString()) {
      if (auto png = applicationIconPNG(*identifier)) {
        content = std::move(*png);
        mimeType = "image/png";
      }
    }
  }
  platform::URLResponse response{url, mimeType, static_cast<std::int64_t>(content.size()), ""};
  task.didReceiveResponse(response, platform::URLCacheStoragePolicy::kNotAllowed);
  // Empty content sends no data call; the response has already announced a length of 0.
  if (!content.empty()) task.didLoadData(content);
  task.didFinishLoading();
}
