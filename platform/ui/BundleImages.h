// Named images from bundle resources: the resolver behind
// Image::imageNamed, finding <name>.png among the main bundle's resources.
// The UI library installs it when it loads; tests install it again after a reset.
#pragma once

namespace platform {

void installBundleImageResolver();

}  // namespace platform
