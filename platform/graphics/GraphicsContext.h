// Drawing contexts on cairo: a bitmap (RGBA premultiplied or grey) at a
// scale factor, flipped (origin top left) or not (origin bottom left), with
// a graphics-state stack (colours, shadow, alpha, compositing operation,
// blend mode, interpolation, transform and clip), fills, strokes, clips to
// rects, paths and masks, gradients and shadings, images, transparency
// layers, and a current context per thread.
//
// Shadows are our own: the shape is rendered into an alpha plane, blurred
// (Blur.h) and composited at the offset before the shape itself. Clips to a
// mask apply to everything drawn until the state is restored.
//
// A context may carry a DrawingRecorder that logs every operation.
// cairo stays inside the library: the header names its types only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Object.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/DrawingRecorder.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"

struct _cairo;

namespace platform {

class Gradient;

enum class BlendMode {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  SoftLight,
  HardLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

// As the platform numbers them.
enum class ImageInterpolation { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

class GraphicsContext : public Object {
 public:
  // A context on the bitmap; its scale is the bitmap's pixels per point.
  static std::shared_ptr<GraphicsContext> contextWithBitmap(std::shared_ptr<BitmapImageRep> rep,
                                                            bool flipped = false);
  // A new transparent bitmap of `size` points at `scale` and a context on it.
  static std::shared_ptr<GraphicsContext> bitmapContext(Size size, double scale = 1,
                                                        bool flipped = false,
                                                        BitmapFormat format = BitmapFormat::RGBA);
  ~GraphicsContext() override;

  // The current context of the calling thread (none by default).
  static std::shared_ptr<GraphicsContext> currentContext();
  static void setCurrentContext(std::shared_ptr<GraphicsContext> context);
  // Saves the current context and its state / puts both back.
  static void saveCurrentGraphicsState();
  static void restoreCurrentGraphicsState();

  // Makes a context current for a scope and restores the previous one.
  class Scope {
   public:
    explicit Scope(std::shared_ptr<GraphicsContext> context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<GraphicsContext> previous_;
  };

  // Whether user space runs top down: as made, until a view that draws
  // flipped says so for its drawing (saved and restored with the state).
  bool isFlipped() const;
  void setFlipped(bool flipped);
  // Whether drawing lands anywhere (every bitmap context has a port).
  bool hasPort() const { return true; }
  double scaleFactor() const { return scale_; }
  Size size() const;  // in points
  const std::shared_ptr<BitmapImageRep>& bitmap() const { return bitmap_; }
  // The pixels drawn so far as an image of the context's point size.
  std::shared_ptr<Image> makeImage() const;

  void saveGraphicsState();
  void restoreGraphicsState();

  // The transform from user space to the base space (points, origin and
  // direction as the context was made).
  AffineTransform ctm() const;
  void concatCTM(const AffineTransform& transform);
  void translateCTM(double x, double y) { concatCTM(AffineTransform::translation(x, y)); }
  void scaleCTM(double sx, double sy) { concatCTM(AffineTransform::scaling(sx, sy)); }
  void rotateCTM(double radians) { concatCTM(AffineTransform::rotation(radians)); }

  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  const Color& fillColor() const;
  const Color& strokeColor() const;
  void setShadow(const Shadow& shadow);
  void clearShadow();
  const std::optional<Shadow>& shadow() const;
  void setAlpha(double alpha);
  double alpha() const;
  void setCompositingOperation(CompositingOperation op);
  CompositingOperation compositingOperation() const;
  void setBlendMode(BlendMode mode);
  void setImageInterpolation(ImageInterpolation interpolation);
  ImageInterpolation imageInterpolation() const;

  // The context's own path, as Core Graphics code builds one (not part of
  // the saved state), and the line settings strokes of it use (which are).
  void beginPath();
  BezierPath& currentPath() { return path_; }
  std::shared_ptr<BezierPath> copyPath() const;
  void fillCurrentPath(WindingRule rule = WindingRule::NonZero);
  void strokeCurrentPath();
  void clipToCurrentPath(WindingRule rule = WindingRule::NonZero);
  // The current path becomes the outline of its stroke with the line settings.
  void replacePathWithStrokedPath();
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  void setLineDash(std::vector<double> pattern, double phase);
  // The line settings in force, as a path without elements.
  const BezierPath& lineSettings() const;

  void fillPath(const BezierPath& path);
  void strokePath(const BezierPath& path);
  void fillRect(const Rect& rect);
  void fillRect(const Rect& rect, CompositingOperation op);
  void clipToPath(const BezierPath& path);
  void clipToPath(const BezierPath& path, WindingRule rule);
  void clipToRect(const Rect& rect);
  // Later drawing in `rect` is kept where the mask is white (or opaque) and
  // removed where it is black (or transparent); outside the rect nothing is kept.
  void clipToMask(const Rect& rect, const BitmapImageRep& mask);
  // The clip's bounding box in user space.
  Rect clipBoundingBox() const;

  void drawGradientInRect(const Gradient& gradient, const Rect& rect, double angleDegrees);
  void drawGradientInPath(const Gradient& gradient, const BezierPath& path, double angleDegrees);
  void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options);
  void drawRadialGradient(const Gradient& gradient, Point c0, double r0, Point c1, double r1,
                          unsigned options);
  // An axial shading whose colour at t (0 at start, 1 at end) the function
  // gives as RGBA; sampled finely enough that steps show as steps.
  using ShadingFunction = std::function<std::array<double, 4>(double t)>;
  void drawAxialShading(const ShadingFunction& function, Point start, Point end, bool extendStart,
                        bool extendEnd);

  // Draws `sourcePixels` (pixels, y from the top) of the bitmap into `rect`.
  void drawBitmap(const BitmapImageRep& rep, const Rect& sourcePixels, const Rect& rect,
                  CompositingOperation op, double fraction, bool upright);

  void beginTransparencyLayer();
  void endTransparencyLayer();
  void flush();

  // For the library's own text drawing: runs `draw` on the cairo context in
  // user space with the current shadow, mask and alpha applied.
  void render(const std::function<void(_cairo*)>& draw);
  void record(DrawingOp op) const;
  DrawingOp makeOp(DrawingOpKind kind) const;

  // Logs every operation from now on (tests check geometry through it).
  void setRecorderForTesting(std::shared_ptr<DrawingRecorder> recorder) {
    recorder_ = std::move(recorder);
  }

  GraphicsContext(std::shared_ptr<BitmapImageRep> rep, bool flipped);

 private:
  struct State;
  State& state();
  const State& state() const;
  void applySource(_cairo* cr, const Color& color) const;
  void renderShadow(const std::function<void(_cairo*)>& draw);

  std::shared_ptr<BitmapImageRep> bitmap_;
  _cairo* cr_ = nullptr;
  bool flipped_ = false;
  double scale_ = 1;
  std::vector<State> states_;
  BezierPath path_;
  int layerDepth_ = 0;
  std::shared_ptr<DrawingRecorder> recorder_;
};

}  // namespace platform
