// One picture of the gallery sheet: a caption and what draws it into its
// area (bottom-left origin, y up).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

struct GalleryCell {
  std::string caption;
  std::function<void(platform::GraphicsContext&, const platform::Rect& area)> draw;
};

// The controls in their states, drawn as their views draw in a key window.
std::vector<GalleryCell> controlGalleryCells();
// The navigation bar and the tab view in their states.
std::vector<GalleryCell> navigationGalleryCells();
