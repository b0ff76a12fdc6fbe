// The text field's cell: the text (or a grey placeholder while empty) in the
// field's text colour over an optional background, inside a bezel or a
// border; editing happens in the window's field editor, placed over the
// cell's text area.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Cell.h"

namespace platform {

class TextFieldCell : public Cell {
 public:
  explicit TextFieldCell(std::string text = {});

  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color);
  const std::shared_ptr<const Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<const Color> color);
  const std::string& placeholderString() const { return placeholderString_; }
  void setPlaceholderString(std::string placeholder);
  // The text with attributes of its own: the attributes at its start replace
  // the cell's font, colour and paragraph style until the next attributed
  // value (a plain string value keeps them).
  AttributedString attributedStringValue() const;
  void setAttributedStringValue(const AttributedString& value);

  Size cellSize() const override;
  // The size for a width (wrapping cells grow in height; others keep one line).
  Size cellSizeForBounds(const Rect& bounds) const;
  void drawWithFrame(const Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const Rect& cellFrame, View& controlView) override;
  // Where the text goes in the cell's drawing rect: inset 2 points at the
  // sides; in a bezeled or bordered field the text's lines (one line of
  // the font while empty) centred vertically, rounded down, so the text
  // sits midway between the borders. Other cells keep their text at the top.
  Rect titleRectForBounds(const Rect& rect) const;
  // The field editor covers the text's line, where the text was drawn.
  void selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                       const std::shared_ptr<Object>& delegate, std::int64_t start,
                       std::int64_t length) override;

 protected:
  Value textAttributes() const override;
  // The text the cell shows for its value (secure cells show bullets).
  virtual std::string shownText() const { return stringValue(); }

 private:
  bool drawsBackground_ = false;
  std::shared_ptr<const Color> backgroundColor_;
  std::shared_ptr<const Color> textColor_;
  std::string placeholderString_;
  Value ownAttributes_;  // a dictionary once an attributed value was set
};

}  // namespace platform
