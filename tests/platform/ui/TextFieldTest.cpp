#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "UITestSupport.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextFieldCell.h"

namespace platform::testing {
namespace {

// A label from the factory is sized to its text before anything gives it a
// width, and shows the text: some opaque pixel is dark.
TEST(TextFieldLabelTest, LabelWithStringIsSizedToItsTextAndDrawsIt) {
  auto label = TextField::labelWithString("Hello");
  EXPECT_EQ(label->frame().size, label->cell()->cellSize());
  ASSERT_GT(label->frame().size.width, 10);
  auto bitmap = label->renderToBitmap(1);
  ASSERT_NE(bitmap, nullptr);
  int darkest = 255;
  for (int y = 0; y < static_cast<int>(label->frame().size.height); ++y) {
    for (int x = 0; x < static_cast<int>(label->frame().size.width); ++x) {
      auto pixel = pixelOf(*bitmap, x, y);
      if (pixel[3] > 128) darkest = std::min(darkest, pixel[0]);
    }
  }
  EXPECT_LT(darkest, 100);
}

// A wrapping field given a width wraps within it; one given none keeps its
// text on one line.
TEST(TextFieldLabelTest, WrappingFieldWrapsOnlyWithinAGivenWidth) {
  auto label = TextField::labelWithString("A rather long text that wraps");
  label->cell()->setWraps(true);
  const Size natural = label->cell()->cellSize();
  EXPECT_EQ(label->sizeThatFits(Size{0, 0}), natural);
  const Size narrow = label->sizeThatFits(Size{60, 0});
  EXPECT_EQ(narrow.width, 60);
  EXPECT_GT(narrow.height, natural.height);
}

// A wrapping label that truncates its last visible line draws only the
// lines that fit whole (the last cut with an ellipsis); without the flag the
// next line shows, cut off by the frame.
TEST(TextFieldLabelTest, TruncatingTheLastVisibleLineDrawsOnlyWholeLines) {
  for (const bool truncates : {false, true}) {
    auto label = TextField::labelWithString("one two three four five six seven eight nine ten");
    label->cell()->setWraps(true);
    label->cell()->setLineBreakMode(LineBreakMode::WordWrapping);
    label->cell()->setTruncatesLastVisibleLine(truncates);
    const double line = label->cell()->cellSize().height;
    label->setFrame(makeRect(0, 0, 70, std::ceil(line * 1.6)));
    auto bitmap = label->renderToBitmap(1);
    ASSERT_NE(bitmap, nullptr);
    bool inkBelowFirstLine = false;
    for (int y = static_cast<int>(line) + 1; y < bitmap->pixelsHigh(); ++y) {
      for (int x = 0; x < bitmap->pixelsWide(); ++x) {
        if (pixelOf(*bitmap, x, y)[3] > 128) inkBelowFirstLine = true;
      }
    }
    EXPECT_EQ(inkBelowFirstLine, !truncates) << truncates;
  }
}

// The rows (from the top) between the field's frame lines and the rows
// that hold ink of the text, at 2 pixels per point.
struct TextRows {
  int interiorTop = -1, interiorBottom = -1, inkTop = -1, inkBottom = -1;
};

TextRows textRowsOf(TextField& field) {
  auto bitmap = field.renderToBitmap(2);
  const int h = bitmap->pixelsHigh();
  // The frame lines cross the middle column, which the text does not reach.
  auto isFrame = [&](int y) { return pixelOf(*bitmap, bitmap->pixelsWide() / 2, y)[0] < 240; };
  TextRows rows;
  rows.interiorTop = 0;
  while (rows.interiorTop < h && isFrame(rows.interiorTop)) ++rows.interiorTop;
  rows.interiorBottom = h - 1;
  while (rows.interiorBottom > 0 && isFrame(rows.interiorBottom)) --rows.interiorBottom;
  for (int y = rows.interiorTop; y <= rows.interiorBottom; ++y) {
    for (int x = 2 * 4; x < 2 * 40; ++x) {
      if (pixelOf(*bitmap, x, y)[0] < 100) {
        if (rows.inkTop < 0) rows.inkTop = y;
        rows.inkBottom = y;
        break;
      }
    }
  }
  return rows;
}

// Text in a bezeled or bordered field sits midway between its frame lines:
// capitals (no descenders) leave as much room above as below, to a pixel at
// 2 pixels per point, whatever the field's height. A label keeps its text
// at the top.
TEST(TextFieldTextTest, TextIsCentredBetweenTheFrameLines) {
  for (double height : {22.0, 28.0}) {
    for (bool bezeled : {true, false}) {
      SCOPED_TRACE(::testing::Message() << height << (bezeled ? " bezeled" : " bordered"));
      auto field = std::make_shared<TextField>(makeRect(0, 0, 120, height));
      field->cell()->setBezeled(bezeled);
      field->cell()->setBordered(!bezeled);
      field->setStringValue("HEH");
      const TextRows rows = textRowsOf(*field);
      ASSERT_GE(rows.inkTop, 0);
      const int above = rows.inkTop - rows.interiorTop;
      const int below = rows.interiorBottom - rows.inkBottom;
      EXPECT_NEAR(above, below, 2) << above << " above, " << below << " below";
    }
  }
  auto label = TextField::labelWithString("HEH");
  label->setFrameSize({120, 40});
  auto* cell = dynamic_cast<TextFieldCell*>(label->cell().get());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->titleRectForBounds(makeRect(0, 0, 120, 40)), makeRect(2, 0, 116, 40));
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

// An attributed value brings its own font and colour; the field measures
// and draws with them, and a plain string set later keeps them.
TEST(TextFieldAttributedValueTest, TheValuesAttributesReplaceTheCellsUntilTheNextOne) {
  auto label = TextField::labelWithString("Title");
  const Size plain = label->intrinsicContentSize();
  auto big = Font::boldSystemFontOfSize(24);
  label->setAttributedStringValue(AttributedString(
      "Title",
      Value::dictionary({{kFontAttributeName, Value(big)},
                         {kForegroundColorAttributeName, Value(Color::systemBlueColor())}})));
  EXPECT_EQ(label->stringValue(), "Title");
  EXPECT_GT(label->intrinsicContentSize().height, plain.height);
  auto attributes = label->attributedStringValue().attributesAtIndex(0);
  EXPECT_EQ(attributes[kFontAttributeName].asObject<Font>(), big);
  label->setStringValue("Other");
  EXPECT_EQ(
      label->attributedStringValue().attributesAtIndex(0)[kFontAttributeName].asObject<Font>(),
      big);
  DrawingCanvas canvas({200, 60});
  label->displayInContext(canvas.context());
  auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_DOUBLE_EQ(texts.back().fontSize, 24);
}

// An image view is as large as its image wants, and has no size without one.
TEST(ImageViewIntrinsicSizeTest, TheImagesSize) {
  ImageView view;
  EXPECT_EQ(view.intrinsicContentSize(), (Size{kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}));
  view.setImage(std::make_shared<Image>(Size{48, 32}));
  EXPECT_EQ(view.intrinsicContentSize(), (Size{48, 32}));
}

}  // namespace
}  // namespace platform::testing
