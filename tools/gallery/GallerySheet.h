// A gallery sheet of pictures in a grid on mid grey (so white and dark parts
// both show), each centred in its cell with a caption below, written as PNG.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

// Lays pictures out row by row from the top left on one bitmap and writes it to a file.
// writeGallerySheet sizes the sheet from the number of pictures and the layout, and calls a
// picture's render function only when its cell is reached, so a caller can put off costly setup
// until then. A render that returns null leaves its cell grey, but the caption is still drawn.
struct GallerySheetPicture {
  std::string caption;
  std::function<std::shared_ptr<platform::BitmapImageRep>()> render;
};

// `columns` must be at least 1, as the row count and the cell positions divide by it.
struct GallerySheetLayout {
  double cellWidth, cellHeight, captionHeight;
  int columns;
};

// False (with a message naming `program`) when the file cannot be written.
inline bool writeGallerySheet(const std::vector<GallerySheetPicture>& pictures,
                              const GallerySheetLayout& layout, const char* path,
                              const char* program) {
  using platform::Color;
  const int count = static_cast<int>(pictures.size());
  // Rounds up, so that a part-filled last row counts: 8 pictures in 3 columns give (8 + 2) / 3 = 3
  // rows.
  const int rows = (count + layout.columns - 1) / layout.columns;
  const double width = layout.columns * layout.cellWidth;
  const double height = rows * (layout.cellHeight + layout.captionHeight);
  auto sheet = platform::GraphicsContext::bitmapContext({width, height}, 1, false);
  platform::GraphicsContext::Scope scope(sheet);
  sheet->setFillColor(*Color::calibratedWhite(0.55));
  sheet->fillRect({{0, 0}, {width, height}});
  auto captionAttrs = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Small, false, Color::whiteColor(), nullptr);
  for (int i = 0; i < count; ++i) {
    const double x = (i % layout.columns) * layout.cellWidth;
    // y grows upward, so rows are counted down from the sheet's height; `top` is the upper edge of
    // the cell.
    const double top = height - (i / layout.columns) * (layout.cellHeight + layout.captionHeight);
    if (const auto bitmap = pictures[i].render()) {
      const double w = bitmap->pixelsWide(), h = bitmap->pixelsHigh();
      sheet->drawBitmap(
          *bitmap, {{0, 0}, {w, h}},
          {{x + (layout.cellWidth - w) / 2, top - layout.cellHeight + (layout.cellHeight - h) / 2},
           {w, h}},
          platform::CompositingOperation::SourceOver, 1, true);
    }
    platform::StringDrawing::drawInRect(
        pictures[i].caption,
        {{x + 6, top - layout.cellHeight - layout.captionHeight + 2}, {layout.cellWidth - 12, 14}},
        captionAttrs);
  }
  sheet->flush();
  if (!sheet->bitmap()->writePNG(path)) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, path);
    return false;
  }
  std::printf("%s\n", path);
  return true;
}
