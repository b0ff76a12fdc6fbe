// Non-editable labels made in one call: the text, a font (or the system
// font of a control size), a text colour, single-line mode; not selectable,
// not bezelled, no background, sized to fit. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/TextField.h"

namespace QNTextFieldTools {

// Text, font and colour are set only when given.
QN_KIT_EXPORT void initLabelWithText(platform::TextField& field, std::optional<std::string> text,
                                     std::shared_ptr<platform::Font> font,
                                     std::shared_ptr<const platform::Color> textColor,
                                     bool singleLine, bool forAutoLayout);
// The system font of the size the platform gives the control size.
QN_KIT_EXPORT void initLabelWithText(platform::TextField& field, std::optional<std::string> text,
                                     platform::ControlSize controlSize,
                                     std::shared_ptr<const platform::Color> textColor,
                                     bool singleLine, bool forAutoLayout);

// A label of class T (a text field).
template <class T = platform::TextField, class FontOrSize>
std::shared_ptr<T> labelWithText(std::optional<std::string> text, FontOrSize fontOrSize,
                                 std::shared_ptr<const platform::Color> textColor, bool singleLine,
                                 bool forAutoLayout) {
  auto field = std::make_shared<T>(platform::Rect{});
  initLabelWithText(*field, std::move(text), std::move(fontOrSize), std::move(textColor),
                    singleLine, forAutoLayout);
  return field;
}

}  // namespace QNTextFieldTools
