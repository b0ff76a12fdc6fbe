/*
 * Turns a gradient into a clip: it paints a grey bitmap for the outer rect, white where drawing
 * stays visible and gradient-toned inside the mask rect, then clips the context that was current
 * on entry with it.
 */
#include "QNKit/NSCategories/QNGraphicsContextTools.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace QNGraphicsContextTools {

void applyTransparentMaskInRect(const platform::Rect& maskRect, const platform::Rect& outerRect,
                                const platform::Gradient& gradient, double angle) {
  // Written as negations so that NaN sizes are turned away too.
  if (!(outerRect.size.width > 0) || !(outerRect.size.height > 0)) return;
  // Fetched before the Scope makes mask current, since the clip belongs to the caller's context.
  auto current = platform::GraphicsContext::currentContext();
  if (!current) return;
  auto mask = platform::GraphicsContext::bitmapContext(
      {static_cast<double>(static_cast<int>(outerRect.size.width)),
       static_cast<double>(static_cast<int>(outerRect.size.height))},
      1, false, platform::BitmapFormat::Gray);
  if (!mask) return;
  {
    platform::GraphicsContext::Scope scope(mask);
    mask->setFillColor(*platform::Color::whiteColor());
    mask->fillRect(platform::Rect{{0, 0}, mask->size()});
    // The bitmap starts at 0,0: an outer x of 100 and a mask x of 130 give 30.
    platform::Rect moved = platform::offsetRect(maskRect, -outerRect.origin.x, -outerRect.origin.y);
    mask->setFillColor(*platform::Color::blackColor());
    // Black lies under the gradient so that its translucent parts darken the mask instead of
    // letting the white through.
    mask->fillRect(moved);
    gradient.drawInRect(moved, angle);
  }
  mask->flush();
  current->clipToMask(outerRect, *mask->bitmap());
}

}  // namespace QNGraphicsContextTools
