/*
 * Measures, places and draws the text of a field, or its placeholder while there is none.
 * Measuring and drawing share the attributes built by textAttributes, and drawing and editing
 * share the rect from titleRectForBounds, so the editor's line sits where the text was drawn. Text
 * is measured and drawn through shownText, which lets a subclass show something other than its
 * value. The appearance setters store their value and then redraw the control view.
 */
#include "platform/ui/TextFieldCell.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/View.h"

namespace platform {

namespace {
// titleRectForBounds takes this off each side and cellSize adds it twice; if the two disagreed, a
// field sized to its text would have too little room for it.
constexpr double kTextFieldTextInset = 2;
}  // namespace

TextFieldCell::TextFieldCell(std::string text)
    : backgroundColor_(Color::whiteColor()), textColor_(Color::controlTextColor()) {
  setType(CellType::Text);
  setStringValue(std::move(text));
}

void TextFieldCell::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  redrawControlView();
}

void TextFieldCell::setBackgroundColor(std::shared_ptr<const Color> color) {
  backgroundColor_ = std::move(color);
  redrawControlView();
}

void TextFieldCell::setTextColor(std::shared_ptr<const Color> color) {
  textColor_ = std::move(color);
  redrawControlView();
}

void TextFieldCell::setPlaceholderString(std::string placeholder) {
  placeholderString_ = std::move(placeholder);
  redrawControlView();
}

Value TextFieldCell::textAttributes() const {
  Value attributes = Cell::textAttributes();
  Dictionary entries = attributes.asDictionary();
  // A disabled cell, or one without a text colour, uses black at a quarter opacity.
  auto color = isEnabled() && textColor_ ? textColor_ : Color::calibratedWhite(0, 0.25);
  entries[Value(kForegroundColorAttributeName)] = Value(std::const_pointer_cast<Color>(color));
  // Merged last, so attributes set with an attributed value win over the cell's own, including the
  // disabled colour.
  for (const auto& [name, value] : ownAttributes_.asDictionary()) entries[name] = value;
  return Value(std::move(entries));
}

AttributedString TextFieldCell::attributedStringValue() const {
  return AttributedString(stringValue(), textAttributes());
}

void TextFieldCell::setAttributedStringValue(const AttributedString& value) {
  // Only the attributes at the first character are kept and they apply to the whole text: a red
  // word followed by blue ones turns all red.
  Value attributes = value.attributesAtIndex(0);
  // A value without attributes stores an empty dictionary, which clears those of an earlier value.
  ownAttributes_ = attributes.isDictionary() ? attributes : Value(Dictionary{});
  setStringValue(value.string());
}

Size TextFieldCell::cellSize() const {
  // An empty field is measured by its placeholder, so that the placeholder fits. With neither
  // there is no height, and one line of the font stands in below.
  Size text = StringDrawing::sizeWithAttributes(
      shownText().empty() ? placeholderString_ : shownText(), textAttributes());
  if (text.height <= 0) text.height = font()->lineHeight();
  const double frame = isBezeled() ? 4 : (isBordered() ? 2 : 0);
  // For a text of 50.3 by 17, a bezel gives 50.3 + 4 + 4 = 58.3, rounded up to 59, by 17 + 4 + 2 =
  // 23; a plain border gives 57 by 19. Rounding up keeps a fraction of a point from cutting the
  // text.
  return Size{std::ceil(text.width + 2 * kTextFieldTextInset + frame),
              std::ceil(text.height + frame + (isBezeled() ? 2 : 0))};
}

Size TextFieldCell::cellSizeForBounds(const Rect& bounds) const {
  const Size natural = cellSize();
  // No width to wrap in (a field not yet sized) asks for the text's own width.
  if (!wraps() || usesSingleLineMode() || bounds.size.width <= 0 ||
      natural.width <= bounds.size.width) {
    return natural;
  }
  const double frame = isBezeled() ? 4 : (isBordered() ? 2 : 0);
  // The width left for text: a bezelled field 200 wide wraps at 200 - 4 - 4 = 192. The height of
  // 1e6 below is in effect no limit, so the lines are all counted.
  const double width = bounds.size.width - frame - 2 * kTextFieldTextInset;
  const Rect used = StringDrawing::boundingRectWithSize(
      shownText(), Size{width, 1e6}, kStringDrawingUsesLineFragmentOrigin, textAttributes());
  return Size{bounds.size.width, std::ceil(used.size.height + frame)};
}

void TextFieldCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  // Filled before Cell draws, or the fill would cover the border and the text.
  if (drawsBackground_ && backgroundColor_) {
    if (auto context = GraphicsContext::currentContext()) {
      context->setFillColor(*backgroundColor_);
      context->fillRect(cellFrame);
    }
  }
  Cell::drawWithFrame(cellFrame, controlView);
}

Rect TextFieldCell::titleRectForBounds(const Rect& rect) const {
  Rect title = insetRect(rect, kTextFieldTextInset, 0);
  if (!isBezeled() && !isBordered()) return title;
  // The text's height as drawn (wrapped in the width when the cell wraps);
  // one line of the font while there is no text.
  const std::string text = shownText().empty() ? placeholderString_ : shownText();
  // An "X" gives the height of one line when there is neither text nor placeholder.
  double height =
      StringDrawing::sizeWithAttributes(text.empty() ? "X" : text, textAttributes()).height;
  if (wraps() && !usesSingleLineMode() && !text.empty()) {
    height =
        StringDrawing::boundingRectWithSize(text, Size{title.size.width, 1e6},
                                            kStringDrawingUsesLineFragmentOrigin, textAttributes())
            .size.height;
  }
  // Text taller than the room keeps the full rect and starts at its top; centring it would push
  // the first line out above.
  if (height >= title.size.height) return title;
  title.origin.y += std::floor((title.size.height - height) / 2);
  title.size.height = height;
  return title;
}

void TextFieldCell::selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                                    const std::shared_ptr<Object>& delegate, std::int64_t start,
                                    std::int64_t length) {
  // The editor insets its text at the sides itself: only the line moves.
  const Rect title = titleRectForBounds(frame);
  // Takes the vertical place from the title rect but the full width from the frame; using the
  // title's sides as well would inset the text twice.
  Cell::selectWithFrame({{frame.origin.x, title.origin.y}, {frame.size.width, title.size.height}},
                        controlView, editor, delegate, start, length);
}

void TextFieldCell::drawInteriorWithFrame(const Rect& cellFrame, View&) {
  const Rect textRect = titleRectForBounds(cellFrame);
  const std::string text = shownText();
  if (!text.empty()) {
    // Truncating the last line only makes sense where there can be several, so single-line and
    // non-wrapping cells take the plain path and rely on their paragraph style.
    if (truncatesLastVisibleLine() && wraps() && !usesSingleLineMode()) {
      StringDrawing::drawWithRect(
          text, textRect,
          kStringDrawingUsesLineFragmentOrigin | kStringDrawingTruncatesLastVisibleLine,
          textAttributes());
    } else {
      StringDrawing::drawInRect(text, textRect, textAttributes());
    }
    return;
  }
  if (placeholderString_.empty()) return;
  Dictionary entries = textAttributes().asDictionary();
  // Replaces the colour after the attributes are merged, so the placeholder is grey even when the
  // field's text has a colour of its own; the font and paragraph style stay.
  entries[Value(kForegroundColorAttributeName)] =
      Value(std::const_pointer_cast<Color>(Color::calibratedWhite(0, 0.25)));
  StringDrawing::drawInRect(placeholderString_, textRect, Value(std::move(entries)));
}

}  // namespace platform
