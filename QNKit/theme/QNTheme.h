// The one place where the system's look is written down: colours,
// gradients, shadows, paragraph styles and text attributes chosen by a
// view's UI state (and, for buttons, whether they sit in a title bar), a
// keyed cache of shared objects with the exported keys, timing functions,
// and the drawing routines that give recurring elements one shape (borders,
// inner shadows, source-list rows, buttons, a spotlight, etched separators,
// the linen background with its curved shadows, the on/off switch, round
// textured buttons with a pop-up arrow).
//
// Main thread only. The shared instance and its lazily made objects are
// made on first use and kept for the life of the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Value.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/graphics/Shadow.h"

namespace platform {
class View;
}

QN_KIT_EXPORT extern const char* const kQNThemeColorSchemeElementOn;
QN_KIT_EXPORT extern const char* const kQNThemeColorSchemeElementOff;
QN_KIT_EXPORT extern const char* const kQNThemeGradientPopupFillNormal;
QN_KIT_EXPORT extern const char* const kQNThemeGradientPopupFillInactive;
QN_KIT_EXPORT extern const char* const kQNThemeGradientPopupFillPressed;
QN_KIT_EXPORT extern const char* const kQNThemeGradientTableActionButtonNormal;
QN_KIT_EXPORT extern const char* const kQNThemeGradientTableActionButtonPressed;
QN_KIT_EXPORT extern const char* const kQNThemeGradientPopupBubbleFill;
QN_KIT_EXPORT extern const char* const kQNThemeShadowLightInset;
QN_KIT_EXPORT extern const char* const kQNThemeShadowLightButton;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesPlainNormalControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesPlainSmallControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesPlainMiniControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesPlainTinyControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesBoldNormalControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesBoldSmallControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesBoldMiniControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeTextAttributesBoldTinyControlSize;
QN_KIT_EXPORT extern const char* const kQNThemeGradientTabFillNormal;
QN_KIT_EXPORT extern const char* const kQNThemeGradientTabFillInactive;
QN_KIT_EXPORT extern const char* const kQNThemeGradientTabFillPressed;

// Side bits of the border and curved-shadow routines (top and bottom as seen).
inline constexpr unsigned kQNThemeSideLeft = 1;
inline constexpr unsigned kQNThemeSideRight = 2;
inline constexpr unsigned kQNThemeSideTop = 4;
inline constexpr unsigned kQNThemeSideBottom = 8;
inline constexpr unsigned kQNThemeSideLightLine = 16;  // the border's light second line

class QN_KIT_EXPORT QNTheme : public platform::Object {
 public:
  using ColorPtr = std::shared_ptr<const platform::Color>;
  using GradientPtr = std::shared_ptr<const platform::Gradient>;
  using ShadowPtr = std::shared_ptr<const platform::Shadow>;
  using TimingFunction = std::function<double(double)>;
  using ColorScheme = std::function<ColorPtr(QNThemeUIState state, std::string_view element)>;
  using DrawBlock = std::function<void(platform::View* view, const platform::Rect& dirtyRect)>;
  using ParagraphStyleCustomizer = std::function<void(platform::ParagraphStyle& style)>;

  QNTheme() = default;
  static const std::shared_ptr<QNTheme>& sharedTheme();

  // Dividers and selections (dimmed under Inactive or Disabled).
  ColorPtr highlightDividerColorForUIState(QNThemeUIState state) const;
  ColorPtr darkDividerColorForUIState(QNThemeUIState state) const;
  ColorPtr lightDarkDividerColorForUIState(QNThemeUIState state) const;
  ColorPtr itemSelectionBorderColorForUIState(QNThemeUIState state) const;
  ColorPtr itemSelectionBackgroundColorForUIState(QNThemeUIState state) const;

  GradientPtr sectionHeaderGradientForUIState(QNThemeUIState state) const;
  GradientPtr sectionBodyBackgroundGradientForUIState(QNThemeUIState state) const;
  GradientPtr fillerBodyBackgroundGradientForUIState(QNThemeUIState state) const;

  // The button look; drawButtonWithPath combines them.
  GradientPtr buttonFillGradientForUIState(QNThemeUIState state, bool inTitleBar) const;
  ColorPtr buttonFillColorForUIState(QNThemeUIState state, bool inTitleBar) const;
  ColorPtr buttonSeperatorColorForUIState(QNThemeUIState state, bool inTitleBar) const;
  ColorPtr buttonBorderColorForUIState(QNThemeUIState state, bool inTitleBar) const;
  ShadowPtr buttonOuterShadowForUIState(QNThemeUIState state, bool inTitleBar) const;
  ShadowPtr buttonInnerShadowForUIState(QNThemeUIState state, bool inTitleBar) const;
  ColorPtr buttonContentColorForUIState(QNThemeUIState state, bool inTitleBar) const;

  GradientPtr softSeperatorGradientForUIState(QNThemeUIState state, double intensity) const;
  GradientPtr actionBarGradientForUIState(QNThemeUIState state) const;
  GradientPtr actionBarDarkSeperatorGradientForUIState(QNThemeUIState state) const;
  GradientPtr actionBarLightSeperatorGradientForUIState(QNThemeUIState state) const;
  GradientPtr actionBarButtonBackgroundGradientForUIState(QNThemeUIState state) const;
  ShadowPtr actionBarButtonContentShadowForUIState(QNThemeUIState state) const;

  GradientPtr pristineWhitebackgroundGradient(QNThemeUIState state) const;
  GradientPtr yellowAlertBackgroundGradient() const;

  // Made on first use and kept.
  ShadowPtr clearShadow();
  ShadowPtr recessedShadow();
  ShadowPtr recessedShadowBlack();
  ShadowPtr silhouetteShadow();

  // Accent colours; at alpha exactly 1 the two colour operations answer one
  // object per process.
  ColorPtr systemActiveColorForUIState(QNThemeUIState state, double alpha) const;
  ColorPtr systemInactiveColorForUIState(QNThemeUIState state, double alpha) const;
  GradientPtr systemActiveGradientForUIState(QNThemeUIState state, double alpha) const;
  ShadowPtr systemHairlineShadowForUIState(QNThemeUIState state, double alpha) const;
  ShadowPtr systemInverseHairlineShadowForUIState(QNThemeUIState state, double alpha) const;
  ColorPtr systemButtonColorForUIState(QNThemeUIState state, double alpha) const;
  ColorPtr systemBorderColorForUIState(QNThemeUIState state, double alpha) const;
  GradientPtr systemInactiveGradientForUIState(QNThemeUIState state, double alpha) const;
  GradientPtr systemButtonGradientForUIState(QNThemeUIState state, double alpha) const;

  // The one shared truncating-tail style; callers must not change it.
  std::shared_ptr<const platform::ParagraphStyle> paragraphStyleByTruncatingTail();
  std::shared_ptr<platform::ParagraphStyle> paragraphStyleWithLineBreakMode(
      platform::LineBreakMode mode) const;
  std::shared_ptr<platform::ParagraphStyle> paragraphStyleWithLineBreakMode(
      platform::LineBreakMode mode, platform::TextAlignment alignment) const;

  // {font, paragraph style, colour, shadow}, filled in that order up to the
  // first missing value.
  platform::Value textAttributesWithControlFontSize(double size, bool bold, ColorPtr color,
                                                    ShadowPtr shadow, platform::LineBreakMode mode,
                                                    platform::TextAlignment alignment,
                                                    const ParagraphStyleCustomizer& customize);
  // Empty when no font of that name exists.
  platform::Value textAttributesWithFont(std::string_view fontName, double size, ColorPtr color,
                                         ShadowPtr shadow, platform::LineBreakMode mode,
                                         platform::TextAlignment alignment,
                                         const ParagraphStyleCustomizer& customize);
  platform::Value textAttributesWithControlSize(
      platform::ControlSize controlSize, bool bold, ColorPtr color, ShadowPtr shadow,
      platform::LineBreakMode mode = platform::LineBreakMode::TruncatingTail,
      platform::TextAlignment alignment = platform::TextAlignment::Natural);

  // The cached object of a key (made on first use); nil for unknown keys and
  // the three tab keys, which make nothing.
  platform::Value getThemeObjectForKey(std::string_view key);

  // 0: identity; 1: ease in and out; others: none.
  static TimingFunction timingFunctionFor(int kind);
  // Piecewise linear through (position i, value i); none (with a log line)
  // for missing, empty or unequal arrays.
  static TimingFunction timingFunctionForKeyframeValues(const std::vector<double>* values,
                                                        const std::vector<double>* positions);

  // Drawing routines, into the current graphics context.
  static double gaussForX(double x);
  void drawShadowInsetInRect(const platform::Rect& rect, double length, double startOpacity,
                             double endOpacity, platform::Size offset, unsigned sides);
  void drawBorderInRect(const platform::Rect& rect, const platform::Color& color, unsigned sides,
                        bool flipped, platform::Rect* contentRect = nullptr);
  // `row` may be kNotFound.
  static constexpr std::uint64_t kNotFound = 0x7fffffffffffffffULL;
  void drawSourceViewBackgroundInRect(const platform::Rect& rect, std::uint64_t row,
                                      bool drawSelection, QNThemeUIState state);
  void drawButtonWithPath(platform::BezierPath& path, QNThemeUIState state, bool inTitleBar);
  void drawSpotlightWithCenter(platform::Point center, platform::Size spotlightSize,
                               double spotlightBlur, double spotlightAlpha,
                               platform::Size shadowSize, double shadowBlur, double shadowAlpha,
                               double lightBeamHeight);
  void drawGradientSeperatorInRect(const platform::Rect& rect, bool onDarkBackground,
                                   double lightOpacity, double darkOpacity);
  void drawGradientSeperatorInRect(const platform::Rect& rect, bool onDarkBackground);
  void drawLinenBackgroundInRect(const platform::Rect& rect, bool withShine, unsigned sides);
  DrawBlock recessedLinenBackgroundDrawBlock();
  DrawBlock whiteBackgroundDrawBlock();
  void drawSwitchInRect(const platform::Rect& rect, double knobPosition, bool on,
                        std::string_view onLabel, std::string_view offLabel, QNThemeUIState state,
                        const ColorScheme& colorScheme);
  static std::shared_ptr<platform::BezierPath> switchKnobBezierPathForRect(
      const platform::Rect& rect, double knobPosition);
  static ColorScheme switchDefaultColorTheme();
  std::shared_ptr<platform::Image> imageFromBundleNamed(std::string_view name) const;
  void _loadCurvedShadowForSides(unsigned sides);
  void drawCurvedShadowInRect(const platform::Rect& rect, unsigned sides, double opacity,
                              double thickness, bool flipped,
                              platform::Rect* contentRect = nullptr);
  void drawPopupTriangleWithCenter(platform::Point center, bool doubleTriangle);
  platform::Rect drawRoundTexturedButtonWithFrameRect(const platform::Rect& frame,
                                                      QNThemeUIState state);
  platform::Rect drawRoundTexturedPopupButtonWithFrameRect(const platform::Rect& frame,
                                                           QNThemeUIState state,
                                                           const platform::Image* image,
                                                           std::string_view text,
                                                           const platform::Value& attributes);

  // The curved-shadow image loaded so far for one side bit.
  std::shared_ptr<platform::Image> curvedShadowImageForSideForTesting(unsigned side) const;

 private:
  ShadowPtr clearShadow_;
  ShadowPtr recessedShadow_;
  ShadowPtr recessedShadowBlack_;
  ShadowPtr silhouetteShadow_;
  std::shared_ptr<platform::Image> curvedShadowTop_;
  std::shared_ptr<platform::Image> curvedShadowLeft_;
  std::shared_ptr<platform::Image> curvedShadowRight_;
  std::shared_ptr<platform::Image> curvedShadowBottom_;
  std::map<std::string, platform::Value, std::less<>> objectCache_;
  std::shared_ptr<platform::ParagraphStyle> paragraphStyleByTruncatingTail_;
};
