/*
 * Measures and draws short strings and checks their sizes, the recorded text runs and where ink
 * lands. Attributes holding a font and a paragraph style go into StringDrawing, which either
 * returns a size or paints on a DrawingCanvas. The drawing tests look for pixels with non-zero
 * alpha instead of comparing glyph shapes. Sizes are kept between calls, so the measurement test
 * depends on the order in which it asks for them.
 */
#include "platform/graphics/StringDrawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/testing/DrawingTestSupport.h"

namespace platform::testing {
namespace {

// Builds a new dictionary on each call. It sets no colour; tests that need one add it to the
// result.
Value textAttributes(std::shared_ptr<Font> font, LineBreakMode mode = LineBreakMode::WordWrapping,
                     TextAlignment alignment = TextAlignment::Natural) {
  Value attributes{Dictionary{}};
  attributes.set(kFontAttributeName, Value(font));
  attributes.set(kParagraphStyleAttributeName,
                 Value(std::make_shared<ParagraphStyle>(mode, alignment)));
  return attributes;
}

TEST(TextTest, PinnedFontsMeasureTheSameEverywhere) {
  // DejaVu Sans from fonts-dejavu-core, unhinted: these numbers hold on any machine.
  auto regular = textAttributes(Font::systemFontOfSize(13));
  Size size = StringDrawing::sizeWithAttributes("Hello, world", regular);
  // The pinned figures are whole multiples of 1/1024, which a double holds exactly, so the
  // comparison can be this tight: 77.013671875 is 78862 / 1024.
  EXPECT_DOUBLE_EQ(size.width, 77.013671875);
  EXPECT_DOUBLE_EQ(size.height, 15.1328125);
  auto bold = textAttributes(Font::boldSystemFontOfSize(11));
  Size boldSize = StringDrawing::sizeWithAttributes("Hello, world", bold);
  EXPECT_DOUBLE_EQ(boldSize.width, 74.5634765625);
  EXPECT_DOUBLE_EQ(Font::systemFontOfSize(13)->ascender(), 12.0673828125);
}

TEST(TextTest, FontsByNameMapToTheInstalledFamilies) {
  struct NameCase {
    const char* name;
    const char* fontName;
  };
  for (NameCase c :
       {NameCase{"Helvetica", "DejaVuSans"}, NameCase{"LucidaGrande-Bold", "DejaVuSans-Bold"},
        NameCase{"Menlo-Regular", "DejaVuSansMono"}, NameCase{"DejaVuSerif", "DejaVuSerif"}}) {
    auto font = Font::fontWithName(c.name, 12);
    ASSERT_NE(font, nullptr) << c.name;
    // fontName gives the font that was really loaded, not the name asked for, so this shows the
    // mapping. An unknown name gives null instead of falling back to a default font.
    EXPECT_EQ(font->fontName(), c.fontName);
  }
  EXPECT_EQ(Font::fontWithName("NoSuchFont", 12), nullptr);
  EXPECT_EQ(Font::systemFontSizeForControlSize(ControlSize::Regular), 13);
  EXPECT_EQ(Font::systemFontSizeForControlSize(ControlSize::Small), 11);
  EXPECT_EQ(Font::systemFontSizeForControlSize(ControlSize::Mini), 9);
}

TEST(TextTest, DrawingRecordsTheRunAndPaintsInsideTheRect) {
  DrawingCanvas canvas({200, 40});
  auto attributes = textAttributes(Font::systemFontOfSize(13), LineBreakMode::TruncatingTail);
  attributes.set(kForegroundColorAttributeName, Value(Color::rgb(1, 0, 0)));
  StringDrawing::drawInRect("Truncated text that is far too long", makeRect(10, 10, 60, 20),
                            attributes);
  auto runs = canvas.opsOfKind(DrawingOpKind::Text);
  // Must stop the test on failure, since the lines below read runs[0].
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].fontName, "DejaVuSans");
  EXPECT_EQ(runs[0].fontSize, 13);
  // The recorded rect is the one passed in, not the measured extent of the shortened text.
  EXPECT_EQ(runs[0].rect, makeRect(10, 10, 60, 20));
  EXPECT_EQ(runs[0].color, (std::array<double, 4>{1, 0, 0, 1}));
  // Ink inside the rect, none right of it.
  bool inked = false;
  // The text starts at the rect's top, y 30, and its ascender is about 12.07, so the baseline is
  // near 17.9. The row at y 22 crosses the letters about 4 points above it.
  for (double x = 10; x < 70; x += 1) inked = inked || canvas.pixelAt({x, 22})[3] > 0;
  EXPECT_TRUE(inked);
  // Starts one point past the rect's right edge at 70; text that was not truncated would leave ink
  // here.
  for (double x = 71; x < 200; x += 2) EXPECT_EQ(canvas.pixelAt({x, 22})[3], 0) << x;
}

TEST(TextTest, WrappedTextGrowsDownAndTruncatesTheLastLine) {
  auto attributes = textAttributes(Font::systemFontOfSize(13));
  const char* text = "one two three four five six seven eight nine ten";
  // A width of 1000 keeps the text on one line, so this height is the unit for the checks below. A
  // height of 0 sets no limit: the wrapped case also passes 0 and still gets more than three
  // lines.
  Rect one = StringDrawing::boundingRectWithSize(text, {1000, 0},
                                                 kStringDrawingUsesLineFragmentOrigin, attributes);
  Rect wrapped = StringDrawing::boundingRectWithSize(
      text, {80, 0}, kStringDrawingUsesLineFragmentOrigin, attributes);
  EXPECT_LE(wrapped.size.width, 80);
  EXPECT_GT(wrapped.size.height, 3 * one.size.height);
  Rect limited = StringDrawing::boundingRectWithSize(
      text, {80, 2 * one.size.height},
      kStringDrawingUsesLineFragmentOrigin | kStringDrawingTruncatesLastVisibleLine, attributes);
  // The box has room for exactly two lines, so the result must stop there although the text needs
  // more than three.
  EXPECT_DOUBLE_EQ(limited.size.height, 2 * one.size.height);
}

TEST(TextTest, FlippedAndUnflippedTextStartAtTheTopOfTheRect) {
  auto attributes = textAttributes(Font::systemFontOfSize(13));
  for (bool flipped : {false, true}) {
    DrawingCanvas canvas({100, 60}, 1, flipped);
    // Both rects cover the top 20 points on screen: y 0 to 20 when flipped, y 40 to 60 when not.
    Rect rect = makeRect(0, flipped ? 0 : 40, 100, 20);
    StringDrawing::drawInRect("Mg", rect, attributes);
    // The glyphs lie in the top 20 points of the canvas on screen.
    bool topInk = false, bottomInk = false;
    for (double x = 0; x < 30; x += 0.5) {
      for (double y = 2; y < 18; y += 1) {
        // Here y is the distance from the screen edge. For y = 2 unflipped, top is at 58 and
        // bottom at 2, so text laid out from the wrong edge shows up as bottom ink.
        Point top{x, flipped ? y : 60 - y}, bottom{x, flipped ? 60 - y : y};
        topInk = topInk || canvas.pixelAt(top)[3] > 0;
        bottomInk = bottomInk || canvas.pixelAt(bottom)[3] > 0;
      }
    }
    EXPECT_TRUE(topInk) << flipped;
    EXPECT_FALSE(bottomInk) << flipped;
  }
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

TEST(TextTest, AlignmentPlacesOneLineInItsRect) {
  struct AlignCase {
    LineBreakMode mode;
    TextAlignment alignment;
    // The first inked column must be at or after the first bound and before the second. Centred
    // text starts near (100 - 15) / 2 = 42.5, right-aligned text near 85, and natural alignment
    // here starts at the left.
    double firstInkAbove, firstInkBelow;
  };
  // "Hi" is about 15 points wide in a 100-point rect.
  for (AlignCase c : {AlignCase{LineBreakMode::TruncatingTail, TextAlignment::Center, 40, 50},
                      AlignCase{LineBreakMode::Clipping, TextAlignment::Center, 40, 50},
                      AlignCase{LineBreakMode::TruncatingTail, TextAlignment::Right, 80, 100},
                      AlignCase{LineBreakMode::WordWrapping, TextAlignment::Natural, 0, 4}}) {
    DrawingCanvas canvas({100, 20});
    StringDrawing::drawInRect("Hi", makeRect(0, 0, 100, 20),
                              textAttributes(Font::systemFontOfSize(13), c.mode, c.alignment));
    // Stays at -1 if nothing was drawn, which fails the lower bound in each case. The break leaves
    // just the inner loop; the outer one then ends because firstInk is no longer negative.
    double firstInk = -1;
    for (double x = 0; x < 100 && firstInk < 0; x += 0.5) {
      for (double y = 2; y < 18; y += 1) {
        if (canvas.pixelAt({x, y})[3] > 0) {
          firstInk = x;
          break;
        }
      }
    }
    EXPECT_GE(firstInk, c.firstInkAbove) << static_cast<int>(c.alignment);
    EXPECT_LT(firstInk, c.firstInkBelow) << static_cast<int>(c.alignment);
  }
}

}  // namespace
}  // namespace platform::testing

namespace {

// Wrapped lines move apart by the paragraph style's line spacing.
TEST(TextLineSpacingTest, SpacingAddsBetweenWrappedLines) {
  auto style = std::make_shared<platform::ParagraphStyle>();
  // Called once before and once after the spacing changes, so each measurement gets a dictionary
  // built from the style as it then stands. The style object is the same one both times, so a kept
  // size matched by its address alone would be out of date.
  auto attributes = [&style] {
    return platform::Value::dictionary(
        {{platform::kFontAttributeName, platform::Value(platform::Font::systemFontOfSize(13))},
         {platform::kParagraphStyleAttributeName, platform::Value(style)}});
  };
  const std::string text = "one two three four five six seven eight nine ten";
  const auto tight = platform::StringDrawing::boundingRectWithSize(
      text, {60, 1000}, platform::kStringDrawingUsesLineFragmentOrigin, attributes());
  style->setLineSpacing(4);
  const auto loose = platform::StringDrawing::boundingRectWithSize(
      text, {60, 1000}, platform::kStringDrawingUsesLineFragmentOrigin, attributes());
  // One gap would add exactly 4, so a larger difference shows that the spacing was added more than
  // once.
  EXPECT_GT(loose.size.height, tight.size.height + 4);
}

}  // namespace

namespace platform::testing {
namespace {

// Measurements are kept, so each case measures the changed text first and
// the base after it: a kept size that ignored what changed would hand the
// base the changed one's size.
TEST(TextMeasurementTest, AKeptMeasurementServesOnlyTheSameTextFontAndBox) {
  // One measurement request. Each variant changes what its name says and otherwise repeats the
  // base; "height" also turns on truncation so that the smaller box has an effect.
  struct Variant {
    const char* name;
    Value attributes;
    std::string text;
    Size box;
    unsigned options;
  };
  const std::string text = "kept one two three four five six seven eight";
  const auto regular = textAttributes(Font::systemFontOfSize(13));
  const unsigned wrap = kStringDrawingUsesLineFragmentOrigin;
  const Variant base{"base", regular, text, {90, 1000}, wrap};
  auto spaced = std::make_shared<ParagraphStyle>();
  spaced->setLineSpacing(6);
  Value spacedAttributes = textAttributes(Font::systemFontOfSize(13));
  // Replaces the style that textAttributes put in, leaving the font equal to the base's, so line
  // spacing is the one difference.
  spacedAttributes.set(kParagraphStyleAttributeName, Value(spaced));
  // In the "height" case 20 points hold one line of about 15.1 but not two, so the text is cut. In
  // the "one line" case options of 0 leave out wrapping, so the width of 90 does not break the
  // text.
  const std::vector<Variant> variants = {
      {"text", regular, text + " nine ten", {90, 1000}, wrap},
      {"size", textAttributes(Font::systemFontOfSize(15)), text, {90, 1000}, wrap},
      {"bold", textAttributes(Font::boldSystemFontOfSize(13)), text, {90, 1000}, wrap},
      {"family", textAttributes(Font::fontWithName("Menlo", 13)), text, {90, 1000}, wrap},
      {"width", regular, text, {140, 1000}, wrap},
      {"height", regular, text, {90, 20}, wrap | kStringDrawingTruncatesLastVisibleLine},
      {"one line", regular, text, {90, 1000}, 0},
      {"character wrapping",
       textAttributes(Font::systemFontOfSize(13), LineBreakMode::CharWrapping),
       text,
       {90, 1000},
       wrap},
      {"line spacing", spacedAttributes, text, {90, 1000}, wrap},
  };
  for (const Variant& v : variants) {
    const Rect changed =
        StringDrawing::boundingRectWithSize(v.text, v.box, v.options, v.attributes);
    // From the second variant on, the base has already been measured, so the loop also catches the
    // reverse mistake: a variant being handed the base's kept size.
    const Rect same =
        StringDrawing::boundingRectWithSize(base.text, base.box, base.options, base.attributes);
    EXPECT_NE(changed, same) << v.name;
    // Asks again after the base was measured, so an entry that the base had overwritten would show
    // here.
    EXPECT_EQ(StringDrawing::boundingRectWithSize(v.text, v.box, v.options, v.attributes), changed)
        << v.name;
  }
  // One-line sizes likewise: the font and the text count, the colour does not.
  const Size bigger =
      StringDrawing::sizeWithAttributes("kept Hello", textAttributes(Font::systemFontOfSize(20)));
  const Size normal = StringDrawing::sizeWithAttributes("kept Hello", regular);
  EXPECT_GT(bigger.width, normal.width);
  EXPECT_GT(StringDrawing::sizeWithAttributes("kept Hello!", regular).width, normal.width);
  Value red = regular;
  red.set(kForegroundColorAttributeName, Value(Color::rgb(1, 0, 0)));
  // Colour affects painting but not layout, so red text must give the same size, kept or measured
  // anew.
  EXPECT_EQ(StringDrawing::sizeWithAttributes("kept Hello", red), normal);
  // The pinned figure holds whether or not it was measured before.
  EXPECT_DOUBLE_EQ(StringDrawing::sizeWithAttributes("Hello, world", regular).width, 77.013671875);
}

}  // namespace
}  // namespace platform::testing
