// Fonts from the pinned set the program ships with (Debian's DejaVu
// families, nothing else): the system font and its bold at a size, fonts by
// name (the platform's usual names map onto the installed families), the
// system font size of each control size, and the font's line metrics.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"

namespace platform {

enum class ControlSize { Regular = 0, Small = 1, Mini = 2 };

// The platform's font weights (-1 ultra light … 1 black).
inline constexpr double kFontWeightRegular = 0;
inline constexpr double kFontWeightMedium = 0.23;
inline constexpr double kFontWeightSemibold = 0.3;
inline constexpr double kFontWeightBold = 0.4;

// The font manager's trait bits for fontWithFamily.
inline constexpr unsigned kItalicFontMask = 0x1;
inline constexpr unsigned kBoldFontMask = 0x2;
inline constexpr unsigned kUnboldFontMask = 0x4;
inline constexpr unsigned kUnitalicFontMask = 0x1000000;

class Font : public Object {
 public:
  Font(std::string fontName, std::string family, bool bold, double pointSize);

  static std::shared_ptr<Font> systemFontOfSize(double size);
  static std::shared_ptr<Font> boldSystemFontOfSize(double size);
  // The system font at a weight. Only a regular and a bold face are
  // installed: from semibold up the bold face draws, below it the regular
  // one; the weight asked for is kept.
  static std::shared_ptr<Font> systemFontOfSize(double size, double weight);
  // The installed font of that name, or the one standing in for a platform
  // font of that name; null for a name we do not know.
  static std::shared_ptr<Font> fontWithName(std::string_view name, double size);
  // The font manager's look-up by family, traits and a weight on its 0…15
  // scale (5 regular, 9 bold): the family's face as fontWithName finds it,
  // bold for the bold trait or from weight 8 (semibold) up, keeping the
  // weight asked for on the -1…1 scale (4 light -0.4, 5 regular 0, …).
  // Null for a family we do not know or a weight beyond the scale.
  static std::shared_ptr<Font> fontWithFamily(std::string_view family, unsigned traits, int weight,
                                              double size);
  // 13, 11 and 9 points.
  static double systemFontSizeForControlSize(ControlSize size);
  static double systemFontSize() { return 13; }
  // The font of menu items; a size of 0 or less means their usual 14 points.
  static std::shared_ptr<Font> menuFontOfSize(double size);

  const std::string& fontName() const { return fontName_; }
  const std::string& familyName() const { return family_; }
  bool isBold() const { return bold_; }
  // The weight asked for; the face's own (regular 0, bold 0.4) otherwise.
  double weight() const { return weight_; }
  double pointSize() const { return pointSize_; }
  double ascender() const;
  double descender() const;   // negative, below the baseline
  double lineHeight() const;  // ascender − descender + leading

  std::string description() const override;

 private:
  std::string fontName_;
  std::string family_;
  bool bold_;
  double pointSize_;
  double weight_;
};

}  // namespace platform
