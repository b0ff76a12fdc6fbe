// The shadow blur against its plain form (bench/platform/BlurReference.h), on
// the planes a shadow blurs: a control's shape in a mask as large as its
// clip, at the blur radii the theme uses. BM_Blur/<case> against
// BM_Blur_Reference/<case>; both give the same samples.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/BenchDrawing.h"
#include "bench/platform/BlurReference.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Blur.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"

namespace {

struct BlurCase {
  const char* name;
  int width, height;     // the mask: the clip plus the blur's margin
  double x, y, w, h, r;  // the shape: a rounded rectangle
  double sigma;
};

const BlurCase kBlurCases[] = {
    // A themed button's shadow at 2x: the shape fills most of its bitmap.
    {"button", 256, 80, 8, 8, 224, 48, 8, 2},
    // The 64-point square of the shadow benchmark in its 96-point bitmap.
    {"square", 112, 112, 24, 24, 64, 64, 0, 2},
    // A button in a window-sized clip: most of the plane stays empty.
    {"button_in_window", 900, 600, 340, 280, 224, 48, 8, 4},
};

std::vector<std::uint8_t> shapePlane(const BlurCase& c, int* stride) {
  *stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, c.width);
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(*stride * c.height));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(plane.data(), CAIRO_FORMAT_A8,
                                                                 c.width, c.height, *stride);
  cairo_t* cr = cairo_create(surface);
  bench::roundedRectPath(cr, c.x, c.y, c.w, c.h, c.r);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return plane;
}

template <class Blur>
void runBlur(benchmark::State& state, Blur blur) {
  const BlurCase& c = kBlurCases[state.range(0)];
  int stride = 0;
  const auto shape = shapePlane(c, &stride);
  auto plane = shape;
  for (auto _ : state) {
    std::memcpy(plane.data(), shape.data(), shape.size());
    blur(plane.data(), c.width, c.height, stride, c.sigma);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetLabel(c.name);
}

void BM_Blur(benchmark::State& state) {
  runBlur(state, [](std::uint8_t* data, int width, int height, int stride, double sigma) {
    platform::blurAlphaPlane(data, width, height, stride, sigma);
  });
}
BENCHMARK(BM_Blur)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Blur_Reference(benchmark::State& state) { runBlur(state, bench::referenceBlurAlphaPlane); }
BENCHMARK(BM_Blur_Reference)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A shadowed button drawn into a window-sized bitmap whose clip is the whole
// window: our layer against the same shadow made over the whole clip with the
// plain blur (the mask as large as the clip, as a shadow was made before it
// kept to its shape).
constexpr double kWindowWidth = 900, kWindowHeight = 600, kShadowBlurRadius = 8;

void BM_ShadowInWindow(benchmark::State& state) {
  auto context = platform::GraphicsContext::bitmapContext({kWindowWidth, kWindowHeight}, 1);
  platform::Shadow shadow(platform::Color::calibratedWhite(0, 0.5), kShadowBlurRadius, {0, -2});
  auto path = platform::BezierPath::roundedRect(platform::makeRect(340, 280, 224, 48), 8, 8);
  for (auto _ : state) {
    context->saveGraphicsState();
    context->setShadow(shadow);
    context->setFillColor(*platform::Color::whiteColor());
    context->fillPath(*path);
    context->restoreGraphicsState();
  }
  context->flush();
}
BENCHMARK(BM_ShadowInWindow)->Unit(benchmark::kMicrosecond);

void BM_ShadowInWindow_WholeClip(benchmark::State& state) {
  const int width = static_cast<int>(kWindowWidth), height = static_cast<int>(kWindowHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const double sigma = kShadowBlurRadius / 2;
  const int margin = platform::blurMargin(sigma);
  // The button of BM_ShadowInWindow, in cairo's top-down space.
  auto shape = [](cairo_t* c) { bench::roundedRectPath(c, 340, 600 - 280 - 48, 224, 48, 8); };
  for (auto _ : state) {
    // The clip shifted back by the offset (0, 2 down), grown by the margin.
    const int mx0 = -margin, my0 = -2 - margin;
    const int mw = width + 2 * margin, mh = height + 2 * margin;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    cairo_surface_set_device_offset(mask, -mx0, -my0);
    cairo_t* mc = cairo_create(mask);
    shape(mc);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    bench::referenceBlurAlphaPlane(cairo_image_surface_get_data(mask), mw, mh,
                                   cairo_image_surface_get_stride(mask), sigma);
    cairo_surface_mark_dirty(mask);
    cairo_surface_set_device_offset(mask, 0, 0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_mask_surface(cr, mask, mx0, my0 + 2);
    cairo_surface_destroy(mask);
    shape(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ShadowInWindow_WholeClip)->Unit(benchmark::kMicrosecond);

}  // namespace
