/*
 * Configures buttons passed in by the caller. Both initialisers set their own content and share
 * setUpSystemButton for type, bezel, target, action and layout behaviour. setButtonTitleColor
 * works on a finished button: it reads the current title and image and puts recoloured ones in
 * their place, so it has to run after these are set.
 */
#include "QNKit/NSCategories/QNTools.h"

#include <utility>

#include "QNKit/NSCategories/QNImageTools.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/LayoutConstraint.h"

namespace QNTools {

namespace {

void setUpSystemButton(platform::Button& button, platform::ButtonType type,
                       const std::shared_ptr<platform::Object>& target, std::string action) {
  button.setButtonType(type);
  button.setBezelStyle(platform::BezelStyle::Rounded);
  button.setTarget(target);
  button.setAction(std::move(action));
  button.setTranslatesAutoresizingMaskIntoConstraints(false);
  // Required hugging keeps the layout from stretching the button beyond the width of its content.
  button.setContentHuggingPriority(platform::kLayoutPriorityRequired,
                                   platform::LayoutConstraintOrientation::Horizontal);
}

// Works on a copy. One attribute set covers the full length, so a title with several fonts ends up
// in the single font passed in, and other attributes such as underlining are dropped.
platform::AttributedString recoloured(const platform::AttributedString& title,
                                      const platform::Value& font,
                                      const std::shared_ptr<const platform::Color>& color) {
  platform::AttributedString result = title;
  result.setAttributes(
      platform::Value::dictionary(
          {{platform::Value(platform::kFontAttributeName), font},
           {platform::Value(platform::kForegroundColorAttributeName), platform::Value(color)}}),
      {0, title.length()});
  return result;
}

}  // namespace

void initSystemButtonWithTitle(platform::Button& button, std::string title,
                               const std::shared_ptr<platform::Object>& target, std::string action,
                               bool isDefault) {
  button.setTitle(std::move(title));
  setUpSystemButton(button, platform::ButtonType::MomentaryLight, target, std::move(action));
  if (isDefault) button.setKeyEquivalent("\r");
}

void initSystemButtonWithImage(platform::Button& button, std::shared_ptr<platform::Image> image,
                               const std::shared_ptr<platform::Object>& target, std::string action,
                               bool bordered) {
  button.setImage(std::move(image));
  setUpSystemButton(
      button,
      bordered ? platform::ButtonType::MomentaryLight : platform::ButtonType::MomentaryChange,
      target, std::move(action));
  button.setImagePosition(platform::CellImagePosition::ImageOnly);
  button.setBordered(bordered);
}

void setButtonTitleColor(platform::Button& button,
                         const std::shared_ptr<const platform::Color>& color, bool tintImage) {
  // Without a colour nothing changes, the image included.
  if (!color) return;
  // Taken once, so both titles below start from the same text; an alternate title with different
  // text is replaced.
  const platform::AttributedString title = button.attributedTitle();
  // Index 0 exists only in a title that has text.
  const platform::Value font = title.length() > 0
                                   ? title.attributeAtIndex(platform::kFontAttributeName, 0)
                                   : platform::Value();
  if (font) {
    button.setAttributedTitle(recoloured(title, font, color));
    // A fraction of 0.6 leaves 0.4 of each colour component, so 1.0 becomes 0.4.
    button.setAttributedAlternateTitle(recoloured(
        title, font, color->blendedColorWithFraction(0.6, *platform::Color::blackColor())));
  }
  // Independent of the title: an image-only button without a font is still tinted. If tinting
  // gives no image, the present one stays.
  if (tintImage) {
    if (auto image = button.image()) {
      if (auto tinted = QNImageTools::tintedImageWithColor(*image, *color)) {
        button.setImage(tinted);
      }
    }
  }
}

}  // namespace QNTools
