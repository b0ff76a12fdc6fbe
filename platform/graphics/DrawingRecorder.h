// A log of what a graphics context drew, for tests that check geometry and
// colours as numbers: every fill, stroke, clip, gradient, shading, image and
// text run with the state in force (colour, shadow, operation, transform).
// Geometry is recorded in the caller's user space, as given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"

namespace platform {

enum class DrawingOpKind {
  Fill,
  Stroke,
  FillRect,
  Clip,
  ClipRect,
  ClipMask,
  LinearGradient,  // start/end are the axis; path the clip (a rect's path for drawInRect)
  RadialGradient,
  Shading,
  Image,
  Text,
  BeginLayer,
  EndLayer,
};

struct RecordedShadow {
  std::array<double, 4> color{};
  double blurRadius = 0;
  Size offset;
};

struct DrawingOp {
  DrawingOpKind kind = DrawingOpKind::Fill;
  std::vector<PathElement> path;
  Rect rect;                      // the rect of rect operations; a path's bounds otherwise
  std::array<double, 4> color{};  // fill colour, or stroke colour for strokes
  ColorSpace colorSpace = ColorSpace::GenericWhite;
  std::vector<GradientStop> stops;
  double angle = 0;  // gradients drawn at an angle
  Point start, end;
  double startRadius = 0, endRadius = 0;
  double lineWidth = 0;
  WindingRule windingRule = WindingRule::NonZero;
  CompositingOperation operation = CompositingOperation::SourceOver;
  double alpha = 1;  // context alpha times an image's fraction
  std::optional<RecordedShadow> shadow;
  std::string text;
  std::string fontName;
  double fontSize = 0;
  double fontWeight = 0;  // on the -1…1 scale, as the font was asked for
  AffineTransform ctm;    // user space → the context's base space, in points
};

class DrawingRecorder {
 public:
  std::vector<DrawingOp> ops;

  std::vector<DrawingOp> opsOfKind(DrawingOpKind kind) const {
    std::vector<DrawingOp> found;
    for (const DrawingOp& op : ops) {
      if (op.kind == kind) found.push_back(op);
    }
    return found;
  }
  void clear() { ops.clear(); }
};

}  // namespace platform
