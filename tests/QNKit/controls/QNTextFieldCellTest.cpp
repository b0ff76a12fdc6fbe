// Labelled text-field cells: the synchronised layout of their plates, the
// plate and label drawing, and the field editor kept to the text area.
#include <gtest/gtest.h>

#include <cmath>

#include "QNKit/controls/QNTextFieldCell.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::testing::DrawingCanvas;

// Measures with the cell's own label attributes, so the widths expected below follow the label
// font in use and not a fixed number.
double labelWidth(const QNTextFieldCell& cell, const char* text) {
  return platform::StringDrawing::sizeWithAttributes(text, cell.labelStyleAttributes()).width;
}

TEST(QNTextFieldCellTest, PassesApplyTheWidestLabelOnceAtTheOutermostEnd) {
  auto a = std::make_shared<QNTextFieldCell>();
  auto b = std::make_shared<QNSecureTextFieldCell>();
  // The indent of a pass is its widest label plus 17. That fits the drawing test below, where the
  // label starts no further left than 10 and ends 7 before the plate's edge: 10 + 7 = 17. Both
  // widths use a's attributes, so the two cell classes must share one label style.
  const double expected = std::max(labelWidth(*a, "Name"), labelWidth(*a, "Password")) + 17;

  // Outside a pass a label changes no indent; an end without a pass does nothing.
  a->setLabel("Name");
  QNTextFieldCell::endLabelSynchronizedLayout();
  EXPECT_EQ(a->labelIndent(), 0);
  EXPECT_EQ(sQNTextFieldCellSynchronizedLayoutCount, 0);

  QNTextFieldCell::beginLabelSynchronizedLayout();
  // The inner pass is begun through the secure class and the outer one through the plain class.
  // Both must count on the same counter, or the first end would already apply the indents.
  QNSecureTextFieldCell::beginLabelSynchronizedLayout();
  // The text is the same as before the pass. Setting it again must still enter the cell in the
  // pass, or a would keep its indent of 0.
  a->setLabel("Name");
  QNTextFieldCell::endLabelSynchronizedLayout();
  EXPECT_EQ(a->labelIndent(), 0);  // still inside the outer pass
  b->setLabel("Password");
  QNSecureTextFieldCell::endLabelSynchronizedLayout();
  EXPECT_EQ(a->labelIndent(), expected);
  EXPECT_EQ(b->labelIndent(), expected);
  EXPECT_EQ(sQNTextFieldCellSynchronizedLayoutCells, nullptr);
  // The minimum width is worked out for the one label passed in, so it ignores the wider
  // "Password" of the finished pass.
  EXPECT_EQ(a->minimumWidthForLabel("Name"), labelWidth(*a, "Name") + 17);
}

TEST(QNTextFieldCellTest, DrawsThePlateAndLabelThenTheTextRightOfIt) {
  struct DrawCase {
    double indent;
    std::size_t plates;
    double textX;
  };
  // An indent of 0 means no plate and text from the left edge. An indent of 72 gives one plate 72
  // wide and moves the text area to x = 72.
  for (DrawCase c : {DrawCase{0, 0, 0}, DrawCase{72, 1, 72}}) {
    SCOPED_TRACE(c.indent);
    auto cell = std::make_shared<QNTextFieldCell>("value");
    cell->setBezeled(false);
    cell->setLabel("Name");
    cell->setLabelIndent(c.indent);
    cell->setLabelGradient(QNTextFieldCellLayout::labelBackgroundGradientError());
    platform::View view(makeRect(0, 0, 200, 22));
    DrawingCanvas canvas({200, 22});
    cell->drawInteriorWithFrame(makeRect(0, 0, 200, 22), view);
    const auto plates = canvas.opsOfKind(DrawingOpKind::LinearGradient);
    ASSERT_EQ(plates.size(), c.plates);
    const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
    ASSERT_FALSE(texts.empty());
    if (c.plates) {
      EXPECT_EQ(plates[0].rect, makeRect(0, 0, 72, 22));
      // The green part of the first colour stop shows that the plate used the gradient set on the
      // cell.
      EXPECT_EQ(plates[0].stops.at(0).color->rgba()[1], 94.0 / 255);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0].text, "Name");
      // Right-aligned in the label rect, which ends 7 before the plate's edge.
      EXPECT_LE(texts[0].rect.origin.x + labelWidth(*cell, "Name"), 72 - 7 + 0.5);
      EXPECT_GE(texts[0].rect.origin.x, 10);
    }
    EXPECT_EQ(texts.back().text, "value");
    // The text may be inset a little within its area: with an indent of 72 its x must lie from 72
    // up to, but not including, 77.
    EXPECT_GE(texts.back().rect.origin.x, c.textX);
    EXPECT_LT(texts.back().rect.origin.x, c.textX + 5);
  }
}

TEST(QNTextFieldCellTest, TheFieldEditorCoversOnlyTheTextArea) {
  auto window = platform::Window::make(makeRect(0, 0, 300, 100));
  auto cell = std::make_shared<QNSecureTextFieldCell>("secret");
  cell->setEditable(true);
  auto field = std::make_shared<platform::TextField>(makeRect(10, 10, 200, 22), cell);
  window->contentView()->addSubview(field);
  cell->setLabelIndent(50);
  // The flag is cleared first, so that only the gradient change after it can be what marks the
  // field for display again.
  field->setNeedsDisplay(false);
  cell->setLabelGradient(QNTextFieldCellLayout::labelBackgroundGradientConfirmation());
  EXPECT_TRUE(field->needsDisplay());
  field->selectText();
  auto editor = field->currentEditor();
  ASSERT_TRUE(editor);
  // The editor's frame includes the label indent and the cell's drawing rect does not, so taking
  // 50 off the first must give the second.
  EXPECT_EQ(editor->frame().origin.x - 50, cell->drawingRectForBounds(field->bounds()).origin.x);
  // The description of a secure cell must not carry its value in plain text.
  EXPECT_EQ(cell->description().find("secret"), std::string::npos);
}

}  // namespace
