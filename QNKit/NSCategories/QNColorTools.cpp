/*
 * Builds colours from fixed greys or from a packed number, and re-expresses a colour in its own
 * colour space. The three hex constructors share one channel extractor and differ only in the
 * platform factory that receives the fractions. Nothing is kept between calls.
 */
#include "QNKit/NSCategories/QNColorTools.h"

namespace QNColorTools {

namespace {
// Shifts the wanted byte down, masks it and scales it to 0..1: for 0x336699, shift 8 gives 0x66 =
// 102, so 0.4.
double channel(std::uint32_t rgb, int shift) { return ((rgb >> shift) & 0xff) / 255.0; }
}  // namespace

std::shared_ptr<platform::Color> lightSelectionColor() {
  return platform::Color::calibratedRGB(0.86, 0.86, 0.86, 1);
}
std::shared_ptr<platform::Color> darkSelectionColor() {
  return platform::Color::calibratedRGB(0.7, 0.7, 0.7, 1);
}
std::shared_ptr<platform::Color> lightToolbarBackgroundColor() {
  return platform::Color::calibratedRGB(0.95, 0.95, 0.95, 1);
}

std::shared_ptr<platform::Color> colorWithCalibratedRGBHex(std::uint32_t rgb, double alpha) {
  return platform::Color::calibratedRGB(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha);
}
std::shared_ptr<platform::Color> colorWithDeviceRGBHex(std::uint32_t rgb, double alpha) {
  return platform::Color::deviceRGB(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha);
}
std::shared_ptr<platform::Color> colorWithRGBHex(std::uint32_t rgb, double alpha) {
  return platform::Color::rgb(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha);
}

std::shared_ptr<platform::Color> QNCGColor(const platform::Color& color) {
  int count = color.numberOfComponents();
  // No components, or more than 32, gives null just as a pattern does.
  if (color.isPattern() || count == 0 || count > 32) return nullptr;
  return color.colorUsingColorSpace(color.colorSpace());
}

}  // namespace QNColorTools
