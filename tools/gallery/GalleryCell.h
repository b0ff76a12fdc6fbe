// One picture of the gallery sheet: a caption and what draws it into its
// area (bottom-left origin, y up).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/View.h"

struct GalleryCell {
  std::string caption;
  std::function<void(platform::GraphicsContext&, const platform::Rect& area)> draw;
};

// A cell that draws the view centred in its area, as it draws at its frame
// in its superview's space.
inline GalleryCell galleryCellDrawingView(std::string caption,
                                          std::shared_ptr<platform::View> view) {
  return {std::move(caption), [view](platform::GraphicsContext& c, const platform::Rect& area) {
            c.saveGraphicsState();
            const platform::Rect frame = view->frame();
            c.translateCTM(
                area.origin.x + (area.size.width - frame.size.width) / 2 - frame.origin.x,
                area.origin.y + (area.size.height - frame.size.height) / 2 - frame.origin.y);
            view->displayInContext(c);
            c.restoreGraphicsState();
          }};
}

// The controls in their states, drawn as their views draw in a key window.
std::vector<GalleryCell> controlGalleryCells();
// The navigation bar and the tab view in their states.
std::vector<GalleryCell> navigationGalleryCells();
// The source-list rows, tables, outline and split view in their states.
std::vector<GalleryCell> sourceListGalleryCells();
