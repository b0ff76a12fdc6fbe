/*
 * Turns an existing text field into a static label. The overload with a control size looks up the
 * system font for it and hands over to the one with a font, which does all the setting up.
 */
#include "QNKit/NSCategories/QNTextFieldTools.h"

#include <utility>

#include "platform/ui/LayoutConstraint.h"

namespace QNTextFieldTools {

void initLabelWithText(platform::TextField& field, std::optional<std::string> text,
                       std::shared_ptr<platform::Font> font,
                       std::shared_ptr<const platform::Color> textColor, bool singleLine,
                       bool forAutoLayout) {
  field.setFrame({});
  if (text) field.setStringValue(std::move(*text));
  if (font) field.setFont(std::move(font));
  if (textColor) field.setTextColor(std::move(textColor));
  field.setSelectable(false);
  field.setEditable(false);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.cell()->setUsesSingleLineMode(singleLine);
  // Has to come after the text, font and line mode, since the fitting size depends on them; the
  // frame was empty until now.
  field.sizeToFit();
  if (forAutoLayout) {
    // Otherwise the frame would be turned into constraints of its own, which could conflict with
    // those the caller adds.
    field.setTranslatesAutoresizingMaskIntoConstraints(false);
    // The text keeps its width when the layout squeezes.
    field.setContentCompressionResistancePriority(
        platform::kLayoutPriorityRequired, platform::LayoutConstraintOrientation::Horizontal);
  }
}

void initLabelWithText(platform::TextField& field, std::optional<std::string> text,
                       platform::ControlSize controlSize,
                       std::shared_ptr<const platform::Color> textColor, bool singleLine,
                       bool forAutoLayout) {
  initLabelWithText(
      field, std::move(text),
      platform::Font::systemFontOfSize(platform::Font::systemFontSizeForControlSize(controlSize)),
      std::move(textColor), singleLine, forAutoLayout);
}

}  // namespace QNTextFieldTools
