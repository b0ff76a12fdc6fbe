// Menu items made in one call: a title in a given font or in the menu font
// of a control size, an action (and target) and a key equivalent. The bold
// forms make disabled section headings. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/graphics/Font.h"
#include "platform/ui/MenuItem.h"

namespace QNMenuItemTools {

// With a font: an attributed title whose only attribute is the font;
// without one, a plain title.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithTitle(
    std::string title, std::string action, std::string keyEquivalent,
    const std::shared_ptr<platform::Font>& font);
// The platform's default font.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithTitle(std::string title,
                                                                    std::string action,
                                                                    std::string keyEquivalent);
// The menu font of the control size's system font size.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithTitle(
    std::string title, std::string action, std::string keyEquivalent,
    platform::ControlSize controlSize);

QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithRegularTitle(std::string title);
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithRegularTitle(
    std::string title, std::string action, const std::shared_ptr<platform::Object>& target);
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithSmallTitle(std::string title);
// Disabled, in the bold system font of the control size.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithDisabledRegularBoldTitle(
    std::string title);
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithDisabledSmallBoldTitle(
    std::string title);
// The same item as menuItemWithDisabledRegularBoldTitle.
QN_KIT_EXPORT std::shared_ptr<platform::MenuItem> menuItemWithBoldTitle(std::string title);

}  // namespace QNMenuItemTools
