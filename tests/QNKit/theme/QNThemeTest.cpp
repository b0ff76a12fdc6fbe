/*
 * Checks the values a theme hands out: colours, gradients and shadows by UI state, text
 * attributes, cached objects and timing functions. Many of the tests read the shared theme, so
 * they rely on its calls leaving shared objects unchanged; the object cache test makes a theme of
 * its own. Numbers are compared with a small tolerance, while comparing two returned colours,
 * shadows or styles directly asks whether they are the same object. Gradient checks go through one
 * helper that takes the expected stops in order.
 */
#include "QNKit/theme/QNTheme.h"

#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNShadowTools.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/LogCapture.h"

namespace {

using platform::Color;
using platform::ColorSpace;

// One expected gradient stop. A single level is enough for greys, where red stands for the white
// level; for an RGB colour the green and blue parts are not compared.
struct StopSpec {
  ColorSpace space;
  double white;  // the white level, or red for RGB
  double alpha;
  double location;
};

// Compares a gradient stop by stop, in order. The null and count checks are ASSERTs because the
// loop dereferences the gradient and indexes both lists; a failed ASSERT leaves only this helper,
// so the calling test carries on. The index is streamed into each message to tell which stop
// failed.
void expectStops(const QNTheme::GradientPtr& gradient, std::vector<StopSpec> stops) {
  ASSERT_NE(gradient, nullptr);
  ASSERT_EQ(gradient->numberOfColorStops(), stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const auto& stop = gradient->colorStop(i);
    EXPECT_EQ(stop.color->colorSpace(), stops[i].space) << i;
    EXPECT_NEAR(stop.color->redComponent(), stops[i].white, 1e-6) << i;
    EXPECT_NEAR(stop.color->alphaComponent(), stops[i].alpha, 1e-6) << i;
    EXPECT_NEAR(stop.location, stops[i].location, 1e-6) << i;
  }
}

// The colour space is compared exactly, so the right level in the wrong space still fails.
constexpr ColorSpace kCal = ColorSpace::CalibratedWhite;
constexpr ColorSpace kDev = ColorSpace::DeviceWhite;

TEST(QNThemeTest, SharedThemeIsOneObject) {
  EXPECT_EQ(QNTheme::sharedTheme(), QNTheme::sharedTheme());
}

TEST(QNThemeTest, DividerColoursDimUnderInactiveOrDisabled) {
  QNTheme& theme = *QNTheme::sharedTheme();
  // The expected white levels for one state. State 0 and Normal must give the same pair, and
  // Selected beside Disabled must not stop the change: the highlight moves from 0.8 to 0.9 and the
  // dark line from 0.3 to 0.4.
  struct DividerCase {
    QNThemeUIState state;
    double highlight, dark;
  };
  for (DividerCase c : {DividerCase{0, 0.8, 0.3}, DividerCase{QNThemeUIStateNormal, 0.8, 0.3},
                        DividerCase{QNThemeUIStateInactive, 0.9, 0.4},
                        DividerCase{QNThemeUIStateDisabled | QNThemeUIStateSelected, 0.9, 0.4}}) {
    EXPECT_NEAR(theme.highlightDividerColorForUIState(c.state)->whiteComponent(), c.highlight,
                1e-6);
    EXPECT_NEAR(theme.darkDividerColorForUIState(c.state)->whiteComponent(), c.dark, 1e-6);
    EXPECT_EQ(theme.darkDividerColorForUIState(c.state)->colorSpace(), kCal);
  }
  // The selection background is translucent, so what lies behind it shows through at alpha 0.4.
  auto selection = theme.itemSelectionBackgroundColorForUIState(QNThemeUIStateNormal);
  EXPECT_NEAR(selection->blueComponent(), 0.84, 1e-6);
  EXPECT_NEAR(selection->alphaComponent(), 0.4, 1e-6);
}

TEST(QNThemeTest, ButtonLookByStateAndStyle) {
  QNTheme& theme = *QNTheme::sharedTheme();
  const QNThemeUIState pressed = QNThemeUIStatePressed;
  const QNThemeUIState inactive = QNThemeUIStateInactive;
  // A null gradient does not mean that nothing is filled: for the same arguments as these two
  // calls the fill colour is set, white for Normal and 0.9 for pressed and inactive.
  EXPECT_EQ(theme.buttonFillGradientForUIState(QNThemeUIStateNormal, false), nullptr);
  EXPECT_EQ(theme.buttonFillGradientForUIState(pressed | inactive, true), nullptr);
  // Both looks run from lighter to darker, but the flag and the inactive bit change the levels:
  // 0.74 to 0.70 here, 0.7 to 0.5 below.
  expectStops(theme.buttonFillGradientForUIState(pressed, true),
              {{kDev, 0.74, 1, 0}, {kDev, 0.70, 1, 1}});
  expectStops(theme.buttonFillGradientForUIState(pressed | inactive, false),
              {{kDev, 0.7, 1, 0}, {kDev, 0.5, 1, 1}});
  // Pressed in a window: no fill colour, the alternate selected control colour gradient.
  EXPECT_EQ(theme.buttonFillColorForUIState(pressed, false), nullptr);
  auto gradient = theme.buttonFillGradientForUIState(pressed, false);
  // Identity, not equal components: the stop has to hold the system colour object itself.
  EXPECT_EQ(gradient->colorStop(0).color, Color::alternateSelectedControlColor());
  EXPECT_NEAR(theme.buttonFillColorForUIState(pressed | inactive, true)->whiteComponent(), 0.9,
              1e-6);
  // Pressed with the flag set has a fill colour as well as the gradient checked above, so callers
  // cannot assume that exactly one of the two is non-null.
  EXPECT_NEAR(theme.buttonFillColorForUIState(pressed, true)->whiteComponent(), 0.78, 1e-6);
  EXPECT_NEAR(theme.buttonFillColorForUIState(QNThemeUIStateSelected, false)->whiteComponent(), 0.9,
              1e-6);
  EXPECT_EQ(theme.buttonFillColorForUIState(QNThemeUIStateNormal, false), Color::whiteColor());
  EXPECT_NEAR(theme.buttonSeperatorColorForUIState(inactive, true)->whiteComponent(), 0.8, 1e-6);
  EXPECT_NEAR(theme.buttonSeperatorColorForUIState(inactive, false)->alphaComponent(), 0.1, 1e-6);
  EXPECT_EQ(theme.buttonBorderColorForUIState(inactive, false), nullptr);
  // With the flag set the answer is the shared "no shadow" object and not null, unlike the inner
  // shadow below, which is null when the button is pressed and inactive.
  EXPECT_EQ(theme.buttonOuterShadowForUIState(0, true), QNShadowTools::noShadow());
  auto outer = theme.buttonOuterShadowForUIState(0, false);
  EXPECT_EQ(outer->shadowBlurRadius(), 2);
  EXPECT_EQ(outer->shadowOffset(), (platform::Size{0, -1}));
  EXPECT_NEAR(theme.buttonInnerShadowForUIState(pressed, false)->shadowColor()->alphaComponent(),
              0.5, 1e-6);
  EXPECT_EQ(theme.buttonInnerShadowForUIState(pressed | inactive, false), nullptr);
  EXPECT_EQ(theme.buttonContentColorForUIState(pressed, false), nullptr);
}

TEST(QNThemeTest, GradientsHaveTheirStops) {
  QNTheme& theme = *QNTheme::sharedTheme();
  // The stops sit at 0.1 and 0.9 and not at the ends.
  expectStops(theme.sectionHeaderGradientForUIState(0), {{kDev, 0.98, 1, 0.1}, {kDev, 1, 1, 0.9}});
  // Hover alone shades from 0.91 to 0.98; adding Pressed flattens the gradient to plain white at
  // both ends.
  expectStops(theme.sectionBodyBackgroundGradientForUIState(QNThemeUIStateHovered),
              {{kCal, 0.91, 1, 0}, {kCal, 0.98, 1, 1}});
  expectStops(
      theme.sectionBodyBackgroundGradientForUIState(QNThemeUIStateHovered | QNThemeUIStatePressed),
      {{kCal, 1, 1, 0}, {kCal, 1, 1, 1}});
  // Two stops share location 0.5, which makes a hard step from 0.94 to 0.85 in the middle. Their
  // order matters: swapped, the upper and lower halves would blend towards the wrong levels.
  expectStops(theme.actionBarGradientForUIState(0),
              {{kCal, 0.99, 1, 0}, {kCal, 0.94, 1, 0.5}, {kCal, 0.85, 1, 0.5}, {kCal, 0.85, 1, 1}});
  // Black throughout; only the alpha changes, from 0 to 0.5 and back, so the line fades out at
  // both ends.
  expectStops(theme.softSeperatorGradientForUIState(0, 2),
              {{kCal, 0, 0, 0}, {kCal, 0, 0.5, 0.5}, {kCal, 0, 0, 1}});
  EXPECT_EQ(theme.actionBarButtonBackgroundGradientForUIState(QNThemeUIStateNormal), nullptr);
  // Exactly Pressed gives grey; Pressed with another bit gives white.
  expectStops(theme.pristineWhitebackgroundGradient(QNThemeUIStatePressed),
              {{kDev, 0.9, 1, 0}, {kDev, 0.9, 1, 1}});
  EXPECT_EQ(theme.pristineWhitebackgroundGradient(80)->colorStop(0).color, Color::whiteColor());
}

TEST(QNThemeTest, AccentColoursAreSharedAtFullAlphaOnly) {
  QNTheme& theme = *QNTheme::sharedTheme();
  // Inactive wins over Pressed: the combined state must return the very object that Inactive alone
  // returns.
  auto inactivePressed =
      theme.systemActiveColorForUIState(QNThemeUIStateInactive | QNThemeUIStatePressed, 1);
  EXPECT_NEAR(inactivePressed->whiteComponent(), 0.61, 1e-6);
  EXPECT_EQ(inactivePressed, theme.systemActiveColorForUIState(QNThemeUIStateInactive, 1));
  // Below full alpha a colour is made for each call, so two calls with equal arguments give
  // different objects and callers must not compare them by identity.
  auto half = theme.systemActiveColorForUIState(QNThemeUIStateInactive, 0.5);
  EXPECT_NE(half, theme.systemActiveColorForUIState(QNThemeUIStateInactive, 0.5));
  EXPECT_NEAR(theme.systemActiveColorForUIState(QNThemeUIStatePressed, 1)->redComponent(), 0.1955,
              1e-6);
  // States 0 and 64 must share one object at full alpha.
  EXPECT_EQ(theme.systemInactiveColorForUIState(0, 1), theme.systemInactiveColorForUIState(64, 1));
  EXPECT_NEAR(theme.systemHairlineShadowForUIState(0, 0.5)->shadowColor()->alphaComponent(), 0.075,
              1e-6);
  EXPECT_EQ(theme.systemInverseHairlineShadowForUIState(0, 1)->shadowOffset(),
            (platform::Size{0, 0.5}));
  EXPECT_EQ(theme.systemButtonGradientForUIState(0, 1), nullptr);
}

TEST(QNThemeTest, SharedShadowsAreMadeOnce) {
  QNTheme& theme = *QNTheme::sharedTheme();
  EXPECT_EQ(theme.recessedShadow(), theme.recessedShadow());
  EXPECT_EQ(theme.recessedShadowBlack()->shadowOffset(), (platform::Size{0, 1}));
  // The clear shadow has no colour at all, so code that reads its colour has to allow for null.
  EXPECT_EQ(theme.clearShadow()->shadowColor(), nullptr);
  EXPECT_EQ(theme.silhouetteShadow()->shadowBlurRadius(), 1);
}

TEST(QNThemeTest, TextAttributesStopAtTheFirstMissingValue) {
  QNTheme& theme = *QNTheme::sharedTheme();
  // Attributes are added in the order font, paragraph style, colour, shadow, and adding ends at
  // the first missing one. Here the colour is null, so the shadow is dropped although it was
  // passed, leaving two entries.
  auto shadowOnly = theme.textAttributesWithControlSize(platform::ControlSize::Small, false,
                                                        nullptr, theme.recessedShadow());
  EXPECT_EQ(shadowOnly.count(), 2u);
  auto font = shadowOnly[platform::kFontAttributeName].asObject<platform::Font>();
  EXPECT_EQ(font->pointSize(), 11);
  // With the default line break and alignment the theme's shared style object is handed out, not a
  // copy, so callers must not edit it.
  EXPECT_EQ(shadowOnly[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>(),
            theme.paragraphStyleByTruncatingTail());
  auto full = theme.textAttributesWithControlSize(platform::ControlSize::Regular, true,
                                                  Color::whiteColor(), theme.recessedShadow());
  EXPECT_EQ(full.count(), 4u);
  EXPECT_TRUE(full[platform::kFontAttributeName].asObject<platform::Font>()->isBold());
  // A colour without a shadow gives three entries: only what follows the missing value is lost.
  auto centred = theme.textAttributesWithControlSize(
      platform::ControlSize::Mini, false, Color::blackColor(), nullptr,
      platform::LineBreakMode::Clipping, platform::TextAlignment::Center);
  EXPECT_EQ(centred.count(), 3u);
  auto style = centred[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  EXPECT_EQ(style->alignment(), platform::TextAlignment::Center);
  // The font comes first, so an unknown font name leaves the dictionary empty, without even a
  // paragraph style.
  EXPECT_EQ(theme
                .textAttributesWithFont("NoSuchFont", 12, nullptr, nullptr,
                                        platform::LineBreakMode::TruncatingTail,
                                        platform::TextAlignment::Natural, nullptr)
                .count(),
            0u);
}

TEST(QNThemeTest, CustomisingEditsACopyOfTheSharedStyle) {
  QNTheme& theme = *QNTheme::sharedTheme();
  // The callback receives a style it may change. If that were the shared truncating-tail style,
  // each later text using it would clip too, which the last check rules out.
  auto attributes = theme.textAttributesWithControlFontSize(
      12, false, nullptr, nullptr, platform::LineBreakMode::TruncatingTail,
      platform::TextAlignment::Natural, [](platform::ParagraphStyle& style) {
        style.setLineBreakMode(platform::LineBreakMode::Clipping);
      });
  auto style =
      attributes[platform::kParagraphStyleAttributeName].asObject<platform::ParagraphStyle>();
  EXPECT_EQ(style->lineBreakMode(), platform::LineBreakMode::Clipping);
  EXPECT_EQ(theme.paragraphStyleByTruncatingTail()->lineBreakMode(),
            platform::LineBreakMode::TruncatingTail);
}

TEST(QNThemeTest, ObjectCacheMakesKnownKeysOnce) {
  QNTheme theme;
  // Having a key constant does not guarantee an object: this key gives none, so callers must check
  // the result.
  EXPECT_TRUE(theme.getThemeObjectForKey(kQNThemeGradientTabFillNormal).isNone());
  EXPECT_TRUE(theme.getThemeObjectForKey("").isNone());
  auto shadow = theme.getThemeObjectForKey(kQNThemeShadowLightButton);
  // The second lookup must return the object made by the first.
  EXPECT_EQ(shadow.asObject<platform::Shadow>(),
            theme.getThemeObjectForKey(kQNThemeShadowLightButton).asObject<platform::Shadow>());
  EXPECT_NEAR(shadow.asObject<platform::Shadow>()->shadowColor()->alphaComponent(), 0.3, 1e-6);
  auto tiny = theme.getThemeObjectForKey(kQNThemeTextAttributesBoldTinyControlSize);
  EXPECT_EQ(tiny.count(), 2u);
  EXPECT_EQ(tiny[platform::kFontAttributeName].asObject<platform::Font>()->pointSize(), 8.5);
  expectStops(
      theme.getThemeObjectForKey(kQNThemeGradientPopupFillPressed).asObject<platform::Gradient>(),
      {{kCal, 0.52, 1, 0}, {kCal, 0.68, 1, 1}});
  // One key's text is a short word and the other's repeats its own name, so a key's text cannot be
  // worked out from the constant's name.
  EXPECT_STREQ(kQNThemeColorSchemeElementOn, "on");
  EXPECT_STREQ(kQNThemeTextAttributesPlainMiniControlSize,
               "kQNThemeTextAttributesPlainMiniControlSize");
}

TEST(QNThemeTest, TimingFunctions) {
  auto ease = QNTheme::timingFunctionFor(1);
  struct EaseCase {
    double x, y;
  };
  // The expected values fit x² / (x² + (1 - x)²): for 0.25 that is 0.0625 / (0.0625 + 0.5625) =
  // 0.1. Input beyond 1 is not clamped: 2 gives 4 / (4 + 1) = 0.8.
  for (EaseCase c : {EaseCase{0, 0}, EaseCase{1, 1}, EaseCase{0.5, 0.5}, EaseCase{0.25, 0.1},
                     EaseCase{2, 4.0 / 5}}) {
    EXPECT_NEAR(ease(c.x), c.y, 1e-12) << c.x;
  }
  EXPECT_EQ(QNTheme::timingFunctionFor(0)(0.3), 0.3);
  // An unknown type gives a null function, which must be checked before it is called.
  EXPECT_EQ(QNTheme::timingFunctionFor(2), nullptr);
  std::vector<double> values{10, 20}, positions{0, 1};
  auto keyframes = QNTheme::timingFunctionForKeyframeValues(&values, &positions);
  // Outside the positions the nearest end value holds, unlike the ease function above; between
  // them the values are interpolated, so 0.5 gives 15.
  EXPECT_EQ(keyframes(-1), 10);
  EXPECT_EQ(keyframes(0.5), 15);
  EXPECT_EQ(keyframes(2), 20);
  std::vector<double> three{0, 10, 0}, at{0, 0.5, 1};
  // 0.75 lies halfway between the positions 0.5 and 1, so the result is halfway from 10 back to 0.
  EXPECT_EQ(QNTheme::timingFunctionForKeyframeValues(&three, &at)(0.75), 5);
}

TEST(QNThemeTest, KeyframeFunctionRefusesBadArrays) {
  // Must exist before the calls below, so that their log lines are caught.
  platform::testing::LogCapture log;
  std::vector<double> one{1}, two{1, 2}, none;
  EXPECT_EQ(QNTheme::timingFunctionForKeyframeValues(&one, &two), nullptr);
  EXPECT_EQ(QNTheme::timingFunctionForKeyframeValues(&none, &none), nullptr);
  // A null array is refused silently: the log compared below holds only the lines for the unequal
  // and the empty arrays, in call order.
  EXPECT_EQ(QNTheme::timingFunctionForKeyframeValues(nullptr, &two), nullptr);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "+[QNTheme timingFunctionForKeyframeValues:atPositions:interpolationWith:] values "
                "and positions counts must be identical",
                "+[QNTheme timingFunctionForKeyframeValues:atPositions:interpolationWith:] values "
                "and positions counts must not be 0"}));
}

}  // namespace
