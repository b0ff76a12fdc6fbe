// Test support for drawing: a canvas (bitmap context made current, with a
// recorder that logs every operation) and pixel probes in points.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/graphics/DrawingRecorder.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform::testing {

class DrawingCanvas {
 public:
  explicit DrawingCanvas(Size size, double scale = 1, bool flipped = false);
  ~DrawingCanvas();
  DrawingCanvas(const DrawingCanvas&) = delete;
  DrawingCanvas& operator=(const DrawingCanvas&) = delete;

  GraphicsContext& context() { return *context_; }
  DrawingRecorder& recorder() { return *recorder_; }
  const std::vector<DrawingOp>& ops() const { return recorder_->ops; }
  std::vector<DrawingOp> opsOfKind(DrawingOpKind kind) const { return recorder_->opsOfKind(kind); }
  // The rects of the rect fills, in order.
  std::vector<Rect> filledRects() const;

  // The unpremultiplied colour (0…255) of the pixel under the point, in the
  // context's base space (y up unless the canvas is flipped).
  std::array<int, 4> pixelAt(Point point);
  // Writes the picture to $TARNWELL_TEST_OUTPUT (or the temp folder) as
  // <name>.png and answers the path, so a person can look at it.
  std::string savePNG(const std::string& name);

 private:
  std::shared_ptr<GraphicsContext> context_;
  std::shared_ptr<DrawingRecorder> recorder_;
  std::shared_ptr<GraphicsContext> previous_;
  bool flipped_;
};

// The pixel (x, y) of a bitmap, y from the top, as 0…255 RGBA.
std::array<int, 4> pixelOf(const BitmapImageRep& rep, int x, int y);

}  // namespace platform::testing
