/*
 * Both views paint a flat color over the rect they are asked to draw, through one shared helper.
 */
#include "QNKit/lists/QNCollectionTableViewLayoutDecorationViews.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

void fill(const platform::Rect& rect, const platform::Color& color) {
  auto context = platform::GraphicsContext::currentContext();
  // Without a current graphics context there is nothing to draw into, so the call returns quietly.
  if (!context) return;
  context->setFillColor(color);
  context->fillRect(rect);
}

}  // namespace

void QNCollectionTableViewLayoutGridCell::drawRect(const platform::Rect& dirtyRect) {
  fill(dirtyRect, *platform::Color::white(0.9, 1.0));
}

void QNCollectionTableViewLayoutInterItemGapIndicator::drawRect(const platform::Rect& dirtyRect) {
  fill(dirtyRect, *platform::Color::systemBlueColor());
}
