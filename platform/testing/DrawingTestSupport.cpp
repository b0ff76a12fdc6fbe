/*
 * Draws into a bitmap that is the current graphics context for as long as a canvas lives. Its
 * recorder gathers the operations that filledRects() filters, while pixelAt() and savePNG() flush
 * the context before they read the bitmap. Nested canvases must end in the reverse order of their
 * making, as each puts back the context it found.
 */
#include "platform/testing/DrawingTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace platform::testing {

DrawingCanvas::DrawingCanvas(Size size, double scale, bool flipped)
    : context_(GraphicsContext::bitmapContext(size, scale, flipped)),
      recorder_(std::make_shared<DrawingRecorder>()),
      previous_(GraphicsContext::currentContext()),
      flipped_(flipped) {
  context_->setRecorderForTesting(recorder_);
  // The initialiser list has already read the context being replaced here, which the destructor
  // needs.
  GraphicsContext::setCurrentContext(context_);
}

DrawingCanvas::~DrawingCanvas() { GraphicsContext::setCurrentContext(previous_); }

std::vector<Rect> DrawingCanvas::filledRects() const {
  std::vector<Rect> rects;
  for (const DrawingOp& op : recorder_->ops) {
    if (op.kind == DrawingOpKind::FillRect) rects.push_back(op.rect);
  }
  return rects;
}

std::array<int, 4> pixelOf(const BitmapImageRep& rep, int x, int y) {
  auto c = rep.colorAt(x, y);
  return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
          static_cast<int>(std::lround(c[2] * 255)), static_cast<int>(std::lround(c[3] * 255))};
}

std::array<int, 4> DrawingCanvas::pixelAt(Point point) {
  context_->flush();
  double scale = context_->scaleFactor();
  const BitmapImageRep& rep = *context_->bitmap();
  // At scale 2 in an unflipped bitmap 20 pixels high, the point (3.5, 1) gives x = 7 and y = 2,
  // then row 20 - 1 - 2 = 17.
  int x = static_cast<int>(std::floor(point.x * scale));
  int y = static_cast<int>(std::floor(point.y * scale));
  // The bitmap's rows run from the top; the base space is y up unless flipped.
  if (!flipped_) y = rep.pixelsHigh() - 1 - y;
  return pixelOf(rep, x, y);
}

std::string DrawingCanvas::savePNG(const std::string& name) {
  context_->flush();
  const char* folder = std::getenv("TARNWELL_TEST_OUTPUT");
  std::filesystem::path dir = folder ? folder : std::filesystem::temp_directory_path();
  std::filesystem::path path = dir / (name + ".png");
  context_->bitmap()->writePNG(path.string());
  return path.string();
}

}  // namespace platform::testing
