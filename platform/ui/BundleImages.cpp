/*
 * Lets images be looked up by name as PNG resources of the main bundle, which is fetched at each
 * lookup, not at installation.
 */
#include "platform/ui/BundleImages.h"

#include "platform/graphics/Image.h"
#include "platform/storage/Bundle.h"

namespace platform {

void installBundleImageResolver() {
  Image::setNamedImageResolver([](std::string_view name) -> std::optional<std::filesystem::path> {
    std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    return bundle->pathForResource(name, "png");
  });
}

namespace {
// The comma expression installs the resolver during static initialisation.
[[maybe_unused]] const bool kBundleImagesInstalled = (installBundleImageResolver(), true);
}  // namespace

}  // namespace platform
