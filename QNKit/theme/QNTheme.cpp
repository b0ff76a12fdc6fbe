/*
 * Supplies the colours, gradients, shadows, text attributes and timing curves that controls draw
 * with, chosen by the bits of a UI state. Most state-based methods build a new object for each
 * call, and several return null for states in which they have nothing to offer, so callers must
 * test the result. A few shadows, one paragraph style and the objects fetched by key are made on
 * first use and kept in the theme, which is why those methods are not const. Text attributes pass
 * from control size to font size to font name, and end in one helper that fills the dictionary.
 */
#include "QNKit/theme/QNTheme.h"

#include <mutex>

#include "QNKit/NSCategories/QNShadowTools.h"
#include "platform/core/Log.h"
#include "platform/graphics/StringDrawing.h"

const char* const kQNThemeColorSchemeElementOn = "on";
const char* const kQNThemeColorSchemeElementOff = "off";
// Each key from here on has a branch in getThemeObjectForKey, which compares the text and not the
// pointer. A new key without a branch there yields an empty value. The two strings above are not
// keys of that lookup.
const char* const kQNThemeGradientPopupFillNormal = "kQNThemeGradientPopupFillNormal";
const char* const kQNThemeGradientPopupFillInactive = "kQNThemeGradientPopupFillInactive";
const char* const kQNThemeGradientPopupFillPressed = "kQNThemeGradientPopupFillPressed";
const char* const kQNThemeGradientTableActionButtonNormal =
    "kQNThemeGradientTableActionButtonNormal";
const char* const kQNThemeGradientTableActionButtonPressed =
    "kQNThemeGradientTableActionButtonPressed";
const char* const kQNThemeGradientPopupBubbleFill = "kQNThemeGradientPopupBubbleFill";
const char* const kQNThemeShadowLightInset = "kQNThemeShadowLightInset";
const char* const kQNThemeShadowLightButton = "kQNThemeShadowLightButton";
const char* const kQNThemeTextAttributesPlainNormalControlSize =
    "kQNThemeTextAttributesPlainNormalControlSize";
const char* const kQNThemeTextAttributesPlainSmallControlSize =
    "kQNThemeTextAttributesPlainSmallControlSize";
const char* const kQNThemeTextAttributesPlainMiniControlSize =
    "kQNThemeTextAttributesPlainMiniControlSize";
const char* const kQNThemeTextAttributesPlainTinyControlSize =
    "kQNThemeTextAttributesPlainTinyControlSize";
const char* const kQNThemeTextAttributesBoldNormalControlSize =
    "kQNThemeTextAttributesBoldNormalControlSize";
const char* const kQNThemeTextAttributesBoldSmallControlSize =
    "kQNThemeTextAttributesBoldSmallControlSize";
const char* const kQNThemeTextAttributesBoldMiniControlSize =
    "kQNThemeTextAttributesBoldMiniControlSize";
const char* const kQNThemeTextAttributesBoldTinyControlSize =
    "kQNThemeTextAttributesBoldTinyControlSize";
const char* const kQNThemeGradientTabFillNormal = "kQNThemeGradientTabFillNormal";
const char* const kQNThemeGradientTabFillInactive = "kQNThemeGradientTabFillInactive";
const char* const kQNThemeGradientTabFillPressed = "kQNThemeGradientTabFillPressed";

using platform::Color;
using platform::Gradient;
using platform::GradientStop;

namespace {

// The tiny control size of the round textured buttons.
constexpr double kTinyControlFontSize = 8.5;

// True when at least one bit of the mask is set; the whole mask need not be present.
bool themeDimmed(QNThemeUIState state) { return (state & QNThemeUIStateDimmedMask) != 0; }
bool themeHasBit(QNThemeUIState state, QNThemeUIState bit) { return (state & bit) != 0; }

// Single-precision literals widened, as the system writes its constants.
double themeFloat(float v) { return v; }

// The stops are passed on in the order written, which matters where two share one location.
QNTheme::GradientPtr themeStops(std::initializer_list<GradientStop> stops) {
  return Gradient::make(std::vector<GradientStop>(stops));
}
QNTheme::GradientPtr themeTwoStops(QNTheme::ColorPtr start, QNTheme::ColorPtr end) {
  return Gradient::make(std::move(start), std::move(end));
}
QNTheme::ColorPtr themeCalWhite(double w, double a = 1) { return Color::calibratedWhite(w, a); }
QNTheme::ColorPtr themeDevWhite(double w, double a = 1) { return Color::deviceWhite(w, a); }
QNTheme::ColorPtr themeCalRGB(double r, double g, double b, double a = 1) {
  return Color::calibratedRGB(r, g, b, a);
}
QNTheme::ShadowPtr themeShadow(QNTheme::ColorPtr color, double blur, platform::Size offset) {
  return QNShadowTools::shadowWithColor(std::move(color), blur, offset);
}

}  // namespace

const std::shared_ptr<QNTheme>& QNTheme::sharedTheme() {
  // The pointer is allocated and never deleted, so the theme is not destroyed at exit and code
  // running in other static destructors can still use it. The static is initialised once even if
  // several threads arrive together.
  static const auto* theme = new std::shared_ptr<QNTheme>(std::make_shared<QNTheme>());
  return *theme;
}

QNTheme::ColorPtr QNTheme::highlightDividerColorForUIState(QNThemeUIState state) const {
  // Dimmed dividers are lighter, 0.9 against 0.8. The widened 0.9f is about 0.89999998, so
  // comparing a component with the double 0.9 would fail.
  return themeCalWhite(themeDimmed(state) ? themeFloat(0.9f) : themeFloat(0.8f));
}
QNTheme::ColorPtr QNTheme::darkDividerColorForUIState(QNThemeUIState state) const {
  return themeCalWhite(themeDimmed(state) ? themeFloat(0.4f) : themeFloat(0.3f));
}
QNTheme::ColorPtr QNTheme::lightDarkDividerColorForUIState(QNThemeUIState) const {
  return themeCalWhite(themeFloat(0.6f));
}
QNTheme::ColorPtr QNTheme::itemSelectionBorderColorForUIState(QNThemeUIState state) const {
  // Dimming replaces the blue with a grey instead of fading it.
  return themeDimmed(state) ? themeCalWhite(themeFloat(0.4f))
                            : themeCalRGB(themeFloat(0.22f), themeFloat(0.46f), themeFloat(0.84f));
}
QNTheme::ColorPtr QNTheme::itemSelectionBackgroundColorForUIState(QNThemeUIState state) const {
  // The undimmed fill is the border's blue at 0.4 alpha, so the two should change together. The
  // dimmed fill uses a much lighter grey than the dimmed border, 0.81 against 0.4.
  return themeDimmed(state) ? themeCalWhite(themeFloat(0.81f), themeFloat(0.4f))
                            : themeCalRGB(themeFloat(0.22f), themeFloat(0.46f), themeFloat(0.84f),
                                          themeFloat(0.4f));
}

QNTheme::GradientPtr QNTheme::sectionHeaderGradientForUIState(QNThemeUIState) const {
  // The blend runs between locations 0.1 and 0.9, so the middle is 0.99 white.
  return themeStops({{themeDevWhite(themeFloat(0.98f)), themeFloat(0.1f)},
                     {themeDevWhite(1.0), themeFloat(0.9f)}});
}
QNTheme::GradientPtr QNTheme::sectionBodyBackgroundGradientForUIState(QNThemeUIState state) const {
  // Selected and pressed are tested before hovered, so a selected row keeps plain white while the
  // pointer is over it.
  if (themeHasBit(state, QNThemeUIStateSelected) || themeHasBit(state, QNThemeUIStatePressed)) {
    return themeTwoStops(themeCalWhite(1), themeCalWhite(1));
  }
  if (themeHasBit(state, QNThemeUIStateHovered))
    return themeTwoStops(themeCalWhite(themeFloat(0.91f)), themeCalWhite(themeFloat(0.98f)));
  // Equal ends give a flat fill; the return type is a gradient in every state, so callers need no
  // second drawing path.
  return themeTwoStops(themeCalWhite(themeFloat(0.95f)), themeCalWhite(themeFloat(0.95f)));
}
QNTheme::GradientPtr QNTheme::fillerBodyBackgroundGradientForUIState(QNThemeUIState) const {
  return themeStops({{themeCalWhite(themeFloat(0.96f)), themeFloat(0.7f)},
                     {themeCalWhite(themeFloat(0.95f)), 1}});
}

// Works as a pair with buttonFillColorForUIState: for each combination at least one of the two is
// not null. A pressed button outside the title bar has only a gradient, an unpressed one only a
// colour, and a pressed one in an active title bar has both.
QNTheme::GradientPtr QNTheme::buttonFillGradientForUIState(QNThemeUIState state,
                                                           bool inTitleBar) const {
  if (!themeHasBit(state, QNThemeUIStatePressed)) return nullptr;
  bool inactive = themeHasBit(state, QNThemeUIStateInactive);
  if (inTitleBar) {
    // In an inactive title bar the pressed look comes from the fill colour alone, 0.9 white.
    if (inactive) return nullptr;
    return themeTwoStops(themeDevWhite(themeFloat(0.74f)), themeDevWhite(themeFloat(0.70f)));
  }
  if (inactive)
    return themeTwoStops(themeDevWhite(themeFloat(0.7f)), themeDevWhite(themeFloat(0.5f)));
  return themeTwoStops(Color::alternateSelectedControlColor(),
                       Color::alternateSelectedControlColor());
}

QNTheme::ColorPtr QNTheme::buttonFillColorForUIState(QNThemeUIState state, bool inTitleBar) const {
  // Pressed is tested before selected, so a title bar button that is both gets 0.78 in an active
  // window, not the selected 0.9.
  if (themeHasBit(state, QNThemeUIStatePressed)) {
    // The gradient method covers this case with a fill of its own, so there is no colour to give.
    if (!inTitleBar) return nullptr;
    return themeDevWhite(themeHasBit(state, QNThemeUIStateInactive) ? themeFloat(0.9f)
                                                                    : themeFloat(0.78f));
  }
  if (themeHasBit(state, QNThemeUIStateSelected)) return themeDevWhite(themeFloat(0.9f));
  return Color::whiteColor();
}

QNTheme::ColorPtr QNTheme::buttonSeperatorColorForUIState(QNThemeUIState state,
                                                          bool inTitleBar) const {
  // This is the same condition under which buttonBorderColorForUIState returns a colour, so the
  // separator matches the border at 0.8 white. Narrowing the condition there could make this
  // result null.
  if (inTitleBar && themeHasBit(state, QNThemeUIStateInactive)) {
    return buttonBorderColorForUIState(state, inTitleBar);
  }
  return themeDevWhite(0, themeFloat(0.1f));
}

QNTheme::ColorPtr QNTheme::buttonBorderColorForUIState(QNThemeUIState state,
                                                       bool inTitleBar) const {
  // A border exists only in an inactive title bar; elsewhere the result is null.
  if (inTitleBar && themeHasBit(state, QNThemeUIStateInactive))
    return themeDevWhite(themeFloat(0.8f));
  return nullptr;
}

QNTheme::ShadowPtr QNTheme::buttonOuterShadowForUIState(QNThemeUIState, bool inTitleBar) const {
  // The title bar case returns a shadow object from noShadow(), whereas
  // buttonInnerShadowForUIState answers null when it has none.
  if (inTitleBar) return QNShadowTools::noShadow();
  return themeShadow(themeDevWhite(0, themeFloat(0.2f)), 2, {0, -1});
}

QNTheme::ShadowPtr QNTheme::buttonInnerShadowForUIState(QNThemeUIState state,
                                                        bool inTitleBar) const {
  // All three conditions must hold: outside the title bar, pressed, and not inactive.
  if (!inTitleBar && themeHasBit(state, QNThemeUIStatePressed) &&
      !themeHasBit(state, QNThemeUIStateInactive)) {
    return themeShadow(themeDevWhite(0, themeFloat(0.5f)), 3, {0, -1});
  }
  return nullptr;
}

QNTheme::ColorPtr QNTheme::buttonContentColorForUIState(QNThemeUIState, bool) const {
  // Null for each state, so the caller has to choose the content colour itself.
  return nullptr;
}

QNTheme::GradientPtr QNTheme::softSeperatorGradientForUIState(QNThemeUIState,
                                                              double intensity) const {
  // Only the alpha of the middle stop follows the intensity: 1 gives 0.25, 2 gives 0.5 and 0 makes
  // the line vanish. Nothing is clamped here, so an intensity above 4 asks for an alpha above 1.
  return themeStops({{themeCalWhite(0, 0), 0},
                     {themeCalWhite(0, themeFloat(0.25f) * intensity), themeFloat(0.5f)},
                     {themeCalWhite(0, 0), 1}});
}
QNTheme::GradientPtr QNTheme::actionBarGradientForUIState(QNThemeUIState) const {
  // Two stops share location 0.5, which makes a hard edge: white runs from 0.99 to 0.94, drops at
  // once to 0.85 and stays there. Swapping the two would put the wrong shade on each side of the
  // edge.
  return themeStops({{themeCalWhite(themeFloat(0.99f)), 0},
                     {themeCalWhite(themeFloat(0.94f)), themeFloat(0.5f)},
                     {themeCalWhite(themeFloat(0.85f)), themeFloat(0.5f)},
                     {themeCalWhite(themeFloat(0.85f)), 1}});
}
QNTheme::GradientPtr QNTheme::actionBarDarkSeperatorGradientForUIState(QNThemeUIState) const {
  // Clear up to 0.1, darkest in the middle and clear again from 0.9, so the separator fades out
  // before it reaches the ends.
  return themeStops({{themeCalWhite(0, 0), themeFloat(0.1f)},
                     {themeCalWhite(0, themeFloat(0.4f)), themeFloat(0.5f)},
                     {themeCalWhite(0, 0), themeFloat(0.9f)}});
}
QNTheme::GradientPtr QNTheme::actionBarLightSeperatorGradientForUIState(QNThemeUIState) const {
  // The clear stops are white at alpha 0, not black, so only the alpha changes along the line and
  // the fade does not turn grey.
  return themeStops({{themeCalWhite(1, 0), themeFloat(0.1f)},
                     {themeCalWhite(1, themeFloat(0.4f)), themeFloat(0.5f)},
                     {themeCalWhite(1, 0), themeFloat(0.9f)}});
}
QNTheme::GradientPtr QNTheme::actionBarButtonBackgroundGradientForUIState(
    QNThemeUIState state) const {
  // An unpressed button has no background of its own, and the action bar shows through.
  if (!themeHasBit(state, QNThemeUIStatePressed)) return nullptr;
  return themeStops({{themeCalWhite(themeFloat(0.4f)), themeFloat(0.2f)},
                     {themeCalWhite(themeFloat(0.65f)), themeFloat(0.8f)}});
}
QNTheme::ShadowPtr QNTheme::actionBarButtonContentShadowForUIState(QNThemeUIState) const {
  return themeShadow(themeCalWhite(1, themeFloat(0.7f)), 1, {0, -1});
}

QNTheme::GradientPtr QNTheme::pristineWhitebackgroundGradient(QNThemeUIState state) const {
  // Compares the whole state, not one bit: pressed together with any other bit gives plain white.
  if (state == QNThemeUIStatePressed)
    return themeTwoStops(themeDevWhite(themeFloat(0.9f)), themeDevWhite(themeFloat(0.9f)));
  return themeTwoStops(Color::whiteColor(), Color::whiteColor());
}
QNTheme::GradientPtr QNTheme::yellowAlertBackgroundGradient() const {
  return themeTwoStops(themeCalRGB(1, themeFloat(0.86f), themeFloat(0.11f)),
                       themeCalRGB(1, themeFloat(0.99f), themeFloat(0.22f)));
}

QNTheme::ShadowPtr QNTheme::clearShadow() {
  // Later calls return this same object, so two callers can hold one shadow.
  if (!clearShadow_) clearShadow_ = std::make_shared<platform::Shadow>();
  return clearShadow_;
}
QNTheme::ShadowPtr QNTheme::recessedShadow() {
  // No blur, so this is a crisp white copy offset by one unit; recessedShadowBlack uses the
  // opposite vertical offset.
  if (!recessedShadow_) recessedShadow_ = themeShadow(Color::whiteColor(), 0, {0, -1});
  return recessedShadow_;
}
QNTheme::ShadowPtr QNTheme::recessedShadowBlack() {
  if (!recessedShadowBlack_) recessedShadowBlack_ = themeShadow(Color::blackColor(), 0, {0, 1});
  return recessedShadowBlack_;
}
QNTheme::ShadowPtr QNTheme::silhouetteShadow() {
  // With no offset the blur spreads evenly on all sides, which gives an outline rather than a cast
  // shadow.
  if (!silhouetteShadow_)
    silhouetteShadow_ = themeShadow(themeCalWhite(0, themeFloat(0.5f)), 1, {0, 0});
  return silhouetteShadow_;
}

QNTheme::ColorPtr QNTheme::systemActiveColorForUIState(QNThemeUIState state, double alpha) const {
  // Used only when alpha is not exactly 1. The opaque colours below repeat its numbers and its
  // order of tests, so a changed shade has to be changed in both places.
  auto make = [state](double a) -> ColorPtr {
    if (themeHasBit(state, QNThemeUIStateInactive)) return Color::white(themeFloat(0.61f), a);
    if (themeHasBit(state, QNThemeUIStatePressed))
      return Color::rgb(themeFloat(0.1955f), themeFloat(0.51f), themeFloat(0.8415f), a);
    return Color::rgb(themeFloat(0.23f), themeFloat(0.6f), themeFloat(0.99f), a);
  };
  // An exact comparison: 0.999 builds a new colour on each call, while 1 returns a stored one that
  // can be recognised by its pointer.
  if (alpha != 1) return make(alpha);
  // Made once each under a once-only guard; the same objects afterwards.
  static const ColorPtr inactive = Color::white(themeFloat(0.61f), 1);
  // All three opaque colours are made on the first opaque request, whatever its state.
  static const ColorPtr pressed =
      Color::rgb(themeFloat(0.1955f), themeFloat(0.51f), themeFloat(0.8415f), 1);
  static const ColorPtr normal =
      Color::rgb(themeFloat(0.23f), themeFloat(0.6f), themeFloat(0.99f), 1);
  // Inactive wins over pressed, as in the lambda above, so a press in an inactive window stays
  // grey.
  if (themeHasBit(state, QNThemeUIStateInactive)) return inactive;
  if (themeHasBit(state, QNThemeUIStatePressed)) return pressed;
  return normal;
}

QNTheme::ColorPtr QNTheme::systemInactiveColorForUIState(QNThemeUIState, double alpha) const {
  // Follows the same split as the active colour: translucent requests build a new object, opaque
  // ones share a single colour.
  if (alpha != 1) return Color::white(themeFloat(0.75f), alpha);
  static const ColorPtr opaque = Color::white(themeFloat(0.75f), 1);
  return opaque;
}

QNTheme::GradientPtr QNTheme::systemActiveGradientForUIState(QNThemeUIState state,
                                                             double alpha) const {
  // Only the inactive bit matters here; a pressed state gets the normal blue gradient.
  if (themeHasBit(state, QNThemeUIStateInactive)) {
    return themeTwoStops(Color::white(themeFloat(0.5f), alpha),
                         Color::white(themeFloat(0.7f), alpha));
  }
  return themeTwoStops(Color::rgb(themeFloat(0.1f), themeFloat(0.51f), themeFloat(0.99f), alpha),
                       Color::rgb(themeFloat(0.44f), themeFloat(0.71f), themeFloat(0.97f), alpha));
}

QNTheme::ShadowPtr QNTheme::systemHairlineShadowForUIState(QNThemeUIState, double alpha) const {
  // The caller's alpha scales the base of 0.15, so 0.5 gives 0.075.
  return themeShadow(themeDevWhite(0, themeFloat(0.15f) * alpha), 1, {0, -0.5});
}
QNTheme::ShadowPtr QNTheme::systemInverseHairlineShadowForUIState(QNThemeUIState,
                                                                  double alpha) const {
  // Same strength as systemHairlineShadowForUIState, with the half-unit offset on the other side.
  return themeShadow(themeDevWhite(0, themeFloat(0.15f) * alpha), 1, {0, 0.5});
}
QNTheme::ColorPtr QNTheme::systemButtonColorForUIState(QNThemeUIState, double) const {
  // This and the three methods after it return null for every state and alpha, so callers must be
  // ready to draw without them.
  return nullptr;
}
QNTheme::ColorPtr QNTheme::systemBorderColorForUIState(QNThemeUIState, double) const {
  return nullptr;
}
QNTheme::GradientPtr QNTheme::systemInactiveGradientForUIState(QNThemeUIState, double) const {
  return nullptr;
}
QNTheme::GradientPtr QNTheme::systemButtonGradientForUIState(QNThemeUIState, double) const {
  return nullptr;
}

std::shared_ptr<const platform::ParagraphStyle> QNTheme::paragraphStyleByTruncatingTail() {
  // The style is shared by later callers, so it is handed out as const; whoever needs a variant
  // has to copy it.
  if (!paragraphStyleByTruncatingTail_) {
    paragraphStyleByTruncatingTail_ = std::make_shared<platform::ParagraphStyle>(
        platform::LineBreakMode::TruncatingTail, platform::TextAlignment::Natural);
  }
  return paragraphStyleByTruncatingTail_;
}

std::shared_ptr<platform::ParagraphStyle> QNTheme::paragraphStyleWithLineBreakMode(
    platform::LineBreakMode mode) const {
  return paragraphStyleWithLineBreakMode(mode, platform::TextAlignment::Natural);
}

std::shared_ptr<platform::ParagraphStyle> QNTheme::paragraphStyleWithLineBreakMode(
    platform::LineBreakMode mode, platform::TextAlignment alignment) const {
  // A new style for each call, so the caller may change it without affecting the cached one.
  return std::make_shared<platform::ParagraphStyle>(mode, alignment);
}

namespace {

platform::Value themeTextAttributes(std::shared_ptr<const platform::Font> font,
                                    std::shared_ptr<const platform::ParagraphStyle> style,
                                    const QNTheme::ColorPtr& color,
                                    const QNTheme::ShadowPtr& shadow) {
  platform::Value attributes{platform::Dictionary{}};
  // Filling stops at the first missing value.
  if (!font) return attributes;
  attributes.set(platform::kFontAttributeName, platform::Value(font));
  attributes.set(platform::kParagraphStyleAttributeName, platform::Value(style));
  // The order decides what is lost: without a colour, a shadow that was passed in is left out too,
  // and the dictionary holds only the font and the paragraph style.
  if (!color) return attributes;
  attributes.set(platform::kForegroundColorAttributeName, platform::Value(color));
  if (!shadow) return attributes;
  attributes.set(platform::kShadowAttributeName, platform::Value(shadow));
  return attributes;
}

}  // namespace

platform::Value QNTheme::textAttributesWithFont(std::string_view fontName, double size,
                                                ColorPtr color, ShadowPtr shadow,
                                                platform::LineBreakMode mode,
                                                platform::TextAlignment alignment,
                                                const ParagraphStyleCustomizer& customize) {
  auto font = platform::Font::fontWithName(fontName, size);
  // An unknown font name gives an empty dictionary, not a null value, before any style is made or
  // the customizer is called.
  if (!font) return platform::Value{platform::Dictionary{}};
  std::shared_ptr<const platform::ParagraphStyle> style;
  // Only natural alignment with tail truncation can use the cached style; the other combinations
  // get a new one.
  if (alignment == platform::TextAlignment::Natural &&
      mode == platform::LineBreakMode::TruncatingTail) {
    style = paragraphStyleByTruncatingTail();
  } else if (alignment == platform::TextAlignment::Natural) {
    style = paragraphStyleWithLineBreakMode(mode);
  } else {
    style = paragraphStyleWithLineBreakMode(mode, alignment);
  }
  // A null customizer skips the copy, so plain requests keep the shared style.
  if (customize) {
    // The callback edits a copy; the shared style never changes.
    auto copy = style->mutableCopy();
    customize(*copy);
    style = copy;
  }
  return themeTextAttributes(font, style, color, shadow);
}

platform::Value QNTheme::textAttributesWithControlFontSize(
    double size, bool bold, ColorPtr color, ShadowPtr shadow, platform::LineBreakMode mode,
    platform::TextAlignment alignment, const ParagraphStyleCustomizer& customize) {
  auto font =
      bold ? platform::Font::boldSystemFontOfSize(size) : platform::Font::systemFontOfSize(size);
  // Only the font's name is passed on, so the font is looked up again by that name. If that lookup
  // fails the result is an empty dictionary, even though a system font was found here.
  return textAttributesWithFont(font->fontName(), size, std::move(color), std::move(shadow), mode,
                                alignment, customize);
}

platform::Value QNTheme::textAttributesWithControlSize(platform::ControlSize controlSize, bool bold,
                                                       ColorPtr color, ShadowPtr shadow,
                                                       platform::LineBreakMode mode,
                                                       platform::TextAlignment alignment) {
  // Turns the control size into a point size and passes no customizer.
  return textAttributesWithControlFontSize(
      platform::Font::systemFontSizeForControlSize(controlSize), bold, std::move(color),
      std::move(shadow), mode, alignment, nullptr);
}

platform::Value QNTheme::getThemeObjectForKey(std::string_view key) {
  // An empty key gets the same empty value as an unknown one.
  if (key.empty()) return platform::Value();
  if (auto found = objectCache_.find(key); found != objectCache_.end()) return found->second;
  using platform::ControlSize;
  // Passes no colour and no shadow, so these dictionaries hold just a font and a paragraph style.
  // The style is a new one, not the shared tail-truncating style.
  auto text = [this](double size, bool bold) {
    auto font =
        bold ? platform::Font::boldSystemFontOfSize(size) : platform::Font::systemFontOfSize(size);
    return themeTextAttributes(
        font, paragraphStyleWithLineBreakMode(platform::LineBreakMode::TruncatingTail), nullptr,
        nullptr);
  };
  auto controlFont = [](ControlSize size) {
    return platform::Font::systemFontSizeForControlSize(size);
  };
  platform::Value made;
  // Both keys use the same recipe, but each is built and cached separately, so their gradients are
  // different objects.
  if (key == kQNThemeGradientPopupFillNormal || key == kQNThemeGradientTableActionButtonNormal) {
    made = platform::Value(themeTwoStops(themeCalWhite(themeFloat(0.62f)), Color::whiteColor()));
  } else if (key == kQNThemeGradientPopupFillInactive) {
    made = platform::Value(themeTwoStops(themeCalWhite(themeFloat(0.78f)), Color::whiteColor()));
  } else if (key == kQNThemeGradientPopupFillPressed) {
    made = platform::Value(
        themeTwoStops(themeCalWhite(themeFloat(0.52f)), themeCalWhite(themeFloat(0.68f))));
  } else if (key == kQNThemeGradientTableActionButtonPressed) {
    made = platform::Value(
        themeTwoStops(themeCalWhite(themeFloat(0.75f)), themeCalWhite(themeFloat(0.6f))));
  } else if (key == kQNThemeGradientPopupBubbleFill) {
    made = platform::Value(
        themeTwoStops(themeCalWhite(themeFloat(0.92f)), themeCalWhite(themeFloat(0.85f))));
  } else if (key == kQNThemeShadowLightInset) {
    made = platform::Value(themeShadow(themeCalWhite(1, themeFloat(0.5f)), 0, {0, -1}));
  } else if (key == kQNThemeShadowLightButton) {
    made = platform::Value(themeShadow(themeCalWhite(0, themeFloat(0.3f)), 0, {0, -1}));
  } else if (key == kQNThemeTextAttributesPlainNormalControlSize) {
    made = text(controlFont(ControlSize::Regular), false);
  } else if (key == kQNThemeTextAttributesPlainSmallControlSize) {
    made = text(controlFont(ControlSize::Small), false);
  } else if (key == kQNThemeTextAttributesPlainMiniControlSize) {
    made = text(controlFont(ControlSize::Mini), false);
  } else if (key == kQNThemeTextAttributesPlainTinyControlSize) {
    // The tiny size is the fixed 8.5 points, while the three sizes above ask the font class for
    // the size of a control size.
    made = text(kTinyControlFontSize, false);
  } else if (key == kQNThemeTextAttributesBoldNormalControlSize) {
    made = text(controlFont(ControlSize::Regular), true);
  } else if (key == kQNThemeTextAttributesBoldSmallControlSize) {
    made = text(controlFont(ControlSize::Small), true);
  } else if (key == kQNThemeTextAttributesBoldMiniControlSize) {
    made = text(controlFont(ControlSize::Mini), true);
  } else if (key == kQNThemeTextAttributesBoldTinyControlSize) {
    made = text(kTinyControlFontSize, true);
  } else {
    // Returns before the cache is touched, so unknown keys are not stored and cannot make it grow.
    return platform::Value();
  }
  // The key is copied into a string because the view may refer to text that does not outlive the
  // call. The next request for it ends at the lookup above.
  objectCache_.emplace(std::string(key), made);
  return made;
}

QNTheme::TimingFunction QNTheme::timingFunctionFor(int kind) {
  // Kind 0 is linear and kind 1 eases in and out. Any other number falls through to an empty
  // function, which has to be tested before it is called.
  if (kind == 0) return [](double x) { return x; };
  if (kind == 1) {
    return [](double x) {
      if (x == 0) return 0.0;
      if (x == 1) return 1.0;
      // The slope is gentle near both ends and steepest in the middle: 0.25 gives 0.0625 / 0.625 =
      // 0.1, 0.5 gives 0.5 and 0.75 gives 0.9. The squares cannot both be zero, so the division is
      // always defined.
      double a = x * x, b = (1 - x) * (1 - x);
      return a / (a + b);
    };
  }
  return nullptr;
}

QNTheme::TimingFunction QNTheme::timingFunctionForKeyframeValues(
    const std::vector<double>* values, const std::vector<double>* positions) {
  // Missing arrays return an empty function silently, while the two count errors below are logged
  // first.
  if (!values || !positions) return nullptr;
  if (values->size() != positions->size()) {
    platform::log(
        "+[QNTheme timingFunctionForKeyframeValues:atPositions:interpolationWith:] values and "
        "positions counts must be identical");
    return nullptr;
  }
  // The returned function reads index 0 without a test, so empty arrays have to be stopped here.
  if (values->empty()) {
    platform::log(
        "+[QNTheme timingFunctionForKeyframeValues:atPositions:interpolationWith:] values and "
        "positions counts must not be 0");
    return nullptr;
  }
  // The function owns copies of both arrays.
  return [p = *positions, v = *values](double x) {
    std::size_t k = 0, prev = 0;
    // Positions must be in ascending order. The loop stops at the first position not below x, or
    // at the last one, with prev one step behind. For positions 0, 0.5, 1 and x = 0.75 it ends
    // with prev = 1 and k = 2.
    while (k + 1 < p.size() && x > p[k]) {
      prev = k;
      ++k;
    }
    // Makes both ends of the segment the last keyframe, so the result stays at the last value
    // instead of running on past it.
    if (x > p[k]) prev = k;  // beyond the last position
    double t;
    // Reached only when x lies before the first position, where the first value is held.
    if (x < p[prev]) {
      // Equal positions are caught here, before the division. They also allow a jump: with
      // positions 0, 0.5, 0.5, 1, x = 0.5 gives the second value, and anything just above it
      // starts from the third.
      t = 0;
    } else if (x > p[k] || p[k] == p[prev]) {
      t = 1;
    } else {
      t = (x - p[prev]) / (p[k] - p[prev]);
    }
    // Continuing the example with values 0, 0.8, 1: t is 0.25 / 0.5 = 0.5, and the result is 0.8 +
    // 0.2 * 0.5 = 0.9. With a single keyframe both indexes are 0 and the result is constant.
    return v[prev] + (v[k] - v[prev]) * t;
  };
}
