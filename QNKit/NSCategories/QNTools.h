// Push and image buttons made in one call, and a title colour for a button
// (with a darker pressed title and, on request, a tinted image). Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"

namespace QNTools {

// For auto layout, hugging its content horizontally (required).
// A rounded momentary-light button with the title, target and action; a
// default button answers the Return key.
QN_KIT_EXPORT void initSystemButtonWithTitle(platform::Button& button, std::string title,
                                             const std::shared_ptr<platform::Object>& target,
                                             std::string action, bool isDefault);
// Image only; momentary light when bordered, momentary change when not.
QN_KIT_EXPORT void initSystemButtonWithImage(platform::Button& button,
                                             std::shared_ptr<platform::Image> image,
                                             const std::shared_ptr<platform::Object>& target,
                                             std::string action, bool bordered);

template <class T = platform::Button>
std::shared_ptr<T> systemButtonWithTitle(std::string title,
                                         const std::shared_ptr<platform::Object>& target,
                                         std::string action, bool isDefault) {
  auto button = std::make_shared<T>();
  initSystemButtonWithTitle(*button, std::move(title), target, std::move(action), isDefault);
  return button;
}

template <class T = platform::Button>
std::shared_ptr<T> systemButtonWithImage(std::shared_ptr<platform::Image> image,
                                         const std::shared_ptr<platform::Object>& target,
                                         std::string action, bool bordered) {
  auto button = std::make_shared<T>();
  initSystemButtonWithImage(*button, std::move(image), target, std::move(action), bordered);
  return button;
}

// The attributed title gets exactly {its first character's font, colour};
// the alternate title the same with the colour blended 0.6 towards black.
// A title without text or without a font there is left as it is. With
// `tintImage`, the image is replaced by one tinted in the colour.
QN_KIT_EXPORT void setButtonTitleColor(platform::Button& button,
                                       const std::shared_ptr<const platform::Color>& color,
                                       bool tintImage);

}  // namespace QNTools
