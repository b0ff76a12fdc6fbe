#include "platform/ui/TextFieldCell.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/View.h"

namespace platform {

namespace {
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
  auto color = isEnabled() && textColor_ ? textColor_ : Color::calibratedWhite(0, 0.25);
  entries[Value(kForegroundColorAttributeName)] = Value(std::const_pointer_cast<Color>(color));
  return Value(std::move(entries));
}

Size TextFieldCell::cellSize() const {
  Size text = StringDrawing::sizeWithAttributes(
      shownText().empty() ? placeholderString_ : shownText(), textAttributes());
  if (text.height <= 0) text.height = font()->lineHeight();
  const double frame = isBezeled() ? 4 : (isBordered() ? 2 : 0);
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
  const double width = bounds.size.width - frame - 2 * kTextFieldTextInset;
  const Rect used = StringDrawing::boundingRectWithSize(
      shownText(), Size{width, 1e6}, kStringDrawingUsesLineFragmentOrigin, textAttributes());
  return Size{bounds.size.width, std::ceil(used.size.height + frame)};
}

void TextFieldCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  if (drawsBackground_ && backgroundColor_) {
    if (auto context = GraphicsContext::currentContext()) {
      context->setFillColor(*backgroundColor_);
      context->fillRect(cellFrame);
    }
  }
  Cell::drawWithFrame(cellFrame, controlView);
}

void TextFieldCell::drawInteriorWithFrame(const Rect& cellFrame, View&) {
  const Rect textRect = insetRect(cellFrame, kTextFieldTextInset, 0);
  const std::string text = shownText();
  if (!text.empty()) {
    StringDrawing::drawInRect(text, textRect, textAttributes());
    return;
  }
  if (placeholderString_.empty()) return;
  Dictionary entries = textAttributes().asDictionary();
  entries[Value(kForegroundColorAttributeName)] =
      Value(std::const_pointer_cast<Color>(Color::calibratedWhite(0, 0.25)));
  StringDrawing::drawInRect(placeholderString_, textRect, Value(std::move(entries)));
}

}  // namespace platform
