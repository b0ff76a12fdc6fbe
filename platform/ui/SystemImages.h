// The platform's own named images that applications ask for by name and do
// not ship, drawn here once per process: "NSAdvanced" (a grey gear, the
// picture of advanced settings) and "NSUser" (a person on a light disc, the
// picture of the user's account). Main thread only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/graphics/Image.h"

namespace platform {

// The image, or null for a name the platform does not have.
std::shared_ptr<Image> systemImageNamed(std::string_view name);

}  // namespace platform
