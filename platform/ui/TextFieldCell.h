// The text field's cell: the text (or a grey placeholder while empty) in the
// field's text colour over an optional background, inside a bezel or a
// border; editing happens in the window's field editor, placed over the
// cell's text area.
#pragma once

#include <memory>
#include <string>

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

  Size cellSize() const override;
  // The size for a width (wrapping cells grow in height; others keep one line).
  Size cellSizeForBounds(const Rect& bounds) const;
  void drawWithFrame(const Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const Rect& cellFrame, View& controlView) override;

 protected:
  Value textAttributes() const override;
  // The text the cell shows for its value (secure cells show bullets).
  virtual std::string shownText() const { return stringValue(); }

 private:
  bool drawsBackground_ = false;
  std::shared_ptr<const Color> backgroundColor_;
  std::shared_ptr<const Color> textColor_;
  std::string placeholderString_;
};

}  // namespace platform
