/*
 * Computes the colours of a vertical ramp and paints it over a rectangle or inside the current
 * path. Changing a colour or the shiny flag goes through rebuild(), which drops the cached
 * function and shading and makes new ones from the stored components. Drawing then takes the
 * cached shading, defined in unit space, and stretches it to the bounds through the context's
 * transform.
 */
#include "QNKit/theme/QuartzGradient.h"

#include <algorithm>

QuartzGradient::QuartzGradient() = default;

std::shared_ptr<QuartzGradient> QuartzGradient::quartzGradientWithBaseColor(
    const std::shared_ptr<const platform::Color>& baseColor, std::int32_t gradientType) {
  auto gradient = std::make_shared<QuartzGradient>();
  gradient->setColorsUsingBaseColor(baseColor, gradientType);
  return gradient;
}

namespace {

std::shared_ptr<const platform::Color> calibrated(const std::shared_ptr<const platform::Color>& c) {
  if (!c) return nullptr;
  return c->colorUsingColorSpace(platform::ColorSpace::CalibratedRGB);
}

// A null colour becomes transparent black, so clearing an end colour still leaves a ramp that can
// be evaluated.
std::array<float, 4> componentsOf(const std::shared_ptr<const platform::Color>& c) {
  if (!c) return {0, 0, 0, 0};
  const auto& v = c->rgba();
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
          static_cast<float>(v[3])};
}

}  // namespace

void QuartzGradient::setStartColor(const std::shared_ptr<const platform::Color>& color) {
  startColor_ = calibrated(color);
  start_ = componentsOf(startColor_);
  rebuild();
}

void QuartzGradient::setDestinationColor(const std::shared_ptr<const platform::Color>& color) {
  destinationColor_ = calibrated(color);
  destination_ = componentsOf(destinationColor_);
  rebuild();
}

void QuartzGradient::setColorsUsingBaseColor(const std::shared_ptr<const platform::Color>& base,
                                             std::int32_t type) {
  // Types 4 to 6 use the same shifts as 1 to 3 with the ends swapped. An unlisted type keeps the
  // current shift_, which is 0 on a new gradient and so gives a flat fill.
  bool inverted = type >= 4 && type <= 6;
  switch (type) {
    case 1:
    case 4:
      shift_ = 0.1f;
      break;
    case 2:
    case 5:
      shift_ = 0.15f;
      break;
    case 3:
    case 6:
      shift_ = 0.2f;
      break;
    default:
      break;
  }
  baseColor_ = calibrated(base);
  std::array<float, 4> c = componentsOf(baseColor_);
  float r = c[0], g = c[1], b = c[2];
  // The largest channel decides how far the base must move so that both ends fit around it. Grey
  // 0.95 with type 2 has s = 0.15 and k = 0.10, so the base drops to 0.85 and the ends are 1.0 and
  // 0.70.
  float m = std::max({r, g, b, 0.0f});
  float s = shift_;
  float k = 0;
  if (m > 0.5f) {
    if (m + s > 1) k = m + s - 1;
  } else if (m - s < 0) {
    // k is negative here, so subtracting it lightens the base: 0.05 with s = 0.1 becomes 0.10,
    // with ends 0.2 and 0.
    k = m - s;
  }
  r -= k, g -= k, b -= k;
  // The sign flips only after the fitting above, which needs a positive s. shift_ keeps the
  // negative value.
  if (inverted) {
    s = -s;
    shift_ = s;
  }
  setStartColor(platform::Color::calibratedRGB(r + s, g + s, b + s, c[3]));
  setDestinationColor(platform::Color::calibratedRGB(r - s, g - s, b - s, c[3]));
}

void QuartzGradient::setShiny(bool shiny) {
  shiny_ = shiny;
  rebuild();
}

// t = 1 yields start and t = 0 yields destination, so the start colour lies at y = 1 of the unit
// space.
std::array<double, 4> QuartzGradient::evaluate(const std::array<float, 4>& start,
                                               const std::array<float, 4>& destination, double t) {
  float ft = static_cast<float>(t);
  std::array<double, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = start[i] * ft + destination[i] * (1 - ft);
  return out;
}

// Ignores the stored colours and returns opaque grey: falling from 75/255 to black at 0.22, black
// up to 0.44, then rising to 242/255 at 1.
std::array<double, 4> QuartzGradient::evaluateShiny(double input) {
  float t = static_cast<float>(input);
  double low = 0, high = 0, f = 0;
  constexpr float k75 = 75 / 255.0f, k65 = 65 / 255.0f, k130 = 130 / 255.0f, k242 = 242 / 255.0f;
  if (t < 0.22) {
    f = t / 0.22, low = k75, high = 0;
  } else if (t < 0.44) {
    f = 0, low = 0, high = 0;
  } else if (t < 0.5f) {
    // The divisor 0.14 (not 0.06) leaves a hard edge at mid-height.
    f = (t - 0.44) / 0.14, low = 0, high = k65;
  } else if (t < 0.79) {
    f = (t - 0.5) / 0.29, low = k65, high = k130;
  } else {
    f = (t - 0.79) / 0.21, low = k130, high = k242;
  }
  double v = static_cast<float>((1 - f) * low + f * high);
  return {v, v, v, 1};
}

std::shared_ptr<const QuartzGradientFunction> QuartzGradient::functionRef() {
  if (!functionRef_) {
    auto function = std::make_shared<QuartzGradientFunction>();
    if (shiny_) {
      function->evaluate = &QuartzGradient::evaluateShiny;
    } else {
      function->evaluate = [start = start_, destination = destination_](double t) {
        return evaluate(start, destination, t);
      };
    }
    functionRef_ = function;
  }
  return functionRef_;
}

std::shared_ptr<const QuartzGradientShading> QuartzGradient::shadingRef() {
  if (!shadingRef_) {
    auto function = functionRef();
    if (!function) return nullptr;
    shadingRef_ = std::make_shared<QuartzGradientShading>(
        QuartzGradientShading{startPoint_, destinationPoint_, function});
  }
  return shadingRef_;
}

// A shading already cached keeps the function it was built with; the new one is picked up when the
// shading is next made.
void QuartzGradient::setFunctionRef(std::shared_ptr<const QuartzGradientFunction> function) {
  functionRef_ = std::move(function);
}

void QuartzGradient::setShadingRef(std::shared_ptr<const QuartzGradientShading> shading) {
  shadingRef_ = std::move(shading);
}

// Both caches must be cleared before shadingRef() runs, or the new shading would wrap the old
// function.
void QuartzGradient::rebuild() {
  setFunctionRef(nullptr);
  setShadingRef(nullptr);
  shadingRef();
}

void QuartzGradient::draw(platform::GraphicsContext* context, const platform::Rect& bounds,
                          bool clipToPath) {
  if (!context) return;
  auto shading = shadingRef();
  if (!shading) return;
  // The clip and transform below last only until the matching restore.
  context->saveGraphicsState();
  if (clipToPath) {
    context->clipToCurrentPath();
  } else {
    context->clipToRect(bounds);
  }
  // Clipping comes first because bounds is in the caller's coordinates. After both calls, bounds
  // at (10, 20) sized 100 by 40 map unit point (0, 1) to (10, 60).
  context->translateCTM(bounds.origin.x, bounds.origin.y);
  context->scaleCTM(bounds.size.width, bounds.size.height);
  // Extended at neither end.
  context->drawAxialShading(shading->function->evaluate, shading->start, shading->end, false,
                            false);
  context->restoreGraphicsState();
}

void QuartzGradient::drawRectInContext(platform::GraphicsContext* context,
                                       const platform::Rect& bounds) {
  draw(context, bounds, false);
}

void QuartzGradient::drawClippedToPathInContext(platform::GraphicsContext* context,
                                                const platform::Rect& bounds) {
  draw(context, bounds, true);
}
