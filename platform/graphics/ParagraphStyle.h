// Paragraph styles: how a line breaks or truncates, how it aligns, and the
// extra space between wrapped lines.
#pragma once

#include <memory>

#include "platform/core/Object.h"

namespace platform {

// String drawing wraps for the first two modes. The others use the one-line layout, where the
// truncating modes put an ellipsis at the named end or middle.
enum class LineBreakMode {
  WordWrapping = 0,
  CharWrapping = 1,
  Clipping = 2,
  TruncatingHead = 3,
  TruncatingTail = 4,
  TruncatingMiddle = 5,
};

enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

class ParagraphStyle : public Object {
 public:
  ParagraphStyle() = default;
  ParagraphStyle(LineBreakMode mode, TextAlignment alignment)
      : lineBreakMode_(mode), alignment_(alignment) {}

  // The shared style is const, so a caller who wants a variation starts from mutableCopy().
  static const std::shared_ptr<const ParagraphStyle>& defaultParagraphStyle();

  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
  // Points added between lines.
  double lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double spacing) { lineSpacing_ = spacing; }

  // Copies the three settings into a new object, so changing it leaves the source style untouched.
  std::shared_ptr<ParagraphStyle> mutableCopy() const {
    return std::make_shared<ParagraphStyle>(*this);
  }
  std::shared_ptr<Object> copy() const override { return mutableCopy(); }

 private:
  LineBreakMode lineBreakMode_ = LineBreakMode::WordWrapping;
  // String drawing sets no alignment for Natural, just as for Left.
  TextAlignment alignment_ = TextAlignment::Natural;
  // String drawing applies only values above zero.
  double lineSpacing_ = 0;
};

}  // namespace platform
