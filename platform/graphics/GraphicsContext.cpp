/*
 * Draws paths, rects, gradients, shadings, bitmaps and layers into a bitmap through cairo, in
 * points over a pixel scale. Settings live in a stack of states kept in step with cairo's own save
 * and restore, while the current path sits outside both. A drawing call records an op with the
 * settings in force, then hands a callback to render, which adds the shadow, the compositing
 * operator and the mask clips around it. Path and rect clips go straight to cairo. The current
 * context and the stack of saved ones belong to the thread.
 */
#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/Gradient.h"

namespace platform {

// The settings that cairo's own state does not hold for us. Saving copies the whole struct, so
// changes made after a save vanish at the restore. Fill and stroke start as opaque black.
struct GraphicsContext::State {
  Color fill{ColorSpace::GenericWhite, {0, 0, 0, 1}, 0};
  Color stroke{ColorSpace::GenericWhite, {0, 0, 0, 1}, 0};
  std::optional<Shadow> shadow;
  double alpha = 1;
  CompositingOperation operation = CompositingOperation::SourceOver;
  BlendMode blend = BlendMode::Normal;
  ImageInterpolation interpolation = ImageInterpolation::Default;
  // Only a flag that drawBitmap consults for upright images; changing it does not touch the
  // transform.
  bool flipped = false;
  // An empty path that serves as a carrier for line width, cap, join, miter limit and dash, to
  // which the current path is appended when it is stroked.
  BezierPath lineSettings;
  // The product of the mask clips in force, in device pixels; none when unmasked.
  std::shared_ptr<BitmapImageRep> mask;
};

namespace {

// Each thread has its own current context, and the pointer keeps that context alive while it is
// current.
thread_local std::shared_ptr<GraphicsContext> tCurrent;
// Entries may be null: a save made with no current context is stored too, so that its restore
// stays paired.
thread_local std::vector<std::shared_ptr<GraphicsContext>> tSaved;

// A blend mode counts only together with SourceOver; any other operation takes precedence over it.
cairo_operator_t cairoOperator(CompositingOperation op, BlendMode blend) {
  if (op == CompositingOperation::SourceOver && blend != BlendMode::Normal) {
    // Indexed by the numeric value of BlendMode, so the order here must follow the enum's. The
    // index is not range-checked.
    static constexpr cairo_operator_t kBlends[] = {
        CAIRO_OPERATOR_OVER,          CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
        CAIRO_OPERATOR_OVERLAY,       CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
        CAIRO_OPERATOR_COLOR_DODGE,   CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_SOFT_LIGHT,
        CAIRO_OPERATOR_HARD_LIGHT,    CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
        CAIRO_OPERATOR_HSL_HUE,       CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
        CAIRO_OPERATOR_HSL_LUMINOSITY};
    return kBlends[static_cast<int>(blend)];
  }
  switch (op) {
    case CompositingOperation::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::SourceOver:
      return CAIRO_OPERATOR_OVER;
    case CompositingOperation::SourceIn:
      return CAIRO_OPERATOR_IN;
    case CompositingOperation::SourceOut:
      return CAIRO_OPERATOR_OUT;
    case CompositingOperation::SourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case CompositingOperation::DestinationOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case CompositingOperation::DestinationIn:
      return CAIRO_OPERATOR_DEST_IN;
    case CompositingOperation::DestinationOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case CompositingOperation::DestinationAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case CompositingOperation::Xor:
      return CAIRO_OPERATOR_XOR;
    case CompositingOperation::PlusDarker:
      return CAIRO_OPERATOR_DARKEN;
    case CompositingOperation::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

// Cairo takes xx, yx, xy, yy, x0, y0, which is the same order as a, b, c, d, tx, ty, so the fields
// pass straight through.
cairo_matrix_t toCairoMatrix(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

AffineTransform fromCairoMatrix(const cairo_matrix_t& m) {
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Replaces whatever path the cairo context held. Points are in user space and are transformed by
// the matrix in force at this moment.
void addCairoPath(cairo_t* cr, const BezierPath& path) {
  cairo_new_path(cr);
  for (const PathElement& e : path.elements()) {
    switch (e.type) {
      case PathElementType::MoveTo:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case PathElementType::LineTo:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case PathElementType::CurveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                       e.points[2].x, e.points[2].y);
        break;
      case PathElementType::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

void applyStrokeSettings(cairo_t* cr, const BezierPath& path) {
  cairo_set_line_width(cr, path.lineWidth());
  // Both tables are indexed by the numeric value of the style enums, so their order must match the
  // enums' order.
  static constexpr cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                               CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                 CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr, kCaps[static_cast<int>(path.lineCapStyle())]);
  cairo_set_line_join(cr, kJoins[static_cast<int>(path.lineJoinStyle())]);
  cairo_set_miter_limit(cr, path.miterLimit());
  const auto& dash = path.lineDash();
  // An empty dash array has a count of zero, which turns dashing off in cairo.
  cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), path.lineDashPhase());
}

cairo_fill_rule_t cairoFillRule(WindingRule rule) {
  return rule == WindingRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// A grey bitmap keeps one level per pixel, which cairo holds as alpha: its
// gradients run through the stops' luminance.
cairo_pattern_t* cairoGradientPattern(const Gradient& gradient, cairo_pattern_t* pattern,
                                      unsigned options, bool grey) {
  // Adds the stops to the pattern passed in and returns that same pattern, so ownership stays with
  // the caller.
  for (const GradientStop& stop : gradient.stops()) {
    const auto& c = stop.color->rgba();
    double location = std::clamp(stop.location, 0.0, 1.0);
    if (grey) {
      cairo_pattern_add_color_stop_rgba(pattern, location, 0, 0, 0, stop.color->whiteComponent());
    } else {
      cairo_pattern_add_color_stop_rgba(pattern, location, c[0], c[1], c[2], c[3]);
    }
  }
  // Drawing past both ends is all or nothing in cairo; the platform's
  // drawInRect always extends, which is what the callers here rely on.
  bool extend =
      (options & (kGradientDrawsBeforeStartingLocation | kGradientDrawsAfterEndingLocation)) != 0;
  cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  return pattern;
}

cairo_filter_t cairoFilter(ImageInterpolation interpolation) {
  switch (interpolation) {
    case ImageInterpolation::None:
      return CAIRO_FILTER_NEAREST;
    case ImageInterpolation::Low:
      return CAIRO_FILTER_FAST;
    case ImageInterpolation::High:
      return CAIRO_FILTER_BEST;
    default:
      return CAIRO_FILTER_GOOD;
  }
}

// Paints a gradient pattern (clipped to the path when given) with the
// context's alpha, shadow and mask.
void paintGradient(GraphicsContext& context, const Gradient& gradient, unsigned options,
                   const BezierPath* clip, const std::function<cairo_pattern_t*()>& makePattern) {
  // The pattern is made inside the callback because render runs it twice when there is a shadow;
  // each run then creates and destroys its own.
  double alpha = context.alpha();
  bool grey = context.bitmap()->format() == BitmapFormat::Gray;
  context.render([&](cairo_t* cr) {
    cairo_save(cr);
    if (clip) {
      addCairoPath(cr, *clip);
      cairo_set_fill_rule(cr, cairoFillRule(clip->windingRule()));
      // The clip lies between a save and a restore, so it ends with this gradient.
      cairo_clip(cr);
    }
    cairo_pattern_t* pattern = cairoGradientPattern(gradient, makePattern(), options, grey);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
  });
}

}  // namespace

// The bitmap must not be null here; contextWithBitmap checks that before constructing.
GraphicsContext::GraphicsContext(std::shared_ptr<BitmapImageRep> rep, bool flipped)
    : bitmap_(std::move(rep)), flipped_(flipped) {
  cr_ = cairo_create(bitmap_->cairoSurface());
  // Pixels per point: 200 pixels over a width of 100 points give 2. A zero width falls back to 1
  // to avoid dividing by zero.
  scale_ = bitmap_->size().width > 0 ? bitmap_->pixelsWide() / bitmap_->size().width : 1;
  // The base space: points, y up unless flipped.
  if (flipped_) {
    cairo_scale(cr_, scale_, scale_);
  } else {
    // Moves the origin to the bottom edge before y is turned over. With 100 pixels at scale 2,
    // user y 0 lands on device 100 and y 50 on device 0.
    cairo_translate(cr_, 0, bitmap_->pixelsHigh());
    cairo_scale(cr_, scale_, -scale_);
  }
  // The bottom state, which restoreGraphicsState never pops, so state() can rely on a non-empty
  // stack.
  states_.emplace_back();
  states_.back().flipped = flipped_;
  // A grey bitmap stores its level as alpha, so by default new levels replace the old ones instead
  // of being composited over them.
  if (bitmap_->format() == BitmapFormat::Gray)
    states_.back().operation = CompositingOperation::Copy;
}

GraphicsContext::~GraphicsContext() { cairo_destroy(cr_); }

std::shared_ptr<GraphicsContext> GraphicsContext::contextWithBitmap(
    std::shared_ptr<BitmapImageRep> rep, bool flipped) {
  if (!rep) return nullptr;
  return std::make_shared<GraphicsContext>(std::move(rep), flipped);
}

std::shared_ptr<GraphicsContext> GraphicsContext::bitmapContext(Size size, double scale,
                                                                bool flipped, BitmapFormat format) {
  // Fractions of a pixel are cut off: 10.5 points at scale 1 give 10 pixels.
  int w = static_cast<int>(size.width * scale), h = static_cast<int>(size.height * scale);
  auto rep = BitmapImageRep::make(w, h, format);
  if (!rep) return nullptr;
  // The size in points must be set before the context is built, because the constructor derives
  // the scale from it.
  rep->setSize(size);
  return contextWithBitmap(std::move(rep), flipped);
}

std::shared_ptr<GraphicsContext> GraphicsContext::currentContext() { return tCurrent; }
void GraphicsContext::setCurrentContext(std::shared_ptr<GraphicsContext> context) {
  tCurrent = std::move(context);
}

// Remembers which context was current as well as its state, so code in between may switch to
// another context.
void GraphicsContext::saveCurrentGraphicsState() {
  tSaved.push_back(tCurrent);
  if (tCurrent) tCurrent->saveGraphicsState();
}

void GraphicsContext::restoreCurrentGraphicsState() {
  // A restore without a save is ignored.
  if (tSaved.empty()) return;
  // The context that was current at the save comes back first, and it is that one whose state is
  // popped, not the one current on entry.
  tCurrent = tSaved.back();
  tSaved.pop_back();
  if (tCurrent) tCurrent->restoreGraphicsState();
}

// Swaps the current context for the lifetime of the object and puts the previous one back at the
// end. It saves no graphics state, so changes to the context's settings outlast it.
GraphicsContext::Scope::Scope(std::shared_ptr<GraphicsContext> context) : previous_(tCurrent) {
  tCurrent = std::move(context);
}
GraphicsContext::Scope::~Scope() { tCurrent = std::move(previous_); }

Size GraphicsContext::size() const { return bitmap_->size(); }

std::shared_ptr<Image> GraphicsContext::makeImage() const {
  // Pending cairo drawing must reach the pixels before they are copied. The image gets the copy,
  // so later drawing here does not go into it.
  cairo_surface_flush(bitmap_->cairoSurface());
  return Image::imageWithBitmap(std::static_pointer_cast<BitmapImageRep>(bitmap_->copy()));
}

// The reference points into the states_ vector, so a save may leave it dangling. Fetch it again
// after saving, and do not save graphics states inside a callback given to render.
GraphicsContext::State& GraphicsContext::state() { return states_.back(); }
const GraphicsContext::State& GraphicsContext::state() const { return states_.back(); }

// Cairo's state and ours are pushed together: cairo holds the transform and clip, states_ the
// rest. Both must always be pushed and popped as a pair.
void GraphicsContext::saveGraphicsState() {
  cairo_save(cr_);
  states_.push_back(states_.back());
}

void GraphicsContext::restoreGraphicsState() {
  // The base state stays. An unmatched cairo_restore would also put the cairo context into an
  // error state, after which it draws nothing.
  if (states_.size() <= 1) {
    log("GraphicsContext: restore without a matching save");
    return;
  }
  cairo_restore(cr_);
  states_.pop_back();
}

// Cairo's matrix runs from user space to pixels. Appending the inverse of the base transform
// leaves user space to points, so a fresh context answers the identity, whatever its scale or
// flip.
AffineTransform GraphicsContext::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  AffineTransform userToDevice = fromCairoMatrix(m);
  AffineTransform base =
      flipped_
          ? AffineTransform::scaling(scale_, scale_)
          : AffineTransform{scale_, 0, 0, -scale_, 0, static_cast<double>(bitmap_->pixelsHigh())};
  return userToDevice.concatenating(*base.inverted());
}

// The new transform applies to coordinates first and the existing one after it, as when nesting a
// coordinate system inside the current one.
void GraphicsContext::concatCTM(const AffineTransform& t) {
  cairo_matrix_t m = toCairoMatrix(t);
  cairo_transform(cr_, &m);
}

bool GraphicsContext::isFlipped() const { return state().flipped; }
void GraphicsContext::setFlipped(bool flipped) { state().flipped = flipped; }

void GraphicsContext::setFillColor(const Color& color) { state().fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { state().stroke = color; }
const Color& GraphicsContext::fillColor() const { return state().fill; }
const Color& GraphicsContext::strokeColor() const { return state().stroke; }
// A shadow without a colour counts as no shadow. Code that finds a stored shadow therefore
// dereferences its colour without checking.
void GraphicsContext::setShadow(const Shadow& shadow) {
  if (shadow.shadowColor()) {
    state().shadow = shadow;
  } else {
    state().shadow.reset();
  }
}
void GraphicsContext::clearShadow() { state().shadow.reset(); }
const std::optional<Shadow>& GraphicsContext::shadow() const { return state().shadow; }
void GraphicsContext::setAlpha(double alpha) { state().alpha = std::clamp(alpha, 0.0, 1.0); }
double GraphicsContext::alpha() const { return state().alpha; }
void GraphicsContext::setCompositingOperation(CompositingOperation op) { state().operation = op; }
CompositingOperation GraphicsContext::compositingOperation() const { return state().operation; }
void GraphicsContext::setBlendMode(BlendMode mode) { state().blend = mode; }
void GraphicsContext::setImageInterpolation(ImageInterpolation i) { state().interpolation = i; }
ImageInterpolation GraphicsContext::imageInterpolation() const { return state().interpolation; }

// Fills in the settings common to the ops, with the fill colour as default; strokePath replaces it
// with the stroke colour. Call it before anything changes the state, as the op is a snapshot.
DrawingOp GraphicsContext::makeOp(DrawingOpKind kind) const {
  DrawingOp op;
  op.kind = kind;
  op.color = state().fill.rgba();
  op.colorSpace = state().fill.colorSpace();
  op.operation = state().operation;
  op.alpha = state().alpha;
  if (state().shadow) {
    const Shadow& s = *state().shadow;
    op.shadow = RecordedShadow{s.shadowColor()->rgba(), s.shadowBlurRadius(), s.shadowOffset()};
  }
  op.ctm = ctm();
  return op;
}

void GraphicsContext::record(DrawingOp op) const {
  // Without a recorder the op is simply dropped.
  if (recorder_) recorder_->ops.push_back(std::move(op));
}

// Sets the cairo source for a colour. A pattern colour becomes a repeating tile; one without an
// image, or without a representation of it, falls through to its plain components.
void GraphicsContext::applySource(cairo_t* cr, const Color& color) const {
  if (color.isPattern() && color.patternImage()) {
    auto rep = color.patternImage()->bestRepresentationForScale(scale_);
    if (rep) {
      Size imageSize = color.patternImage()->size();
      Size spacing = color.patternSpacing();
      // The tile is sized in device pixels: an 8 point image with 2 points of spacing at scale 2
      // gives 20 pixels, of which the image covers 16 and the last 4 stay transparent. At least
      // one pixel is kept so that the surface is not empty.
      int tw =
          std::max(1, static_cast<int>(std::lround((imageSize.width + spacing.width) * scale_)));
      int th =
          std::max(1, static_cast<int>(std::lround((imageSize.height + spacing.height) * scale_)));
      cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
      cairo_t* tc = cairo_create(tile);
      // Stretches the representation to the image's size in pixels, whatever its own resolution: 8
      // pixels drawn into 16 are scaled by 2.
      cairo_scale(tc, imageSize.width * scale_ / rep->pixelsWide(),
                  imageSize.height * scale_ / rep->pixelsHigh());
      cairo_set_source_surface(tc, rep->cairoSurface(), 0, 0);
      cairo_paint(tc);
      cairo_destroy(tc);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_matrix_t m;
      // A cairo pattern matrix maps user space to pattern space, so points are multiplied by the
      // scale to reach the tile's pixels.
      cairo_matrix_init_scale(&m, scale_, scale_);
      cairo_pattern_set_matrix(pattern, &m);
      cairo_set_source(cr, pattern);
      // The cairo context holds a reference to the pattern and the pattern one to the tile, so our
      // own references can go.
      cairo_pattern_destroy(pattern);
      cairo_surface_destroy(tile);
      return;
    }
  }
  const auto& c = color.rgba();
  double a = c[3];
  if (bitmap_->format() == BitmapFormat::Gray) {
    // A grey bitmap keeps one level: the colour's luminance.
    cairo_set_source_rgba(cr, 0, 0, 0, color.whiteComponent());
    return;
  }
  cairo_set_source_rgba(cr, c[0], c[1], c[2], a);
}

// Draws the shape into an alpha-only surface, blurs that, and paints the shadow's colour through
// it at the offset. Needs a shadow in the state, which render checks, and leaves the shape itself
// to render.
void GraphicsContext::renderShadow(const std::function<void(cairo_t*)>& draw) {
  const Shadow& shadow = *state().shadow;
  // Half the blur radius in pixels: a radius of 4 at scale 2 gives a sigma of 4.
  double sigma = shadow.shadowBlurRadius() * scale_ / 2;
  int margin = blurMargin(sigma);
  // The offset is taken in base space and ignores the current transform. Device y grows downwards,
  // hence the sign: a height of -1 at scale 2 moves the shadow 2 pixels down.
  double dx = shadow.shadowOffset().width * scale_, dy = -shadow.shadowOffset().height * scale_;
  // The shadow can only show inside the clip: render the shape where it
  // casts into the clip's extents.
  cairo_save(cr_);
  // Under the identity matrix the clip extents come back in device pixels.
  cairo_identity_matrix(cr_);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  cairo_restore(cr_);
  x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
  x1 = std::min(x1, static_cast<double>(bitmap_->pixelsWide()));
  y1 = std::min(y1, static_cast<double>(bitmap_->pixelsHigh()));
  // Nothing can show, and the mask would have no area.
  if (x1 <= x0 || y1 <= y0) return;
  // Goes back from where the shadow shows to where the shape must be, widened by the blur's reach.
  // With a clip from 0 to 100, an offset of 10 and a margin of 6, the mask runs from -16 to 96,
  // which is 112 pixels.
  int mx0 = static_cast<int>(std::floor(x0 - dx)) - margin;
  int my0 = static_cast<int>(std::floor(y0 - dy)) - margin;
  int mx1 = static_cast<int>(std::ceil(x1 - dx)) + margin;
  int my1 = static_cast<int>(std::ceil(y1 - dy)) + margin;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mx1 - mx0, my1 - my0);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    // No memory for the shadow's mask: the drawing goes without its shadow.
    cairo_surface_destroy(mask);
    return;
  }
  // Places device pixel (mx0, my0) at the mask's first pixel, so the shape can be drawn with the
  // context's own matrix.
  cairo_surface_set_device_offset(mask, -mx0, -my0);
  cairo_t* mc = cairo_create(mask);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_set_matrix(mc, &m);
  // The same flattening tolerance gives curves the same outline in the shadow as in the shape.
  cairo_set_tolerance(mc, cairo_get_tolerance(cr_));
  draw(mc);
  cairo_destroy(mc);
  // Cairo must finish writing before the bytes are changed directly, and be told afterwards that
  // they changed.
  cairo_surface_flush(mask);
  blurAlphaPlane(cairo_image_surface_get_data(mask), mx1 - mx0, my1 - my0,
                 cairo_image_surface_get_stride(mask), sigma);
  cairo_surface_mark_dirty(mask);
  // The offset would otherwise count a second time when the mask is placed below.
  cairo_surface_set_device_offset(mask, 0, 0);
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  const auto& c = shadow.shadowColor()->rgba();
  cairo_set_source_rgba(cr_, c[0], c[1], c[2], c[3] * state().alpha);
  cairo_set_operator(cr_, cairoOperator(state().operation, state().blend));
  // The mask's corner goes to its device position plus the shadow's offset; in the example above
  // -16 + 10 gives -6, the clip's edge less the margin.
  cairo_mask_surface(cr_, mask, mx0 + dx, my0 + dy);
  cairo_restore(cr_);
  cairo_surface_destroy(mask);
}

// The common route to the bitmap for fills, strokes, gradients, shadings, images and finished
// layers. The callback runs twice when there is a shadow, first on the shadow's mask, so it must
// draw to the context it is given and be repeatable.
void GraphicsContext::render(const std::function<void(cairo_t*)>& draw) {
  bool masked = state().mask != nullptr;
  // Cairo has no mask clip, so the drawing is gathered in a group and then composited through the
  // mask in one go.
  if (masked) cairo_push_group(cr_);
  // The shadow goes first so that it lies under the shape.
  if (state().shadow) renderShadow(draw);
  cairo_save(cr_);
  // Inside a group the shape is simply laid over; the state's own operator is applied when the
  // group reaches the bitmap.
  cairo_set_operator(
      cr_, masked ? CAIRO_OPERATOR_OVER : cairoOperator(state().operation, state().blend));
  draw(cr_);
  cairo_restore(cr_);
  if (masked) {
    cairo_pop_group_to_source(cr_);
    cairo_save(cr_);
    // The mask is stored in device pixels, so it is placed without a transform. The group was made
    // the source before this and keeps its position.
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, cairoOperator(state().operation, state().blend));
    cairo_mask_surface(cr_, state().mask->cairoSurface(), 0, 0);
    cairo_restore(cr_);
  }
}

void GraphicsContext::beginPath() { path_.removeAllPoints(); }

std::shared_ptr<BezierPath> GraphicsContext::copyPath() const {
  auto copy = BezierPath::make();
  copy->appendPath(path_);
  return copy;
}

// Works on a copy and empties the current path, as the other calls that consume it do; a second
// fill needs a new path.
void GraphicsContext::fillCurrentPath(WindingRule rule) {
  BezierPath path = path_;
  path.setWindingRule(rule);
  path_.removeAllPoints();
  fillPath(path);
}

void GraphicsContext::strokeCurrentPath() {
  // Starting from the line settings gives the new path the state's width, caps, joins and dash;
  // the current path adds only its elements.
  BezierPath path = state().lineSettings;
  path.appendPath(path_);
  path_.removeAllPoints();
  strokePath(path);
}

void GraphicsContext::clipToCurrentPath(WindingRule rule) {
  BezierPath path = path_;
  path_.removeAllPoints();
  clipToPath(path, rule);
}

void GraphicsContext::replacePathWithStrokedPath() {
  BezierPath path = state().lineSettings;
  path.appendPath(path_);
  path_.removeAllPoints();
  // If no outline comes back, the current path is left empty.
  if (auto outline = path.strokedPath()) path_.appendPath(*outline);
}

void GraphicsContext::setLineWidth(double width) { state().lineSettings.setLineWidth(width); }
void GraphicsContext::setLineCap(LineCap cap) { state().lineSettings.setLineCapStyle(cap); }
void GraphicsContext::setLineJoin(LineJoin join) { state().lineSettings.setLineJoinStyle(join); }
void GraphicsContext::setMiterLimit(double limit) { state().lineSettings.setMiterLimit(limit); }
void GraphicsContext::setLineDash(std::vector<double> pattern, double phase) {
  state().lineSettings.setLineDash(std::move(pattern), phase);
}
const BezierPath& GraphicsContext::lineSettings() const { return state().lineSettings; }

void GraphicsContext::fillPath(const BezierPath& path) {
  DrawingOp op = makeOp(DrawingOpKind::Fill);
  op.path = path.elements();
  op.rect = path.controlPointBounds();
  op.windingRule = path.windingRule();
  record(std::move(op));
  const Color fill = state().fill;
  double alpha = state().alpha;
  render([&](cairo_t* cr) {
    addCairoPath(cr, path);
    cairo_set_fill_rule(cr, cairoFillRule(path.windingRule()));
    applySource(cr, fill);
    // A cairo fill takes no separate alpha, so a translucent fill clips to the path and paints
    // through it. The inner save keeps that clip from outlasting the paint.
    if (alpha < 1) {
      cairo_save(cr);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
    } else {
      cairo_fill(cr);
    }
  });
}

void GraphicsContext::strokePath(const BezierPath& path) {
  DrawingOp op = makeOp(DrawingOpKind::Stroke);
  op.path = path.elements();
  // The bounds of the control points, without the stroke's width.
  op.rect = path.controlPointBounds();
  op.color = state().stroke.rgba();
  op.colorSpace = state().stroke.colorSpace();
  op.lineWidth = path.lineWidth();
  record(std::move(op));
  const Color stroke = state().stroke;
  double alpha = state().alpha;
  render([&](cairo_t* cr) {
    addCairoPath(cr, path);
    applyStrokeSettings(cr, path);
    if (stroke.isPattern() || bitmap_->format() == BitmapFormat::Gray) {
      applySource(cr, stroke);
    } else {
      const auto& c = stroke.rgba();
      cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3] * alpha);
    }
    cairo_stroke(cr);
  });
}

void GraphicsContext::fillRect(const Rect& rect) { fillRect(rect, state().operation); }

// The operation replaces the state's for this one fill.
void GraphicsContext::fillRect(const Rect& rect, CompositingOperation operation) {
  DrawingOp op = makeOp(DrawingOpKind::FillRect);
  op.rect = rect;
  op.operation = operation;
  record(std::move(op));
  CompositingOperation saved = state().operation;
  // Render reads the operator from the state, so the state is changed around the call and put back
  // afterwards.
  state().operation = operation;
  const Color fill = state().fill;
  double alpha = state().alpha;
  render([&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    applySource(cr, fill);
    cairo_save(cr);
    // Clipping and painting confines the operators that also affect pixels outside a shape, such
    // as SourceIn, to the rect.
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  });
  state().operation = saved;
}

void GraphicsContext::clipToPath(const BezierPath& path) { clipToPath(path, path.windingRule()); }

// Intersects with the clip already in force, so a clip can only shrink; to widen it again, restore
// a state saved before. The rule given here overrides the path's own.
void GraphicsContext::clipToPath(const BezierPath& path, WindingRule rule) {
  DrawingOp op = makeOp(DrawingOpKind::Clip);
  op.path = path.elements();
  op.rect = path.controlPointBounds();
  op.windingRule = rule;
  record(std::move(op));
  addCairoPath(cr_, path);
  cairo_set_fill_rule(cr_, cairoFillRule(rule));
  cairo_clip(cr_);
}

void GraphicsContext::clipToRect(const Rect& rect) {
  DrawingOp op = makeOp(DrawingOpKind::ClipRect);
  op.rect = rect;
  record(std::move(op));
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Rect& rect, const BitmapImageRep& mask) {
  DrawingOp op = makeOp(DrawingOpKind::ClipMask);
  op.rect = rect;
  record(std::move(op));
  // The mask drawn through the transform into a device-sized alpha plane,
  // multiplied into the masks already in force.
  auto plane =
      BitmapImageRep::make(bitmap_->pixelsWide(), bitmap_->pixelsHigh(), BitmapFormat::Gray);
  if (!plane) return;
  cairo_t* pc = cairo_create(plane->cairoSurface());
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // With the context's own matrix, the mask lands where the same rect would be drawn.
  cairo_set_matrix(pc, &m);
  cairo_rectangle(pc, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(pc);
  // The mask's first row is its top: at the rect's max y in y-up space.
  cairo_translate(pc, rect.origin.x, rect.origin.y + rect.size.height);
  cairo_scale(pc, rect.size.width / mask.pixelsWide(), -rect.size.height / mask.pixelsHigh());
  cairo_set_source_surface(pc, mask.cairoSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(pc), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(pc), CAIRO_EXTEND_PAD);
  cairo_set_operator(pc, CAIRO_OPERATOR_SOURCE);
  cairo_paint(pc);
  // Under IN the old mask is scaled by the new plane's alpha, so two masks of 0.5 leave 0.25. Both
  // planes are in device pixels, hence the identity matrix, and the rect's clip is lifted so that
  // the whole plane is combined.
  if (state().mask) {
    cairo_identity_matrix(pc);
    cairo_reset_clip(pc);
    cairo_set_operator(pc, CAIRO_OPERATOR_IN);
    cairo_set_source_surface(pc, state().mask->cairoSurface(), 0, 0);
    cairo_paint(pc);
  }
  cairo_destroy(pc);
  // A new plane replaces the old one, which is never altered: saved states share the old pointer
  // and need it unchanged when they are restored.
  state().mask = plane;
}

// The box is in user space and follows cairo's clip; mask clips do not narrow it.
Rect GraphicsContext::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

void GraphicsContext::drawGradientInRect(const Gradient& gradient, const Rect& rect,
                                         double angleDegrees) {
  drawGradientInPath(gradient, *BezierPath::rect(rect), angleDegrees);
}

void GraphicsContext::drawGradientInPath(const Gradient& gradient, const BezierPath& path,
                                         double angleDegrees) {
  // The axis is fitted to the path's bounds, and the path itself then serves as the clip.
  Rect bounds = path.bounds();
  auto [start, end] = gradientAxisForRect(bounds, angleDegrees);
  DrawingOp op = makeOp(DrawingOpKind::LinearGradient);
  op.path = path.elements();
  op.rect = bounds;
  op.stops = gradient.stops();
  op.angle = angleDegrees;
  op.start = start;
  op.end = end;
  record(std::move(op));
  paintGradient(*this, gradient,
                kGradientDrawsBeforeStartingLocation | kGradientDrawsAfterEndingLocation, &path,
                [&] { return cairo_pattern_create_linear(start.x, start.y, end.x, end.y); });
}

// There is no clip of its own: with either option set the end colours run on to the current clip,
// and with none the paint stops at the ends of the axis.
void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end,
                                         unsigned options) {
  DrawingOp op = makeOp(DrawingOpKind::LinearGradient);
  op.stops = gradient.stops();
  op.start = start;
  op.end = end;
  record(std::move(op));
  paintGradient(*this, gradient, options, nullptr,
                [&] { return cairo_pattern_create_linear(start.x, start.y, end.x, end.y); });
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point c0, double r0, Point c1,
                                         double r1, unsigned options) {
  DrawingOp op = makeOp(DrawingOpKind::RadialGradient);
  op.stops = gradient.stops();
  op.start = c0;
  op.end = c1;
  op.startRadius = r0;
  op.endRadius = r1;
  record(std::move(op));
  paintGradient(*this, gradient, options, nullptr,
                [&] { return cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1); });
}

void GraphicsContext::drawAxialShading(const ShadingFunction& function, Point start, Point end,
                                       bool extendStart, bool extendEnd) {
  DrawingOp op = makeOp(DrawingOpKind::Shading);
  op.start = start;
  op.end = end;
  record(std::move(op));
  // One stop per device pixel along the axis (at least 256), so a step in
  // the function stays a step.
  AffineTransform t = ctm();
  Point a = t.apply(start), b = t.apply(end);
  // The axis length in points times the scale gives pixels: 300 points at scale 2 give 601
  // samples. The upper bound of 4096 limits how often the function is called.
  int samples =
      std::clamp(static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) * scale_) + 1, 256, 4096);
  double alpha = state().alpha;
  render([&](cairo_t* cr) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (int i = 0; i < samples; ++i) {
      // The last sample falls exactly on 1. The lower bound of 256 also rules out a division by
      // zero.
      double s = static_cast<double>(i) / (samples - 1);
      auto c = function(s);
      for (double& v : c) v = std::clamp(v, 0.0, 1.0);
      cairo_pattern_add_color_stop_rgba(pattern, s, c[0], c[1], c[2], c[3]);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    if (!extendStart || !extendEnd) {
      // Limit the paint to the band between the axis ends that are not extended.
      double dx = end.x - start.x, dy = end.y - start.y;
      double big = 1e5;
      // A vector across the axis, brought to a length of 1e5 so that the band reaches past the
      // drawing on both sides.
      double nx = -dy, ny = dx, ln = std::hypot(nx, ny);
      // When start and end coincide there is no direction, so no band is cut.
      if (ln > 0) {
        nx = nx / ln * big, ny = ny / ln * big;
        // An extended end is pushed far out along the axis. From (0, 0) to (10, 0), extending only
        // the start gives a band from x -1000000 to 10.
        Point s0 = extendStart ? Point{start.x - dx * big, start.y - dy * big} : start;
        Point e0 = extendEnd ? Point{end.x + dx * big, end.y + dy * big} : end;
        cairo_move_to(cr, s0.x + nx, s0.y + ny);
        cairo_line_to(cr, e0.x + nx, e0.y + ny);
        cairo_line_to(cr, e0.x - nx, e0.y - ny);
        cairo_line_to(cr, s0.x - nx, s0.y - ny);
        cairo_close_path(cr);
        cairo_clip(cr);
      }
    }
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
  });
}

// Draws the part src, in the bitmap's pixels, scaled into rect, in user space. An empty src or
// rect draws and records nothing, which also keeps zero out of the divisions below.
void GraphicsContext::drawBitmap(const BitmapImageRep& rep, const Rect& src, const Rect& rect,
                                 CompositingOperation operation, double fraction, bool upright) {
  if (isEmptyRect(rect) || isEmptyRect(src)) return;
  DrawingOp op = makeOp(DrawingOpKind::Image);
  op.rect = rect;
  op.operation = operation;
  op.alpha = state().alpha * fraction;
  record(std::move(op));
  CompositingOperation saved = state().operation;
  state().operation = operation;
  double alpha = state().alpha * fraction;
  cairo_filter_t filter = cairoFilter(state().interpolation);
  // Upright in a flipped context means the first row at the rect's min y.
  bool topAtMinY = state().flipped && upright;
  render([&](cairo_t* cr) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // User units per bitmap pixel: 40 pixels across a width of 20 give 0.5.
    double sx = rect.size.width / src.size.width, sy = rect.size.height / src.size.height;
    if (topAtMinY) {
      cairo_translate(cr, rect.origin.x, rect.origin.y);
      cairo_scale(cr, sx, sy);
    } else {
      // Starts at max y and runs downwards, which puts the first row at the top in y-up space.
      cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
      cairo_scale(cr, sx, -sy);
    }
    // A part of the bitmap is a surface of its own, so that filtering at its
    // edges repeats its own border pixels, not its neighbours.
    bool whole = src.origin.x == 0 && src.origin.y == 0 && src.size.width == rep.pixelsWide() &&
                 src.size.height == rep.pixelsHigh();
    // Taking a reference for the whole bitmap lets the destroy at the end serve both cases.
    cairo_surface_t* part =
        whole ? cairo_surface_reference(rep.cairoSurface())
              : cairo_surface_create_for_rectangle(rep.cairoSurface(), src.origin.x, src.origin.y,
                                                   src.size.width, src.size.height);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Without padding, filtering at the rect's border would mix in transparent pixels and soften
    // the edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(part);
  });
  state().operation = saved;
}

// Redirects drawing into a group until endTransparencyLayer. The op is recorded and the state
// saved before the settings are reset, so the outer shadow, alpha and mask wait underneath for the
// finished layer.
void GraphicsContext::beginTransparencyLayer() {
  record(makeOp(DrawingOpKind::BeginLayer));
  saveGraphicsState();
  cairo_push_group(cr_);
  // Inside the layer nothing casts a shadow; the layer does as a whole.
  state().shadow.reset();
  // The outer alpha and mask apply once to the layer as a whole; left in force here they would act
  // on the contents as well.
  state().alpha = 1;
  state().mask.reset();
  ++layerDepth_;
}

// Graphics states saved inside the layer must be restored before this call, since it pops just the
// one that the begin saved.
void GraphicsContext::endTransparencyLayer() {
  if (layerDepth_ == 0) {
    log("GraphicsContext: end of a transparency layer that was not begun");
    return;
  }
  --layerDepth_;
  // The group was pushed after the save, so it has to be popped before the restore.
  cairo_pattern_t* layer = cairo_pop_group(cr_);
  restoreGraphicsState();
  // Recorded after the restore, so the op carries the outer settings with which the layer is
  // composited.
  record(makeOp(DrawingOpKind::EndLayer));
  double alpha = state().alpha;
  // Going through render gives the layer one shadow cast by its combined shape, along with the
  // outer operator and mask.
  render([&](cairo_t* cr) {
    cairo_set_source(cr, layer);
    cairo_paint_with_alpha(cr, alpha);
  });
  cairo_pattern_destroy(layer);
}

void GraphicsContext::flush() {
  // Completes pending cairo drawing in the bitmap's memory before the representation is marked as
  // changed.
  cairo_surface_flush(bitmap_->cairoSurface());
  bitmap_->markDirty();
}

}  // namespace platform
