/*
 * Hands the shadow to the current graphics context, or does nothing without one.
 */
#include "platform/graphics/Shadow.h"

#include "platform/graphics/GraphicsContext.h"

namespace platform {

void Shadow::set() const {
  if (auto context = GraphicsContext::currentContext()) context->setShadow(*this);
}

}  // namespace platform
