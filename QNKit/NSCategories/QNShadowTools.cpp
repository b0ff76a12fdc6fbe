/*
 * Hands out one shared default-constructed shadow and builds a fresh one for each colour request.
 */
#include "QNKit/NSCategories/QNShadowTools.h"

namespace QNShadowTools {

const std::shared_ptr<const platform::Shadow>& noShadow() {
  // Nothing destroys the heap-held pointer at exit, so the returned reference stays valid.
  static const auto* shadow =
      new std::shared_ptr<const platform::Shadow>(std::make_shared<platform::Shadow>());
  return *shadow;
}

std::shared_ptr<platform::Shadow> shadowWithColor(std::shared_ptr<const platform::Color> color,
                                                  double blurRadius, platform::Size offset) {
  return std::make_shared<platform::Shadow>(std::move(color), blurRadius, offset);
}

}  // namespace QNShadowTools
