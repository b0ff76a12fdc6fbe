// Colours: white or RGB components tagged with the colour space they were
// made in (calibrated, device or generic), HSB constructors and conversion,
// the named system colours, and pattern colours that paint with an image.
//
// Every space is rendered as sRGB: the tag is kept because callers and tests
// ask for it, not for colour management. Colours are immutable.
#pragma once

#include <array>
#include <memory>

#include "platform/core/Object.h"

namespace platform {

class Image;

enum class ColorSpace {
  CalibratedWhite,
  CalibratedRGB,
  DeviceWhite,
  DeviceRGB,
  GenericWhite,  // colorWithWhite:alpha:
  GenericRGB,    // colorWithRed:green:blue:alpha:
  Pattern,
};

class Color : public Object {
 public:
  static std::shared_ptr<Color> calibratedWhite(double white, double alpha = 1);
  static std::shared_ptr<Color> calibratedRGB(double r, double g, double b, double alpha = 1);
  static std::shared_ptr<Color> deviceWhite(double white, double alpha = 1);
  static std::shared_ptr<Color> deviceRGB(double r, double g, double b, double alpha = 1);
  static std::shared_ptr<Color> white(double white, double alpha = 1);                // generic
  static std::shared_ptr<Color> rgb(double r, double g, double b, double alpha = 1);  // generic
  static std::shared_ptr<Color> deviceHSB(double h, double s, double b, double alpha = 1);
  static std::shared_ptr<Color> calibratedHSB(double h, double s, double b, double alpha = 1);
  // Paints with `image` tiled from the origin, each tile followed by `spacing`.
  static std::shared_ptr<Color> patternColor(std::shared_ptr<Image> image, Size spacing = {});

  // Named colours; each is one object for the process. Their values are
  // fixed here (docs/platform.md lists them).
  static const std::shared_ptr<Color>& whiteColor();
  static const std::shared_ptr<Color>& blackColor();
  static const std::shared_ptr<Color>& clearColor();
  static const std::shared_ptr<Color>& alternateSelectedControlColor();
  static const std::shared_ptr<Color>& windowBackgroundColor();
  static const std::shared_ptr<Color>& controlTextColor();
  static const std::shared_ptr<Color>& systemBlueColor();
  // Detail text, and the text of disabled controls.
  static const std::shared_ptr<Color>& secondaryLabelColor();
  static const std::shared_ptr<Color>& disabledControlTextColor();
  static const std::shared_ptr<Color>& lightGrayColor();
  // The fill under a highlighted menu item, and under selected text.
  static const std::shared_ptr<Color>& selectedMenuItemColor();
  static const std::shared_ptr<Color>& selectedTextBackgroundColor();
  // Table grid lines and thin separators (white 0.8).
  static const std::shared_ptr<Color>& gridColor();

  ColorSpace colorSpace() const { return space_; }
  bool isWhiteSpace() const;
  bool isRGBSpace() const;
  bool isPattern() const { return space_ == ColorSpace::Pattern; }
  // Components in RGB (a white colour answers its level three times).
  double redComponent() const { return rgba_[0]; }
  double greenComponent() const { return rgba_[1]; }
  double blueComponent() const { return rgba_[2]; }
  double alphaComponent() const { return rgba_[3]; }
  const std::array<double, 4>& rgba() const { return rgba_; }
  // The white level of a white colour; the luminance of an RGB one.
  double whiteComponent() const;
  double hueComponent() const;
  double saturationComponent() const;
  double brightnessComponent() const;
  // Components as the colour space counts them, alpha last (2 or 4; 1 for a pattern).
  int numberOfComponents() const;

  // The same colour in another space; null for a pattern into another space.
  std::shared_ptr<Color> colorUsingColorSpace(ColorSpace space) const;
  std::shared_ptr<Color> colorWithAlphaComponent(double alpha) const;
  // `fraction` (0…1) of the way from this colour to `other`, alpha too, in
  // RGB; null when either is a pattern.
  std::shared_ptr<Color> blendedColorWithFraction(double fraction, const Color& other) const;
  // The colour darkened `level` (0…1) of the way to black; null for a pattern.
  std::shared_ptr<Color> shadowWithLevel(double level) const;
  const std::shared_ptr<Image>& patternImage() const { return patternImage_; }
  Size patternSpacing() const { return patternSpacing_; }

  // Fill and stroke colour of the current graphics context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  bool isEqual(const Color& other) const;
  std::string description() const override;

  Color(ColorSpace space, std::array<double, 4> rgba, double white = 0);

 private:
  ColorSpace space_;
  std::array<double, 4> rgba_;
  double white_;
  std::shared_ptr<Image> patternImage_;
  Size patternSpacing_;
};

// HSB ↔ RGB, components 0…1 (hue as a fraction of the turn).
std::array<double, 3> rgbFromHSB(double h, double s, double b);
std::array<double, 3> hsbFromRGB(double r, double g, double b);

}  // namespace platform
