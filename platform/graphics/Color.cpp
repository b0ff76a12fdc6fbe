/*
 * Colour values as RGBA components tagged with a colour space, or as an image pattern. The
 * component factories go through two helpers, one storing a grey level in all three channels and
 * one storing red, green and blue; HSB input is turned into RGB first, and HSB readings are worked
 * out from RGB on demand. Converting, blending or changing alpha builds a new object and leaves
 * the receiver as it was. Patterns have no meaningful components, so conversion to another space
 * and blending answer null for them. A colour reaches the drawing side through the current
 * graphics context, which has to be in place before the set calls.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Format.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

namespace {

// The level is stored twice: in the three channels, so code reading RGB needs no special case for
// greys, and as the white value that whiteComponent and description read back.
std::shared_ptr<Color> makeWhite(ColorSpace space, double w, double a) {
  return std::make_shared<Color>(space, std::array<double, 4>{w, w, w, a}, w);
}
std::shared_ptr<Color> makeRGB(ColorSpace space, double r, double g, double b, double a) {
  return std::make_shared<Color>(space, std::array<double, 4>{r, g, b, a});
}

}  // namespace

// Hue is a fraction of a full turn and wraps, so 1 gives the same red as 0 and -0.25 the same as
// 0.75. With no saturation the hue is ignored and the result is grey.
std::array<double, 3> rgbFromHSB(double h, double s, double v) {
  if (s <= 0) return {v, v, v};
  double hh = (h - std::floor(h)) * 6.0;
  // The remainder matters when a tiny negative hue rounds up to a full turn: hh is then 6 and has
  // to land in sector 0.
  int sector = static_cast<int>(hh) % 6;
  double f = hh - std::floor(hh);
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

// The inverse of rgbFromHSB. Greys have no hue and report 0; black also reports saturation 0,
// which avoids dividing by zero. For (1, 0, 0.5), red is largest, so h is -0.5, then -0.083 after
// the division by 6, and 0.917 once wrapped; rgbFromHSB takes that back through sector 5 to the
// same components.
std::array<double, 3> hsbFromRGB(double r, double g, double b) {
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double delta = mx - mn;
  double h = 0;
  if (delta > 0) {
    if (mx == r) {
      h = (g - b) / delta;
    } else if (mx == g) {
      h = 2 + (b - r) / delta;
    } else {
      h = 4 + (r - g) / delta;
    }
    h /= 6;
    // Negative only when red is largest and blue exceeds green, the stretch between magenta and
    // red.
    if (h < 0) h += 1;
  }
  double s = mx > 0 ? delta / mx : 0;
  return {h, s, mx};
}

Color::Color(ColorSpace space, std::array<double, 4> rgba, double white)
    : space_(space), rgba_(rgba), white_(white) {}

std::shared_ptr<Color> Color::calibratedWhite(double w, double a) {
  return makeWhite(ColorSpace::CalibratedWhite, w, a);
}
std::shared_ptr<Color> Color::calibratedRGB(double r, double g, double b, double a) {
  return makeRGB(ColorSpace::CalibratedRGB, r, g, b, a);
}
std::shared_ptr<Color> Color::deviceWhite(double w, double a) {
  return makeWhite(ColorSpace::DeviceWhite, w, a);
}
std::shared_ptr<Color> Color::deviceRGB(double r, double g, double b, double a) {
  return makeRGB(ColorSpace::DeviceRGB, r, g, b, a);
}
std::shared_ptr<Color> Color::white(double w, double a) {
  return makeWhite(ColorSpace::GenericWhite, w, a);
}
std::shared_ptr<Color> Color::rgb(double r, double g, double b, double a) {
  return makeRGB(ColorSpace::GenericRGB, r, g, b, a);
}
std::shared_ptr<Color> Color::deviceHSB(double h, double s, double b, double a) {
  auto c = rgbFromHSB(h, s, b);
  return makeRGB(ColorSpace::DeviceRGB, c[0], c[1], c[2], a);
}
std::shared_ptr<Color> Color::calibratedHSB(double h, double s, double b, double a) {
  auto c = rgbFromHSB(h, s, b);
  return makeRGB(ColorSpace::CalibratedRGB, c[0], c[1], c[2], a);
}

// Null without an image. The components are a placeholder, opaque black, which the component
// getters will report.
std::shared_ptr<Color> Color::patternColor(std::shared_ptr<Image> image, Size spacing) {
  if (!image) return nullptr;
  auto color = std::make_shared<Color>(ColorSpace::Pattern, std::array<double, 4>{0, 0, 0, 1});
  color->patternImage_ = std::move(image);
  color->patternSpacing_ = spacing;
  return color;
}

// The platform's catalogue colours, as fixed values.
const std::shared_ptr<Color>& Color::whiteColor() {
  // Built on the first call and shared by all later callers, as are the other catalogue colours
  // below.
  static const std::shared_ptr<Color> color = white(1, 1);
  return color;
}
const std::shared_ptr<Color>& Color::blackColor() {
  static const std::shared_ptr<Color> color = white(0, 1);
  return color;
}
const std::shared_ptr<Color>& Color::clearColor() {
  static const std::shared_ptr<Color> color = white(0, 0);
  return color;
}
const std::shared_ptr<Color>& Color::alternateSelectedControlColor() {
  static const std::shared_ptr<Color> color = rgb(0.0, 0.388, 0.882, 1);
  return color;
}
const std::shared_ptr<Color>& Color::windowBackgroundColor() {
  static const std::shared_ptr<Color> color = white(0.925, 1);
  return color;
}
const std::shared_ptr<Color>& Color::selectedMenuItemColor() {
  static const std::shared_ptr<Color> color = rgb(0.0, 0.388, 0.882, 1);
  return color;
}
const std::shared_ptr<Color>& Color::selectedTextBackgroundColor() {
  static const std::shared_ptr<Color> color = rgb(0.7, 0.84, 1.0, 1);
  return color;
}
const std::shared_ptr<Color>& Color::gridColor() {
  static const std::shared_ptr<Color> color = white(0.8, 1);
  return color;
}
const std::shared_ptr<Color>& Color::controlTextColor() {
  static const std::shared_ptr<Color> color = white(0, 0.85);
  return color;
}
const std::shared_ptr<Color>& Color::systemBlueColor() {
  static const std::shared_ptr<Color> color = rgb(0.0, 0.478, 1.0, 1);
  return color;
}
const std::shared_ptr<Color>& Color::secondaryLabelColor() {
  static const std::shared_ptr<Color> color = white(0, 0.5);
  return color;
}
const std::shared_ptr<Color>& Color::disabledControlTextColor() {
  static const std::shared_ptr<Color> color = white(0, 0.25);
  return color;
}
const std::shared_ptr<Color>& Color::lightGrayColor() {
  static const std::shared_ptr<Color> color = white(2.0 / 3.0, 1);
  return color;
}

bool Color::isWhiteSpace() const {
  return space_ == ColorSpace::CalibratedWhite || space_ == ColorSpace::DeviceWhite ||
         space_ == ColorSpace::GenericWhite;
}
bool Color::isRGBSpace() const {
  return space_ == ColorSpace::CalibratedRGB || space_ == ColorSpace::DeviceRGB ||
         space_ == ColorSpace::GenericRGB;
}

double Color::whiteComponent() const {
  if (isWhiteSpace()) return white_;
  // Rec. 709 luma weights, which add up to 1, so equal channels keep their level; pure red gives
  // 0.2126.
  return 0.2126 * rgba_[0] + 0.7152 * rgba_[1] + 0.0722 * rgba_[2];
}
double Color::hueComponent() const { return hsbFromRGB(rgba_[0], rgba_[1], rgba_[2])[0]; }
double Color::saturationComponent() const { return hsbFromRGB(rgba_[0], rgba_[1], rgba_[2])[1]; }
double Color::brightnessComponent() const { return hsbFromRGB(rgba_[0], rgba_[1], rgba_[2])[2]; }

// Alpha is counted: white plus alpha makes 2, RGB plus alpha makes 4.
int Color::numberOfComponents() const {
  if (isPattern()) return 1;
  return isWhiteSpace() ? 2 : 4;
}

// Between RGB spaces the numbers are copied unchanged and just the tag differs. Going to a white
// space drops the hue for good: converting back yields a grey. A pattern converts to the pattern
// space alone, as a copy.
std::shared_ptr<Color> Color::colorUsingColorSpace(ColorSpace space) const {
  if (isPattern() || space == ColorSpace::Pattern) {
    return space == space_ ? std::make_shared<Color>(*this) : nullptr;
  }
  switch (space) {
    case ColorSpace::CalibratedWhite:
    case ColorSpace::DeviceWhite:
    case ColorSpace::GenericWhite:
      return makeWhite(space, whiteComponent(), rgba_[3]);
    default:
      return makeRGB(space, rgba_[0], rgba_[1], rgba_[2], rgba_[3]);
  }
}

std::shared_ptr<Color> Color::colorWithAlphaComponent(double alpha) const {
  // Copying the whole object keeps the space, the white value and any pattern image.
  auto color = std::make_shared<Color>(*this);
  color->rgba_[3] = alpha;
  return color;
}

// The result is in the generic RGB space whatever the inputs were, even for two greys. Alpha is
// mixed like the channels, and fractions outside 0…1 are clamped.
std::shared_ptr<Color> Color::blendedColorWithFraction(double fraction, const Color& other) const {
  if (isPattern() || other.isPattern()) return nullptr;
  const double f = std::clamp(fraction, 0.0, 1.0);
  std::array<double, 4> mixed{};
  for (std::size_t i = 0; i < 4; ++i) mixed[i] = rgba_[i] + (other.rgba_[i] - rgba_[i]) * f;
  return rgb(mixed[0], mixed[1], mixed[2], mixed[3]);
}

// Level 0.25 turns a channel of 0.8 into 0.6. Null for a pattern, as with any blend.
std::shared_ptr<Color> Color::shadowWithLevel(double level) const {
  // Only the colour darkens: the alpha stays.
  return blendedColorWithFraction(level, *rgb(0, 0, 0, rgba_[3]));
}

void Color::set() const {
  setFill();
  setStroke();
}
void Color::setFill() const {
  // Without a current context the call does nothing.
  if (auto context = GraphicsContext::currentContext()) context->setFillColor(*this);
}
void Color::setStroke() const {
  if (auto context = GraphicsContext::currentContext()) context->setStrokeColor(*this);
}

// Components must match exactly, and so must the space: white in GenericWhite differs from (1, 1,
// 1, 1) in GenericRGB. The white value needs no check of its own, since makeWhite repeats it in
// the channels.
bool Color::isEqual(const Color& other) const {
  return space_ == other.space_ && rgba_ == other.rgba_ && patternImage_ == other.patternImage_;
}

std::string Color::description() const {
  // Indexed by the enum's numeric value, so the names must stay in the order of the ColorSpace
  // enumerators, with one entry for each.
  static constexpr const char* kNames[] = {"CalibratedWhite", "CalibratedRGB", "DeviceWhite",
                                           "DeviceRGB",       "GenericWhite",  "GenericRGB",
                                           "Pattern"};
  const char* name = kNames[static_cast<int>(space_)];
  if (isWhiteSpace()) return format("%s %g %g", name, white_, rgba_[3]);
  return format("%s %g %g %g %g", name, rgba_[0], rgba_[1], rgba_[2], rgba_[3]);
}

}  // namespace platform
