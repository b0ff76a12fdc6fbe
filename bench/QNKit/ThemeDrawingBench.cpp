// Drawing cost of our graphics layer against the same drawing done directly
// with cairo and pango in the same run: a themed button (outer shadow,
// gradient fill, border, title) into a 2x bitmap, and one 64x64 shadow. cairo
// has no blur, so the bare side calls the same box blur our layer uses.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "QNKit/theme/QNTheme.h"
#include "bench/BenchDrawing.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace {

// Sizes are in user units and kScale turns them into pixels, so the 120 by 32 button fills a 240
// by 64 bitmap.
constexpr double kButtonWidth = 120, kButtonHeight = 32, kScale = 2;
constexpr double kShadowSide = 64, kShadowBlur = 4;

// A shadow the cairo way: the shape into an alpha plane, blurred, masked in.
void bareShadow(cairo_t* cr, int width, int height, double blur, double dx, double dy,
                const std::function<void(cairo_t*)>& shape) {
  // The blur parameter is half the blur width in pixels: a blur of 2 at scale 2 gives 2 * 2 / 2 =
  // 2. The margin on every side gives the blurred edge room beyond the canvas.
  int margin = platform::blurMargin(blur * kScale / 2);
  cairo_surface_t* mask =
      cairo_image_surface_create(CAIRO_FORMAT_A8, width + 2 * margin, height + 2 * margin);
  // The device offset shifts all drawing by the margin, so the shape can be drawn with the
  // caller's own matrix and still land inside the enlarged plane.
  cairo_surface_set_device_offset(mask, margin, margin);
  cairo_t* mc = cairo_create(mask);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_set_matrix(mc, &m);
  shape(mc);
  cairo_destroy(mc);
  // The blur works on the raw bytes, so cairo must finish its drawing first and be told
  // afterwards, by the mark_dirty call, that the pixels changed.
  cairo_surface_flush(mask);
  platform::blurAlphaPlane(cairo_image_surface_get_data(mask), width + 2 * margin,
                           height + 2 * margin, cairo_image_surface_get_stride(mask),
                           blur * kScale / 2);
  cairo_surface_mark_dirty(mask);
  // With the offset back at zero, the mask is placed by its real top left corner and the margin is
  // subtracted by hand below.
  cairo_surface_set_device_offset(mask, 0, 0);
  cairo_save(cr);
  // Under the identity matrix dx and dy count in device pixels with y growing downwards. The
  // surrounding save and restore give the caller its scaled, flipped matrix back.
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
  cairo_mask_surface(cr, mask, dx - margin, dy - margin);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

void BM_ThemedButton_OurLayer(benchmark::State& state) {
  // Theme values are fetched once ahead of the loop, so the time covers the bitmap and the drawing
  // but not the theme lookups.
  QNTheme& theme = *QNTheme::sharedTheme();
  auto attributes = theme.textAttributesWithControlSize(platform::ControlSize::Regular, false,
                                                        platform::Color::blackColor(), nullptr);
  auto gradient =
      theme.buttonFillGradientForUIState(QNThemeUIStatePressed | QNThemeUIStateInactive, false);
  auto shadow = theme.buttonOuterShadowForUIState(QNThemeUIStateNormal, false);
  auto border = platform::Color::deviceWhite(0, 0.35);
  for (auto _ : state) {
    auto context = platform::GraphicsContext::bitmapContext({kButtonWidth, kButtonHeight}, kScale);
    platform::GraphicsContext::Scope scope(context);
    auto path = platform::BezierPath::roundedRect(platform::makeRect(4, 4, 112, 24), 4, 4);
    // The shadow is set only for this white fill. Restoring the state keeps the gradient, border
    // and title from casting one too.
    context->saveGraphicsState();
    context->setShadow(*shadow);
    context->setFillColor(*platform::Color::whiteColor());
    context->fillPath(*path);
    context->restoreGraphicsState();
    gradient->drawInBezierPath(*path, -90);
    context->setStrokeColor(*border);
    context->strokePath(*path);
    platform::StringDrawing::drawInRect("Button", platform::makeRect(36, 8, 60, 18), attributes);
    context->flush();
    benchmark::DoNotOptimize(context->bitmap()->cairoSurface());
  }
}
BENCHMARK(BM_ThemedButton_OurLayer)->Unit(benchmark::kMicrosecond);

void BM_ThemedButton_BareCairo(benchmark::State& state) {
  // The default font map belongs to Pango and is not released here; the context created from it
  // is, after the loop.
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  PangoContext* pango = pango_font_map_create_context(fontMap);
  pango_cairo_context_set_resolution(pango, 72);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 13px");
  const int w = static_cast<int>(kButtonWidth * kScale),
            h = static_cast<int>(kButtonHeight * kScale);
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // Puts the origin at the bottom left with y growing upwards: the point (4, 4) lands on pixel
    // (8, 64 - 2 * 4) = (8, 56).
    cairo_translate(cr, 0, h);
    cairo_scale(cr, kScale, -kScale);
    // Used twice: in the alpha plane only its coverage counts, on the canvas it paints the white
    // base.
    auto shape = [](cairo_t* c) {
      bench::roundedRectPath(c, 4, 4, 112, 24, 4);
      cairo_set_source_rgb(c, 1, 1, 1);
      cairo_fill(c);
    };
    // The offset is already in pixels, so kScale moves the shadow down by one user unit.
    bareShadow(cr, w, h, 2, 0, kScale, shape);
    shape(cr);
    cairo_save(cr);
    bench::roundedRectPath(cr, 4, 4, 112, 24, 4);
    cairo_clip(cr);
    // Runs from the button's top edge, 4 + 24 = 28, down to its bottom edge at 4, lighter at the
    // top.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 28, 0, 4);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.7, 0.7, 0.7);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.5, 0.5, 0.5);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    // Drops the clip before the border is stroked; the line is centred on the edge, so its outer
    // half would otherwise be cut off.
    cairo_restore(cr);
    bench::roundedRectPath(cr, 4, 4, 112, 24, 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The layout is built anew in each pass, so shaping the title is part of the measured time.
    PangoLayout* layout = pango_layout_new(pango);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "Button", -1);
    cairo_save(cr);
    cairo_rectangle(cr, 36, 8, 60, 18);
    cairo_clip(cr);
    // Pango lays text out downwards from its origin, so the origin moves to the top of the title
    // box, 8 + 18 = 26, and y is flipped back to keep the glyphs upright.
    cairo_translate(cr, 36, 26);
    cairo_scale(cr, 1, -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(surface);
    cairo_surface_destroy(surface);
  }
  pango_font_description_free(font);
  g_object_unref(pango);
}
BENCHMARK(BM_ThemedButton_BareCairo)->Unit(benchmark::kMicrosecond);

void BM_Shadow64_OurLayer(benchmark::State& state) {
  // One bitmap at scale 1 serves the whole run, so its creation is not timed, unlike in the button
  // benchmarks.
  auto context = platform::GraphicsContext::bitmapContext({96, 96}, 1);
  platform::Shadow shadow(platform::Color::calibratedWhite(0, 0.5), kShadowBlur, {0, -2});
  for (auto _ : state) {
    context->saveGraphicsState();
    context->setShadow(shadow);
    context->setFillColor(*platform::Color::whiteColor());
    context->fillRect(platform::makeRect(16, 16, kShadowSide, kShadowSide));
    context->restoreGraphicsState();
  }
  context->flush();
}
BENCHMARK(BM_Shadow64_OurLayer)->Unit(benchmark::kMicrosecond);

void BM_Shadow64_BareCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 96);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    // The same halving as in bareShadow, at scale 1: 4 / 2 = 2.
    int margin = platform::blurMargin(kShadowBlur / 2);
    int side = static_cast<int>(kShadowSide) + 2 * margin;
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, 96 + 2 * margin, 96 + 2 * margin);
    cairo_t* mc = cairo_create(mask);
    // Here the margin is added to the coordinates directly instead of through a device offset.
    cairo_rectangle(mc, 16 + margin, 16 + margin, kShadowSide, kShadowSide);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    platform::blurAlphaPlane(cairo_image_surface_get_data(mask), 96 + 2 * margin, 96 + 2 * margin,
                             cairo_image_surface_get_stride(mask), kShadowBlur / 2);
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    // Subtracting the margin cancels the shift inside the mask, and the 2 moves the shadow down,
    // as y grows downwards here: the square at (16, 16) casts its shadow from (16, 18).
    cairo_mask_surface(cr, mask, -margin, 2 - margin);
    cairo_surface_destroy(mask);
    // Drawn after the shadow, so the opaque square covers all of it but the part that spreads past
    // its edges.
    cairo_rectangle(cr, 16, 16, kShadowSide, kShadowSide);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    benchmark::DoNotOptimize(side);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_Shadow64_BareCairo)->Unit(benchmark::kMicrosecond);

}  // namespace
