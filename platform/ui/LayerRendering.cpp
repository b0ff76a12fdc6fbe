// Layer trees drawn through the graphics core: each layer in its bounds
// space (y up), with its shadow and opacity applied to it as a whole.
#include <algorithm>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/ui/Layer.h"

namespace platform {

namespace {

// Whether the layer being drawn lies in a geometry-flipped tree (its y axis
// runs down from the top); contents are then drawn upright all the same.
thread_local bool renderingFlippedTree = false;

// Saves the thread's flag on entry and puts it back on exit, so scopes nested along the recursion
// through sublayers unwind in order. It can't be copied, because a copy would restore the flag a
// second time.
class FlippedTreeScope {
 public:
  explicit FlippedTreeScope(bool flipped) : saved_(renderingFlippedTree) {
    renderingFlippedTree = flipped;
  }
  ~FlippedTreeScope() { renderingFlippedTree = saved_; }
  FlippedTreeScope(const FlippedTreeScope&) = delete;
  FlippedTreeScope& operator=(const FlippedTreeScope&) = delete;

 private:
  bool saved_;
};

// Where contents of `natural` size go in the bounds under the gravity.
Rect contentsRect(Size natural, const Rect& bounds, std::string_view gravity) {
  // The size test also keeps the aspect scaling below from dividing by zero.
  if (gravity == kLayerGravityResize || natural.width <= 0 || natural.height <= 0) return bounds;
  Size size = natural;
  if (gravity == kLayerGravityResizeAspect) {
    // The smaller ratio lets both sides fit: 200 by 100 contents in 100 by 100 bounds scale by 0.5
    // to 100 by 50, then sit centred 25 above the bottom edge.
    double scale = std::min(bounds.size.width / natural.width, bounds.size.height / natural.height);
    size = {natural.width * scale, natural.height * scale};
  } else if (gravity != kLayerGravityCenter) {
    // A gravity that is none of the three known names stretches like the default.
    return bounds;
  }
  return makeRect(midX(bounds) - size.width / 2, midY(bounds) - size.height / 2, size.width,
                  size.height);
}

void drawLayerContents(GraphicsContext& context, const Layer& look, const Rect& bounds) {
  const Value contents = look.contents();
  const std::string gravity = look.contentsGravity();
  if (auto rep = contents.asObject<BitmapImageRep>()) {
    // Turns pixels into points, so 200 pixels at scale 2 measure 100 points; the floor prevents a
    // division by zero.
    double scale = std::max(look.contentsScale(), 1e-6);
    Rect rect =
        contentsRect({rep->pixelsWide() / scale, rep->pixelsHigh() / scale}, bounds, gravity);
    // The bitmap's first row is its top: at the bounds' max y.
    context.drawBitmap(*rep, makeRect(0, 0, rep->pixelsWide(), rep->pixelsHigh()), rect,
                       CompositingOperation::SourceOver, 1, true);
  } else if (auto image = contents.asObject<Image>()) {
    GraphicsContext::Scope scope(
        std::static_pointer_cast<GraphicsContext>(context.shared_from_this()));
    image->drawInRect(contentsRect(image->size(), bounds, gravity), {},
                      CompositingOperation::SourceOver, 1, true);
  }
}

std::shared_ptr<BezierPath> layerOutline(const Layer& layer) {
  Rect b = layer.bounds();
  // Half the shorter side is the largest radius that fits: 100 by 20 bounds with a corner radius
  // of 30 get 10.
  double radius = std::min({layer.cornerRadius(), b.size.width / 2, b.size.height / 2});
  return radius > 0 ? BezierPath::roundedRect(b, radius, radius) : BezierPath::rect(b);
}

}  // namespace

void Layer::render(GraphicsContext& context, bool presentation) {
  // Display comes before the copy is made, so that the copy takes the fresh contents along. It
  // also precedes the hidden test, so a hidden layer still displays.
  displayIfNeeded();
  std::shared_ptr<Layer> copy = presentation && hasAnimations() ? presentationLayer() : nullptr;
  Layer& look = copy ? *copy : *this;
  if (look.isHidden()) return;
  context.saveGraphicsState();
  // Leaves out the superlayer's sublayer transform, which renderBody has already applied to the
  // context before it draws the sublayers; transformToSuperlayer would apply it twice.
  context.concatCTM(look.placementInSuperlayer());
  renderBody(context, look, presentation, nullptr);
  context.restoreGraphicsState();
}

void Layer::renderBody(GraphicsContext& context, Layer& look, bool presentation,
                       const ContentDrawer& drawContent) {
  displayIfNeeded();
  // A presentation copy redraws when an animated key asks for it.
  if (&look != this) look.displayIfNeeded();
  context.saveGraphicsState();
  context.setFlipped(renderingFlippedTree);
  double opacity = std::clamp(look.opacity(), 0.0, 1.0);
  auto shadowColor = look.shadowColor();
  bool casts = look.shadowOpacity() > 0 && shadowColor && shadowColor->alphaComponent() > 0;
  // Opacity and shadow need the transparency layer so that they act on the finished picture:
  // overlapping sublayers fade as one instead of showing through each other.
  bool layered = opacity < 1 || casts;
  if (layered) {
    if (casts) {
      // The two alphas multiply: a colour alpha of 0.5 with a shadow opacity of 0.5 gives 0.25.
      Shadow shadow(shadowColor->colorWithAlphaComponent(shadowColor->alphaComponent() *
                                                         std::min(look.shadowOpacity(), 1.0)),
                    look.shadowRadius(), look.shadowOffset());
      context.setShadow(shadow);
    }
    context.setAlpha(context.alpha() * opacity);
    context.beginTransparencyLayer();
  }
  Rect b = look.bounds();
  auto outline = layerOutline(look);
  if (auto mask = look.mask(); mask && !isEmptyRect(b)) {
    // The mask, placed in this layer's bounds, keeps what it covers.
    auto maskContext = GraphicsContext::bitmapContext(b.size, context.scaleFactor(), false);
    if (maskContext) {
      // Moves the bounds' origin to the bitmap's corner, since the bounds need not start at zero.
      maskContext->translateCTM(-b.origin.x, -b.origin.y);
      mask->render(*maskContext, presentation);
      maskContext->flush();
      context.clipToMask(b, *maskContext->bitmap());
    }
  }
  // The clip lasts until the state is restored at the end, so it also cuts the sublayers and the
  // border.
  if (look.masksToBounds()) context.clipToPath(*outline);
  if (auto background = look.backgroundColor()) {
    context.setFillColor(*background);
    context.fillPath(*outline);
  }
  drawLayerContents(context, look, b);
  look.drawOwnContent(context);
  if (drawContent) drawContent(context);

  // Sorting a copy leaves the tree's own order alone, and its shared pointers keep the sublayers
  // alive while drawing runs display code. The stable sort keeps tree order among equal z
  // positions.
  auto sublayers = sublayers_;
  std::stable_sort(sublayers.begin(), sublayers.end(),
                   [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
  if (!sublayers.empty()) {
    context.saveGraphicsState();
    const bool flipsSublayers = look.isGeometryFlipped();
    // Two flips cancel out: a flipped layer inside a flipped tree draws its sublayers with the
    // flag off again.
    FlippedTreeScope flippedTree(renderingFlippedTree != flipsSublayers);
    if (flipsSublayers) {
      // Mirrors y about the middle of the bounds: with origin 10 and height 100, y becomes 120 -
      // y, so 10 and 110 trade places.
      context.concatCTM(AffineTransform{1, 0, 0, -1, 0, 2 * b.origin.y + b.size.height});
    }
    Transform3D sublayerTransform = look.sublayerTransform();
    if (!sublayerTransform.isIdentity()) {
      Point anchor = look.anchorPoint();
      double ax = b.origin.x + anchor.x * b.size.width, ay = b.origin.y + anchor.y * b.size.height;
      // Moves the anchor to the origin, transforms, and moves it back, so the anchor stays fixed:
      // (100, 50) for 200 by 100 bounds at the origin with anchor (0.5, 0.5).
      context.concatCTM(AffineTransform::translation(-ax, -ay)
                            .concatenating(sublayerTransform.affine())
                            .concatenating(AffineTransform::translation(ax, ay)));
    }
    for (const auto& sublayer : sublayers) sublayer->render(context, presentation);
    context.restoreGraphicsState();
  }

  // Drawn after the sublayers, so the border lies over them.
  double borderWidth = look.borderWidth();
  auto borderColor = look.borderColor();
  if (borderWidth > 0 && borderColor) {
    // The border lies inside the bounds, following the corners.
    Rect inner = insetRect(b, borderWidth / 2, borderWidth / 2);
    // The stroke is centred on the inset path, so its radius shrinks by half the width: corner
    // radius 10 and width 4 give 8, and the outer edge still follows 10.
    double radius =
        std::max(0.0, std::min({look.cornerRadius(), b.size.width / 2, b.size.height / 2}) -
                          borderWidth / 2);
    auto border =
        radius > 0 ? BezierPath::roundedRect(inner, radius, radius) : BezierPath::rect(inner);
    border->setLineWidth(borderWidth);
    context.setStrokeColor(*borderColor);
    context.strokePath(*border);
  }
  if (layered) context.endTransparencyLayer();
  context.restoreGraphicsState();
}

// Starts at renderBody, so the layer's own placement and hidden flag are not applied, though its
// opacity is. The flag is reset because the layer's own space counts as unflipped, even when
// called during another tree's drawing.
void Layer::renderInContext(GraphicsContext& context) {
  layoutIfNeeded();
  FlippedTreeScope flippedTree(false);
  renderBody(context, *this, false, nullptr);
}

void Layer::renderPresentationInContext(GraphicsContext& context,
                                        const ContentDrawer& drawContent) {
  layoutIfNeeded();
  FlippedTreeScope flippedTree(false);
  std::shared_ptr<Layer> copy = hasAnimations() ? presentationLayer() : nullptr;
  renderBody(context, copy ? *copy : *this, true, drawContent);
}

std::shared_ptr<BitmapImageRep> Layer::renderToBitmap(double scale) {
  // Layout runs before the frame is read, as it may change geometry.
  layoutIfNeeded();
  std::shared_ptr<Layer> copy = hasAnimations() ? presentationLayer() : nullptr;
  Rect frame = (copy ? *copy : *this).frame();
  auto context = GraphicsContext::bitmapContext(frame.size, scale, false);
  if (!context) return nullptr;
  // Since render places the layer in its superlayer's coordinates, the frame's corner is shifted
  // to the bitmap's. A 100 by 50 frame at scale 2 fills 200 by 100 pixels wherever it lies.
  context->translateCTM(-frame.origin.x, -frame.origin.y);
  FlippedTreeScope flippedTree(false);
  render(*context, true);
  context->flush();
  return context->bitmap();
}

}  // namespace platform
